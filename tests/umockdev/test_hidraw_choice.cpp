// velandrix-cli with two Kest I behind hidraw nodes faked by umockdev,
// through the real libhidapi-hidraw: list names both; info --path opens the
// node it names alone; update goes to the unit that --serial names and
// follows it by its serial across its restarts to new nodes; with no choice
// it refuses and touches neither.

#include "hidraw_checks.h"
#include "hidraw_rig.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/traffic_checks.h"

#include <QtTest>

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

// A in update mode on hidraw0, B running 1.3 on hidraw1.
void plug_both(HidrawRig &rig)
{
    rig.add_kest("bootloader,restart=50,serial=" + serial_a.toStdString());
    rig.add_kest("app-1.3,restart=50,serial=" + serial_b.toStdString());
}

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

} // namespace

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

    void update_goes_to_the_chosen_unit_alone_data()
    {
        QTest::addColumn<QStringList>("choice");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("told");       // on standard error, in this order
        QTest::addColumn<bool>("updated");           // B; A is never

        // B switches to update mode, restarts as hidraw2, is found there by
        // its serial and updated, and comes back as 1.4 on hidraw3.
        QTest::newRow("by serial, B from application 1.3")
            << QStringList{QStringLiteral("--serial"), serial_b} << 0
            << QStringList{found_line(QStringLiteral("hidraw1")), QStringLiteral("\"SW V8103\""),
                           found_line(QStringLiteral("hidraw2")), QStringLiteral("\"SW V0103\""),
                           found_line(QStringLiteral("hidraw3")), QStringLiteral("\"SW V8104\"")}
            << true;
        QTest::newRow("no choice")
            << QStringList() << 6
            << QStringList{QString::fromUtf8("velandrix-cli: 2 Velandrix Kest I trouvés : choisissez-en un avec "
                                             "--serial (numéros de série : velandrix-cli list) ou --path")}
            << false;
    }

    void update_goes_to_the_chosen_unit_alone()
    {
        QFETCH(QStringList, choice);
        QFETCH(int, exit_code);
        QFETCH(QStringList, told);
        QFETCH(bool, updated);

        HidrawRig rig;
        plug_both(rig);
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
            check_only_queried(unit_a, flash_a, true);
        } else {
            // Refused before any unit is sent anything.
            QVERIFY(unit_a.received_reports().empty());
            QVERIFY(unit_b.received_reports().empty());
            QVERIFY(unit_a.flash() == flash_a);
            QVERIFY(unit_b.flash() == flash_b);
        }
    }
};

QTEST_GUILESS_MAIN(HidrawChoiceTest)
#include "test_hidraw_choice.moc"
