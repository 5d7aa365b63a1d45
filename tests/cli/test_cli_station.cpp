// `update --station`: units plugged in one after the other are each updated
// once as they come, a unit that restarts is not taken for a new one, a unit
// whose update failed is left alone while it stays plugged in, and each is
// said to be unpluggable; the station ends after --count units or at Ctrl-C.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <signal.h>

using namespace cli;

namespace {

constexpr qint64 kLongestExitMs = 500;

QString state_of(const QTemporaryDir &dir, int unit)
{
    return QDir(dir.path()).filePath(QStringLiteral("kest-%1.state").arg(unit + 1));
}

QString serial(int unit)
{
    return QStringLiteral("%1").arg(unit + 10, 16, 16, QLatin1Char('0')).toUpper();
}

// The results in the order they came, as "<serial> <result>".
QStringList results_in_order(const QList<QJsonObject> &objects)
{
    QStringList results;
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("result")) && object.contains(QStringLiteral("serial")))
            results << object.value(QStringLiteral("serial")).toString() + ' ' +
                           object.value(QStringLiteral("result")).toString();
    }
    return results;
}

// The log lines of one unit.
QStringList logs_of(const QList<QJsonObject> &objects, const QString &unit_serial)
{
    QStringList logs;
    for (const QJsonObject &object : objects) {
        if (object.value(QStringLiteral("serial")).toString() == unit_serial && object.contains(QStringLiteral("log")))
            logs << object.value(QStringLiteral("log")).toString();
    }
    return logs;
}

} // namespace

class CliStationTest : public QObject
{
    Q_OBJECT

private slots:
    void each_unit_once_as_it_comes_data();
    void each_unit_once_as_it_comes();
    void ends_at_ctrl_c();
    void ends_at_ctrl_c_with_none_updated_data();
    void ends_at_ctrl_c_with_none_updated();
    void asked_once_on_a_terminal_data();
    void asked_once_on_a_terminal();
};

void CliStationTest::each_unit_once_as_it_comes_data()
{
    QTest::addColumn<QStringList>("units");   // serials follow from the position: 000000000000000A...
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<int>("exit_code");

    // The second switches to update mode and comes back as a new interface.
    QTest::newRow("one there, two plugged in later, one of them switched")
        << QStringList{"bootloader", "app-1.3,plugged=1500", "current,plugged=3000"}
        << QStringList{"000000000000000A updated", "000000000000000B updated", "000000000000000C up-to-date"} << 0;
    QTest::newRow("a failed unit left plugged in is not taken again")
        << QStringList{"bootloader,erase-fails,repeat", "bootloader,plugged=2500"}
        << QStringList{"000000000000000A failed", "000000000000000B updated"} << 1;
    // Newer than the offer, it needs nothing: done, and may be unplugged.
    QTest::newRow("a newer unit needs nothing")
        << QStringList{"newer", "bootloader,plugged=1500"}
        << QStringList{"000000000000000A newer", "000000000000000B updated"} << 0;
}

void CliStationTest::each_unit_once_as_it_comes()
{
    QFETCH(QStringList, units);
    QFETCH(QStringList, results);
    QFETCH(int, exit_code);

    QStringList bench;
    for (int unit = 0; unit < units.size(); ++unit)
        bench << units[unit] + ",restart=100,serial=" + serial(unit);
    QTemporaryDir dir;
    const Run run = run_cli({"update", "--station", "--count", QString::number(units.size()), "--yes", "--json"},
                            {bench.join(';'), dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, exit_code);
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // One result each, in whatever order they ended.
    QStringList got = results_in_order(objects);
    std::sort(got.begin(), got.end());
    std::sort(results.begin(), results.end());
    QCOMPARE(got, results);

    for (int unit = 0; unit < units.size(); ++unit) {
        const bool updated = results.contains(serial(unit) + " updated");
        const bool failed = results.contains(serial(unit) + " failed");
        // Each unit was taken once: one erase for those it went to.
        QCOMPARE(logs_of(objects, serial(unit)).count(QStringLiteral("Effacement en cours...")),
                 updated || failed ? 1 : 0);
        const QString told = failed ? QString::fromUtf8(": débranchez-le et rebranchez-le pour reprendre sa mise à jour")
                                    : QString::fromUtf8(": vous pouvez débrancher ce Velandrix");
        QVERIFY2(run.errors.contains("velandrix-cli: " + serial(unit) + told), qPrintable(run.errors));
        if (updated)
            QVERIFY2(e2e::holds_installed_image(state_of(dir, unit), &problem), qPrintable(problem));
    }
}

void CliStationTest::ends_at_ctrl_c()
{
    QTemporaryDir dir;
    Device device(QStringLiteral("bootloader,restart=100,serial=000000000000000A"), dir.path());
    device.timed_exit = true;
    RunningCli running({"update", "--station", "--yes"}, device);
    QVERIFY(running.wait_for_errors(QString::fromUtf8("000000000000000A: vous pouvez débrancher"), kPatienceMs));
    // Still waiting for the next unit; Ctrl-C ends the station with what it did.
    const qint64 exit_ms = running.signal_and_time(SIGINT, kPatienceMs);
    const Run run = running.finish();
    QVERIFY2(exit_ms >= 0, qPrintable(run.problem + run.errors));
    QVERIFY2(exit_ms <= kLongestExitMs, qPrintable(QStringLiteral("gone %1 ms after Ctrl-C").arg(exit_ms)));
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.lines.last(), QString::fromUtf8("1 Velandrix Kest I : 1 mis à jour"));
}

void CliStationTest::ends_at_ctrl_c_with_none_updated_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("summary");
    QTest::newRow("text") << false << QString::fromUtf8("0 Velandrix Kest I : aucun mis à jour");
    QTest::newRow("json") << true << QStringLiteral(R"({"result":"interrupted","summary":{}})");
}

// Nothing was plugged in: the summary says that none was updated.
void CliStationTest::ends_at_ctrl_c_with_none_updated()
{
    QFETCH(bool, json);
    QFETCH(QString, summary);
    QStringList arguments{"update", "--station", "--yes"};
    if (json)
        arguments << QStringLiteral("--json");
    RunningCli running(arguments, {QString()});
    QVERIFY(running.wait_for_errors(QString::fromUtf8("branchez les Velandrix Kest I"), kPatienceMs));
    QVERIFY(running.signal_and_time(SIGINT, kPatienceMs) >= 0);
    const Run run = running.finish();
    QCOMPARE(run.exit_code, 5);
    QCOMPARE(run.lines, QStringList{summary});
}

void CliStationTest::asked_once_on_a_terminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("yes: it watches and updates") << QByteArray("o\n") << 0;
    QTest::newRow("no: nothing is watched") << QByteArray("n\n") << 5;
}

// Without --yes the station asks once, before it watches for any unit.
void CliStationTest::asked_once_on_a_terminal()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, exit_code);
    QTemporaryDir dir;
    const TerminalRun terminal =
        run_on_terminal({"update", "--station", "--count", "1"},
                        {QStringLiteral("bootloader,restart=20,serial=000000000000000A"), dir.path()}, "[o/N]", typed);
    if (!terminal.possible)
        QSKIP("no script(1) to give the command a terminal");
    QCOMPARE(terminal.exit_code, exit_code);
    QVERIFY2(!terminal.shown_at_prompt.contains("branchez"), terminal.shown_at_prompt.constData());
    QVERIFY2(terminal.shown.count("[o/N]") == 1, terminal.shown.constData());
    QString problem;
    QCOMPARE(e2e::holds_installed_image(state_of(dir, 0), &problem), exit_code == 0);
    if (exit_code == 0)
        QVERIFY2(terminal.shown.contains("000000000000000A: vous pouvez débrancher ce Velandrix"),
                 terminal.shown.constData());
    else
        QVERIFY2(terminal.shown.contains("mise à jour refusée"), terminal.shown.constData());
}

QTEST_GUILESS_MAIN(CliStationTest)
#include "test_cli_station.moc"
