// Ctrl-C and SIGTERM: at 20 seeded points of an update, while a frame is
// stuck, and while the command waits for a device. The process is gone at
// once with exit 5, and the next run finishes the update. "At once" is
// 500 ms on a quiet machine, which the test prints; it fails past 2.5 s, half
// a transfer's 5 s time-out, since a loaded machine or a sanitizer delays the
// exit itself, and what must never happen is a wait for the transfer.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/expected_update.h"
#include "tests/e2e/persisted_state.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <signal.h>

using namespace cli;

namespace {

constexpr int kPoints = 20;
constexpr int kNextRunsAtOnce = 10;
constexpr qint64 kLongestExitMs = 2500;
const QStringList kUpdate{QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json")};
// Progress objects in a whole run: the start, one per block written and verified, the signature.
constexpr int kProgressObjects = 1 + 2 * kBlocks + 1;

const char *signal_name(int signal_number)
{
    return signal_number == SIGINT ? "SIGINT" : "SIGTERM";
}

} // namespace

class CliInterruptTest : public QObject
{
    Q_OBJECT

private slots:
    void interrupted_at_random_points_then_finished();
    void interrupted_while_waiting_data();
    void interrupted_while_waiting();
    void interrupted_while_a_cancellation_hangs_data();
    void interrupted_while_a_cancellation_hangs();

private:
    // Signals the run and checks that it went at once, saying so; *errors
    // gets its standard error.
    void interrupt(RunningCli &running, int signal_number, const QString &where, QString *errors = nullptr);
    // The next run on the same device finishes the update.
    static std::unique_ptr<RunningCli> start_next_run(const QString &state);
    void check_next_run(RunningCli &next_run, const QString &state, const QString &where);

    qint64 longest_exit_ms = 0;
};

void CliInterruptTest::interrupted_at_random_points_then_finished()
{
    const QByteArray given = qgetenv("VELANDRIX_INTERRUPT_SEED");
    const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    qInfo("interruption seed %u (VELANDRIX_INTERRUPT_SEED=%u repeats it)", seed, seed);
    std::mt19937 random(seed);

    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    QStringList wheres;
    for (int point = 0; point < kPoints; ++point) {
        // Cut after this many progress objects: from the erase to the signature.
        const int cut_after = 1 + int(random() % kProgressObjects);
        const int signal_number = point % 2 ? SIGTERM : SIGINT;
        wheres << QStringLiteral("seed %1, point %2, %3 after %4 progress objects")
                      .arg(seed)
                      .arg(point)
                      .arg(QString::fromLatin1(signal_name(signal_number)))
                      .arg(cut_after);
        dirs.push_back(std::make_unique<QTemporaryDir>());
        Device device(QStringLiteral("bootloader,restart=20"), dirs.back()->filePath(QStringLiteral("kest1.state")));
        device.timed_exit = true;
        RunningCli running(kUpdate, device);
        QVERIFY2(running.wait_for_progress(cut_after, kPatienceMs), qPrintable(wheres.last()));
        interrupt(running, signal_number, wheres.last());
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("longest time from the signal to the exit: %lld ms", longest_exit_ms);

    // The next runs mostly wait for the restart, so a few go at once; not
    // while an exit is timed, which they would slow down.
    for (int first = 0; first < kPoints; first += kNextRunsAtOnce) {
        std::vector<std::unique_ptr<RunningCli>> next_runs;
        const int end = std::min(kPoints, first + kNextRunsAtOnce);
        for (int point = first; point < end; ++point)
            next_runs.push_back(start_next_run(dirs[point]->filePath(QStringLiteral("kest1.state"))));
        for (int point = first; point < end; ++point) {
            check_next_run(*next_runs[point - first], dirs[point]->filePath(QStringLiteral("kest1.state")),
                           wheres[point]);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

void CliInterruptTest::interrupted_while_waiting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("simulator");
    // What says the point has come: a text on standard error, a line, or a count of progress objects.
    QTest::addColumn<QString>("error_text");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("progress_before");
    QTest::addColumn<int>("settle_ms");   // then this long, to be well inside the wait
    QTest::addColumn<bool>("then_finish");
    // The unit was left in update mode, ready: the user is told that a new run finishes it.
    QTest::addColumn<bool>("told_to_run_again");

    // The search has begun when the worker says it found nothing.
    QTest::newRow("update, no device yet")
        << kUpdate << QString() << "device NOT FOUND" << QString() << 0 << 0 << false << false;
    QTest::newRow("info, no device yet") << QStringList{QStringLiteral("info"), QStringLiteral("--json")} << QString()
                                         << "device NOT FOUND" << QString() << 0 << 0 << false << false;
    // The device never takes the write at 0x4000: the worker waits out its 5 s time-out.
    QTest::newRow("update, a write stuck")
        << kUpdate << "bootloader,mute=program@0x4000,restart=20" << QString() << QString()
        << 1 + e2e::write_frame_at(0x4000) - e2e::kFirstWriteAt << 100 << true << true;
    // A write to a device that has gone is refused at once and never
    // completes: only the stop ends the query's wait of 1 s.
    QTest::newRow("update, the device restarting into update mode")
        << kUpdate << "app-1.3,restart=3000" << QString() << "Activation du mode de mise à jour..." << 0 << 300
        << true << false;
    QTest::newRow("update, the device restarting after the update")
        << kUpdate << "bootloader,restart=3000" << QString() << "Redemarrage en cours..." << 0 << 300 << true
        << false;
}

void CliInterruptTest::interrupted_while_waiting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, simulator);
    QFETCH(QString, error_text);
    QFETCH(QString, line);
    QFETCH(int, progress_before);
    QFETCH(int, settle_ms);
    QFETCH(bool, then_finish);
    QFETCH(bool, told_to_run_again);

    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    Device device(simulator, state);
    device.diagnostics = !error_text.isEmpty();
    device.timed_exit = true;
    RunningCli running(arguments, device);
    if (!error_text.isEmpty())
        QVERIFY(running.wait_for_errors(error_text, kPatienceMs));
    if (!line.isEmpty())
        QVERIFY(running.wait_for_line(line, kPatienceMs));
    if (progress_before > 0)
        QVERIFY(running.wait_for_progress(progress_before, kPatienceMs));
    QTest::qWait(settle_ms);
    const QString where = QString::fromLatin1(QTest::currentDataTag());
    QString errors;
    interrupt(running, SIGINT, where, &errors);
    if (QTest::currentTestFailed())
        return;
    const QString run_again = QString::fromUtf8(
        "velandrix-cli: interrompu ; le Velandrix reste en mode de mise à jour et « velandrix-cli update » la "
        "reprendra\n");
    const QString alone = QStringLiteral("velandrix-cli: interrompu\n");
    QVERIFY2(errors.contains(told_to_run_again ? run_again : alone), qPrintable(errors));
    if (then_finish && !QTest::currentTestFailed())
        check_next_run(*start_next_run(state), state, where);
}

void CliInterruptTest::interrupted_while_a_cancellation_hangs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("simulator");
    QTest::addColumn<QStringList>("units");   // the labels of --all's units; empty for the one unit

    // Each device never takes the erase, and the system gives the cancelled
    // write back only an hour later. The units of --all share one patience:
    // four waited for one after the other would break the promise.
    QTest::newRow("update") << kUpdate << "bootloader,mute=erase" << QStringList();
    QTest::newRow("update --all")
        << QStringList{QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--all"), QStringLiteral("--json")}
        << "bootloader,mute=erase,serial=00000000000000A1;bootloader,mute=erase,serial=00000000000000A2;"
           "bootloader,mute=erase,serial=00000000000000A3;bootloader,mute=erase,serial=00000000000000A4"
        << QStringList{QStringLiteral("00000000000000A1"), QStringLiteral("00000000000000A2"),
                       QStringLiteral("00000000000000A3"), QStringLiteral("00000000000000A4")};
}

// Ctrl-C while the system holds on to a cancelled transfer: the command
// leaves without waiting for it, within the promised time, with exit 5 and
// everything it had to say written.
void CliInterruptTest::interrupted_while_a_cancellation_hangs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, simulator);
    QFETCH(QStringList, units);

    Device device(simulator);
    device.cancellations_hang = true;
    device.timed_exit = true;
    RunningCli running(arguments, device);
    // Each unit's erase has begun; then well inside its wait.
    QVERIFY(running.wait_for_progress(qMax(1, int(units.size())), kPatienceMs));
    QTest::qWait(300);
    const qint64 took = running.signal_and_time(SIGINT, kPatienceMs);
    QVERIFY2(took >= 0, "ended before the signal, or still running after it");
    qInfo("gone %lld ms after the signal", took);
    QVERIFY2(took < kLongestExitMs, qPrintable(QStringLiteral("gone after %1 ms").arg(took)));
    const Run run = running.finish();
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 5);
    QVERIFY2(run.errors.contains(QStringLiteral("interrompu")), qPrintable(run.errors));
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(!objects.isEmpty());
    QCOMPARE(objects.last().value(QStringLiteral("result")).toString(), QStringLiteral("interrupted"));
    for (const QString &unit : units) {
        const QJsonObject result{{"result", "interrupted"}, {"unit", unit}, {"serial", unit}};
        QVERIFY2(objects.contains(result), qPrintable(unit));
    }
}

void CliInterruptTest::interrupt(RunningCli &running, int signal_number, const QString &where, QString *errors)
{
    const qint64 took = running.signal_and_time(signal_number, kPatienceMs);
    longest_exit_ms = std::max(longest_exit_ms, took);
    QVERIFY2(took >= 0, qPrintable(where + QStringLiteral(": ended before the signal, or still running after it")));
    QVERIFY2(took < kLongestExitMs, qPrintable(QStringLiteral("%1: gone after %2 ms").arg(where).arg(took)));
    const Run run = running.finish();
    QVERIFY2(run.problem.isEmpty(), qPrintable(where + QStringLiteral(": ") + run.problem + run.errors));
    QVERIFY2(run.exit_code == 5, qPrintable(QStringLiteral("%1: exit %2").arg(where).arg(run.exit_code)));
    if (errors)
        *errors = run.errors;
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(where + QStringLiteral(": ") + problem));
    QCOMPARE(json_result(objects), QStringLiteral("interrupted"));
}

std::unique_ptr<RunningCli> CliInterruptTest::start_next_run(const QString &state)
{
    return std::make_unique<RunningCli>(QStringList{QStringLiteral("update"), QStringLiteral("--yes")},
                                        Device(QStringLiteral("bootloader,restart=20"), state));
}

void CliInterruptTest::check_next_run(RunningCli &next_run, const QString &state, const QString &where)
{
    const Run next = next_run.finish();
    QVERIFY2(next.problem.isEmpty(), qPrintable(where + QStringLiteral(", next run: ") + next.problem + next.errors));
    QVERIFY2(next.exit_code == 0, qPrintable(QStringLiteral("%1, next run: exit %2\n%3")
                                                 .arg(where)
                                                 .arg(next.exit_code)
                                                 .arg(next.lines.join(QLatin1Char('\n')))));
    // Cut after the signature, the device only had to restart.
    QVERIFY(!next.lines.isEmpty());
    QCOMPARE(next.lines.last(), QString::fromUtf8(kUpToDate));
    QString problem;
    QVERIFY2(e2e::holds_installed_image(state, &problem), qPrintable(where + QStringLiteral(": ") + problem));
}

QTEST_GUILESS_MAIN(CliInterruptTest)
#include "test_cli_interrupt.moc"
