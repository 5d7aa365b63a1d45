// velandrix-cli with two Kest I behind hidraw nodes faked by umockdev,
// through the real libhidapi-hidraw: list names both; info --path opens the
// node it names alone; update --all updates both at once; update goes to the
// unit that --serial or --path names and follows it across its restarts to
// new nodes; with no choice it refuses and touches neither.

#include "hidraw_checks.h"
#include "hidraw_rig.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/traffic_checks.h"

#include <QtTest>

#include <algorithm>

using umockdev_test::check_updated;
using umockdev_test::found_line;
using umockdev_test::has_in_order;
using umockdev_test::HidrawRig;
using umockdev_test::interface_path;
using umockdev_test::ProgramRun;

namespace {

// Whole updates with three restarts; generous for a loaded machine.
constexpr int patience_ms = 180000;

const QString serial_a = QStringLiteral("000000000000000A");
const QString serial_b = QStringLiteral("000000000000000B");

// A in update mode on hidraw0, B running 1.3 on hidraw1; A's node returned.
const umockdev_test::HidrawDevice &plug_both(HidrawRig &rig, const std::string &b_options = {})
{
    const umockdev_test::HidrawDevice &node_a = rig.add_kest("bootloader,restart=50,serial=" + serial_a.toStdString());
    rig.add_kest("app-1.3,restart=50,serial=" + serial_b.toStdString() + b_options);
    return node_a;
}

// What A, never the chosen unit, received.
enum class Bystander {
    Queried,       // the query alone, to learn its serial
    SentNothing,   // opened at most
    NeverOpened,
};

QString identification(const char *mode, const char *firmware, const QString &serial)
{
    return QStringLiteral("mode: %1  bootloader: 1.3  firmware: %2  type: 0x4D31  revision: 2  serial: %3")
        .arg(QLatin1String(mode), QLatin1String(firmware), serial);
}

// The unit was asked who it is, and nothing else; it is as it came.
void check_only_queried(const sim::SimulatedKest &kest, const sim::Flash &before, bool in_bootloader)
{
    const std::vector<sim::Report> received = kest.received_reports();
    QVERIFY(!received.empty());
    QVERIFY(e2e::without_queries(received).empty());
    QVERIFY(kest.flash() == before);
    QCOMPARE(kest.in_bootloader(), in_bootloader);
}

// The unit's update went out back to back: no query, its own worker's or
// another's, came between its frames.
void check_uninterrupted_update(const sim::SimulatedKest &kest)
{
    QString problem;
    QVERIFY2(e2e::update_in_one_piece(kest.received_reports(), 0, &problem), qPrintable(problem));
}

} // namespace

Q_DECLARE_METATYPE(Bystander)

class HidrawChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void list_names_both_nodes()
    {
        HidrawRig rig;
        plug_both(rig);
        const sim::Flash flash_a = rig.kests[0]->flash();
        const sim::Flash flash_b = rig.kests[1]->flash();
        const std::unique_ptr<ProgramRun> run = rig.start(QStringLiteral(VELANDRIX_CLI), {}, {QStringLiteral("list")});
        QVERIFY(run->explained(run->wait_for_exit(patience_ms) && run->exit_code() == 0));

        const QStringList listed = {
            interface_path(QStringLiteral("hidraw0")) + QStringLiteral("  ") + identification("update", "1.3", serial_a),
            interface_path(QStringLiteral("hidraw1")) + QStringLiteral("  ")
                + identification("application", "1.3", serial_b),
            QString()};
        QCOMPARE(run->output_lines(), listed);
        check_only_queried(*rig.kests[0], flash_a, true);
        check_only_queried(*rig.kests[1], flash_b, false);
    }

    // The path as list prints it leads back to its node through hidapi.
    void info_by_path_opens_that_node_alone()
    {
        HidrawRig rig;
        const umockdev_test::HidrawDevice &node_a = rig.add_kest("bootloader,serial=" + serial_a.toStdString());
        rig.add_kest("app-1.3,serial=" + serial_b.toStdString());
        const sim::Flash flash_b = rig.kests[1]->flash();
        const std::unique_ptr<ProgramRun> run = rig.start(
            QStringLiteral(VELANDRIX_CLI), {},
            {QStringLiteral("info"), QStringLiteral("--path"), interface_path(QStringLiteral("hidraw1"))});
        QVERIFY(run->explained(run->wait_for_exit(patience_ms) && run->exit_code() == 0));

        // The detection line, then list's fields one per line.
        QStringList identified = {cli::detected("1.3")};
        for (const QString &field : identification("application", "1.3", serial_b).split(QStringLiteral("  ")))
            identified << field;
        QCOMPARE(run->output_lines(), identified << QString());
        check_only_queried(*rig.kests[1], flash_b, false);
        QCOMPARE(node_a.opens(), 0);
        QVERIFY(rig.kests[0]->received_reports().empty());
    }

    // One worker per unit on threads of one program, both on the real hidapi.
    void update_all_updates_both_side_by_side()
    {
        HidrawRig rig;
        plug_both(rig);
        const std::unique_ptr<ProgramRun> run = rig.start(
            QStringLiteral(VELANDRIX_CLI), {},
            {QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--all")});
        QVERIFY(run->explained(run->wait_for_exit(patience_ms) && run->exit_code() == 0));

        const QStringList lines = run->output_lines();
        QVERIFY(run->explained(lines.contains(serial_a + QString::fromUtf8(": mis à jour"))));
        QVERIFY(run->explained(lines.contains(serial_b + QString::fromUtf8(": mis à jour"))));
        QVERIFY(run->explained(lines.endsWith(QString()) && lines.size() >= 2
                               && lines[lines.size() - 2] == QString::fromUtf8("2 Velandrix Kest I : 2 mis à jour")));
        for (const std::shared_ptr<sim::SimulatedKest> &kest : rig.kests) {
            check_updated(*kest);
            check_uninterrupted_update(*kest);
        }
    }

    void update_goes_to_the_chosen_unit_alone_data()
    {
        QTest::addColumn<QString>("b_options");     // added to B's setting
        QTest::addColumn<QStringList>("choice");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("told");         // on standard error, in this order
        QTest::addColumn<bool>("updated");             // B; A is never
        QTest::addColumn<Bystander>("a_got");

        // B switches to update mode, restarts as hidraw2, is found there and
        // updated, and comes back as 1.4 on hidraw3.
        const QStringList followed = {found_line(QStringLiteral("hidraw1")), QStringLiteral("\"SW V8103\""),
                                      found_line(QStringLiteral("hidraw2")), QStringLiteral("\"SW V0103\""),
                                      found_line(QStringLiteral("hidraw3")), QStringLiteral("\"SW V8104\"")};
        QTest::newRow("by serial, B from application 1.3")
            << QString() << QStringList{QStringLiteral("--serial"), serial_b} << 0 << followed << true
            << Bystander::Queried;
        // Then B is the one unit that appeared after it left.
        QTest::newRow("by serial, B's update mode reporting no serial")
            << QStringLiteral(",bootloader-serial=0000000000000000") << QStringList{QStringLiteral("--serial"), serial_b}
            << 0 << followed << true << Bystander::Queried;
        QTest::newRow("by path, B from application 1.3")
            << QString() << QStringList{QStringLiteral("--path"), interface_path(QStringLiteral("hidraw1"))} << 0
            << followed << true << Bystander::NeverOpened;
        QTest::newRow("no choice")
            << QString() << QStringList() << 6
            << QStringList{QString::fromUtf8("velandrix-cli: 2 Velandrix Kest I trouvés : choisissez-en un avec "
                                             "--serial (numéros de série : velandrix-cli list) ou --path")}
            << false << Bystander::SentNothing;
    }

    void update_goes_to_the_chosen_unit_alone()
    {
        QFETCH(QString, b_options);
        QFETCH(QStringList, choice);
        QFETCH(int, exit_code);
        QFETCH(QStringList, told);
        QFETCH(bool, updated);
        QFETCH(Bystander, a_got);

        HidrawRig rig;
        const umockdev_test::HidrawDevice &node_a = plug_both(rig, b_options.toStdString());
        const sim::SimulatedKest &unit_a = *rig.kests[0];
        const sim::SimulatedKest &unit_b = *rig.kests[1];
        const sim::Flash flash_a = unit_a.flash();
        const sim::Flash flash_b = unit_b.flash();
        const std::unique_ptr<ProgramRun> run = rig.start(
            QStringLiteral(VELANDRIX_CLI), {}, QStringList{QStringLiteral("update"), QStringLiteral("--yes")} + choice);
        QVERIFY(run->explained(run->wait_for_exit(patience_ms) && run->exit_code() == exit_code));
        QVERIFY(run->explained(has_in_order(run->debug_lines(), told)));

        if (updated) {
            check_updated(unit_b);
            QVERIFY(run->explained(run->output_lines().contains(QString::fromUtf8(cli::kUpToDate))));
        } else {
            QVERIFY(unit_b.received_reports().empty());
            QVERIFY(unit_b.flash() == flash_b);
        }
        if (a_got == Bystander::Queried) {
            check_only_queried(unit_a, flash_a, true);
        } else {
            QVERIFY(unit_a.received_reports().empty());
            QVERIFY(unit_a.flash() == flash_a);
        }
        if (a_got == Bystander::NeverOpened)
            QCOMPARE(node_a.opens(), 0);
    }
};

QTEST_GUILESS_MAIN(HidrawChoiceTest)
#include "test_hidraw_choice.moc"
