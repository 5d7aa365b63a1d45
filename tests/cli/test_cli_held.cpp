// Each command beside another program that holds the Kest I: it sends the
// unit nothing, says that another program holds it, and ends as a unit that
// may not be opened ends. Simulated units that share their state (one
// folder) are one unit for both programs, and share its lock.

#include "cli_expectations.h"
#include "cli_process.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace cli;

namespace {

const char *const kPath = "\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

QString held_line()
{
    return QString::fromUtf8(kHeldByAnother);
}

// A station that has taken the unit: it holds it until it ends.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &state)
        : station({QStringLiteral("update"), QStringLiteral("--station"), QStringLiteral("--yes")},
                  Device(QStringLiteral("current"), state))
    {
    }

    bool holds_the_unit() { return station.wait_for_line(detected("1.4"), kPatienceMs); }
    // Ctrl-C: the station ends, and lets go with it.
    bool ends() { return station.signal_and_time(SIGINT, kPatienceMs) >= 0; }

private:
    RunningCli station;
};

} // namespace

class CliHeldTest : public QObject
{
    Q_OBJECT

private slots:
    void beside_a_program_that_holds_the_unit_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("lines");   // empty: held_line() once among them

        QTest::newRow("info") << QStringList{"info", "--wait", "1"} << 3 << QStringList{};
        QTest::newRow("update") << QStringList{"update", "--yes", "--wait", "1"} << 3 << QStringList{};
        QTest::newRow("list") << QStringList{"list", "--wait", "1"} << 0
                              << QStringList{QString::fromUtf8(kPath) + QStringLiteral("  ") + held_line()};
        QTest::newRow("update --all")
            << QStringList{"update", "--all", "--yes"} << 3
            << QStringList{QString::fromUtf8(kPath) + QStringLiteral(": absent"),
                           QString::fromUtf8("1 Velandrix Kest I : 1 absent")};
    }

    void beside_a_program_that_holds_the_unit()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        OtherProgram other(dir.path());
        QVERIFY(other.holds_the_unit());

        const QString trace = dir.filePath(QStringLiteral("trace"));
        const Run run = run_cli(arguments, {QStringLiteral("current"), dir.path(), trace});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
        QCOMPARE(run.exit_code, exit_code);
        if (lines.isEmpty())
            QVERIFY2(run.lines.count(held_line()) == 1, qPrintable(run.lines.join('\n')));
        else
            QCOMPARE(run.lines, lines);
        if (arguments.contains(QStringLiteral("--all")))
            QVERIFY2(run.errors.contains(held_line()), qPrintable(run.errors));
        // Nothing written to the unit, nothing read from it.
        QCOMPARE(QFileInfo(trace).size(), qint64(0));
    }

    // Beside the other program, a command that sees only the interface of
    // a unit gone (Windows keeps it) has no Kest I to speak of: none is held.
    void an_interface_of_a_unit_gone_is_not_held_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("info") << QStringList{"info", "--wait", "1"};
        QTest::newRow("update") << QStringList{"update", "--yes", "--wait", "1"};
        QTest::newRow("list") << QStringList{"list", "--wait", "1"};
        QTest::newRow("update --all") << QStringList{"update", "--all", "--yes", "--wait", "1"};
    }

    void an_interface_of_a_unit_gone_is_not_held()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        OtherProgram other(dir.path());
        QVERIFY(other.holds_the_unit());

        const Run run = run_cli(arguments, {QStringLiteral("current,gone"), dir.path()});
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
        QCOMPARE(run.exit_code, 3);
        QVERIFY2(!run.lines.join('\n').contains(held_line()) && !run.errors.contains(held_line()),
                 qPrintable(run.lines.join('\n') + run.errors));
    }

    // Once the other program lets go, the unit is identified as usual.
    void identified_once_the_other_lets_go()
    {
        QTemporaryDir dir;
        OtherProgram other(dir.path());
        QVERIFY(other.holds_the_unit());
        RunningCli info({QStringLiteral("info")}, {QStringLiteral("current"), dir.path()});
        QVERIFY(info.wait_for_line(held_line(), kPatienceMs));
        QVERIFY(other.ends());
        const Run run = info.finish();
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.lines.count(held_line()), 1);
        QVERIFY2(run.lines.contains(detected("1.4")), qPrintable(run.lines.join('\n')));
    }

    void listed_in_json_as_held()
    {
        QTemporaryDir dir;
        OtherProgram other(dir.path());
        QVERIFY(other.holds_the_unit());
        const Run run = run_cli({QStringLiteral("list"), QStringLiteral("--json")}, {QStringLiteral("current"), dir.path()});
        QCOMPARE(run.exit_code, 0);
        QString problem;
        const QList<QJsonObject> objects = json_objects(run.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(objects.size(), 2);
        const QJsonObject device = objects[0].value(QStringLiteral("device")).toObject();
        QCOMPARE(device.value(QStringLiteral("path")).toString(), QString::fromUtf8(kPath));
        QCOMPARE(device.value(QStringLiteral("held")).toString(), held_line());
        QVERIFY(!device.contains(QStringLiteral("serial")));
        QCOMPARE(objects[1].value(QStringLiteral("result")).toString(), QStringLiteral("listed"));
    }

    // The station leaves the unit alone and says so, once, until Ctrl-C.
    void a_station_beside_a_program_that_holds_the_unit()
    {
        QTemporaryDir dir;
        OtherProgram other(dir.path());
        QVERIFY(other.holds_the_unit());
        const QString trace = dir.filePath(QStringLiteral("trace"));
        RunningCli station({QStringLiteral("update"), QStringLiteral("--station"), QStringLiteral("--yes")},
                           {QStringLiteral("current"), dir.path(), trace});
        const QString note = QString::fromUtf8(kPath) + QStringLiteral(": ") + held_line();
        QVERIFY(station.wait_for_errors(note, kPatienceMs));
        // Several looks later, still left alone.
        QTest::qWait(2500);
        QVERIFY(station.signal_and_time(SIGINT, kPatienceMs) >= 0);
        const Run run = station.finish();
        QCOMPARE(run.exit_code, 5);
        QCOMPARE(run.errors.count(note), 1);
        QVERIFY2(!run.lines.contains(detected("1.4")), qPrintable(run.lines.join('\n')));
        QCOMPARE(QFileInfo(trace).size(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(CliHeldTest)
#include "test_cli_held.moc"
