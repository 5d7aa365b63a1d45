// Several simulated Kest I on one bus: `update` and `info` go to the unit
// that --serial or --path names and leave the others as they were; without a
// choice, or with a serial that several report, they refuse (exit 6) and
// touch no unit.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"
#include "tests/e2e/traffic_trace.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

namespace {

// Three units with distinct serials; index i matches state file kest-(i+1).state.
const QStringList kBench = {"bootloader,serial=000000000000000A", "app-1.3,serial=000000000000000B",
                            "current,serial=000000000000000C"};

QString state_of(const QTemporaryDir &dir, int unit)
{
    return QDir(dir.path()).filePath(QStringLiteral("kest-%1.state").arg(unit + 1));
}

// The path that list shows for the unit, as a user copies it.
QString listed_path(const QString &simulator, int unit)
{
    // list runs with no state folder, so the bench it shows is fresh.
    const Run run = run_cli({QStringLiteral("list")}, {simulator});
    if (run.exit_code != 0 || unit >= run.lines.size())
        return QString();
    // Keeps the text before the first double space, e.g. "P  mode: app" gives "P". Returns an
    // empty string when list fails or shows fewer lines than unit + 1.
    return run.lines[unit].section(QStringLiteral("  "), 0, 0);
}

} // namespace

class CliChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void update_goes_to_the_chosen_unit_data();
    void update_goes_to_the_chosen_unit();
    void refuses_to_guess_data();
    void refuses_to_guess();
};

void CliChoiceTest::update_goes_to_the_chosen_unit_data()
{
    QTest::addColumn<bool>("by_path");
    QTest::newRow("by serial") << false;   // B switched to update mode, restarted, and found again by its serial
    QTest::newRow("by path") << true;
}

void CliChoiceTest::update_goes_to_the_chosen_unit()
{
    QFETCH(bool, by_path);
    QTemporaryDir dir;
    const QString simulator = kBench.join(';');
    QStringList arguments{QStringLiteral("update"), QStringLiteral("--yes")};
    if (by_path) {
        const QString path = listed_path(simulator, 1);
        QVERIFY(!path.isEmpty());
        arguments << QStringLiteral("--path") << path;
    } else {
        // Lower-case "b": the row expects this still to reach unit B, so serial matching does not
        // depend on case.
        arguments << QStringLiteral("--serial") << QStringLiteral("000000000000000b");
    }
    const Run run = run_cli(arguments, {simulator, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    // The unit ends up reporting it is up to date, i.e. the image took.
    QVERIFY2(run.lines.contains(QString::fromUtf8(kUpToDate)), qPrintable(run.lines.join('\n')));

    QString problem;
    QVERIFY2(e2e::holds_installed_image(state_of(dir, 1), &problem), qPrintable(problem));
    // Units A and C keep exactly the state their specs describe.
    for (int other : {0, 2})
        QVERIFY2(e2e::kept_as_it_came(state_of(dir, other), kBench[other], &problem), qPrintable(problem));
}

void CliChoiceTest::refuses_to_guess_data()
{
    QTest::addColumn<QString>("simulator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("queried");   // --serial asks each unit its serial, and nothing more

    QTest::newRow("update, two units, no choice")
        << "app-1.3;bootloader" << QStringList{"update", "--yes"}
        << "velandrix-cli: 2 Velandrix Kest I trouvés : choisissez-en un avec --serial (numéros de série : "
           "velandrix-cli list) ou --path\n"
        << false;
    // The unit that refuses to be opened still counts among the three found, and no choice is made
    // for the user.
    QTest::newRow("info, three units, one of them refused, no choice")
        << "app-1.3;current,no-access;bootloader" << QStringList{"info"}
        << "velandrix-cli: 3 Velandrix Kest I trouvés : choisissez-en un avec --serial (numéros de série : "
           "velandrix-cli list) ou --path\n"
        << false;
    // Two units report the same serial; --serial cannot pick one, so the refusal points to --path.
    QTest::newRow("update, a serial that two units report")
        << "app-1.3,serial=00000000000000AA;bootloader,serial=00000000000000AA;current"
        << QStringList{"update", "--yes", "--serial", "00000000000000AA"}
        << "velandrix-cli: 2 Velandrix Kest I répondent au numéro de série 00000000000000AA : choisissez-en un "
           "avec --path (chemins : velandrix-cli list)\n"
        << true;
}

void CliChoiceTest::refuses_to_guess()
{
    QFETCH(QString, simulator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QFETCH(bool, queried);

    QTemporaryDir dir;
    // The trace file records the run's traffic to the simulated units, so the checks below can
    // tell whether anything was sent.
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Run run = run_cli(arguments, {simulator, dir.path(), trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    // Exit 6 is the refusal; standard error must be exactly the one line, newline included.
    QCOMPARE(run.exit_code, 6);
    QCOMPARE(run.errors, refusal);

    QString problem;
    if (queried) {
        QVERIFY2(only_queries_written(trace, &problem), qPrintable(problem));
    } else {
        // Without a query, the trace is missing or empty: no unit was talked to at all.
        QVERIFY(!QFile::exists(trace) || e2e::read_trace(trace, &problem).empty());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QStringList units = simulator.split(';');
    // Each unit of the spec, counted by splitting it on ';', keeps its original state.
    for (int unit = 0; unit < units.size(); ++unit)
        QVERIFY2(e2e::kept_as_it_came(state_of(dir, unit), units[unit], &problem), qPrintable(problem));
}

QTEST_GUILESS_MAIN(CliChoiceTest)
#include "test_cli_choice.moc"
