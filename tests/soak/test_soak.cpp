// A long day at the desk, in one process on the sped clock: a thousand times a
// device is plugged into update mode and out, plugged in again and updated,
// restarts into its new firmware, is identified and unplugged. Nothing may
// pile up: device handles, events, the worker's threads, memory.

#include "tests/e2e/worker_session.h"

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/simulated_update.h"

#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

using namespace e2e;

namespace {

constexpr int kCycles = 1000;
// Memory after the last cycle is held against memory after this one, once
// the process has warmed up.
constexpr int kWarmCycle = 10;
constexpr long kMemoryMarginKiB = 1024;
// Instant exchanges finish while they are started, so only the pauses run on
// this clock: a 1000 ms search pause lasts 1 ms.
constexpr double kSoakClock = 1000;

int process_threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

long resident_kib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? -1 : fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

bool is_log(const WorkerEvent &e, const QString &line)
{
    return e.kind == WorkerEvent::Kind::Log && e.text == line;
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A thousand cycles of debug lines; the warnings stay.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        platform::set_clock_speed(kSoakClock);
    }

    void a_thousand_cycles_leave_nothing_behind()
    {
        const int threads_before = process_threads();
        int most_handles = 0;
        int most_events = 0;
        int warm_threads = 0;
        int last_threads = 0;
        long warm_kib = 0;
        QElapsedTimer took;
        took.start();
        {
            WorkerSession session(nullptr);
            const int own_events = platform::open_events();   // the worker's wake event
            for (int cycle = 1; cycle <= kCycles; ++cycle) {
                one_cycle(session, cycle);
                if (QTest::currentTestFailed())
                    return;
                session.forget_events();
                most_handles = std::max(most_handles, platform::open_device_handles());
                most_events = std::max(most_events, platform::open_events() - own_events);
                // The device's own thread ends once its last handle is closed.
                const bool settled =
                    QTest::qWaitFor([&] { return process_threads() == threads_before + 1; }, kPatienceMs);
                last_threads = process_threads() - threads_before;
                QVERIFY2(settled, qPrintable(QStringLiteral("cycle %1: %2 threads beside the %3 before")
                                                 .arg(cycle).arg(last_threads).arg(threads_before)));
                if (cycle == kWarmCycle) {
                    warm_threads = last_threads;
                    warm_kib = resident_kib();
                }
            }
        }
        const long last_kib = resident_kib();
        qInfo("soak: %d cycles (as many updates) in %.1f s", kCycles, took.elapsed() / 1000.0);
        qInfo("soak: open at the end of a cycle: at most %d device handles and %d events besides the worker's "
              "own; after the run: %d device handles, %d events",
              most_handles, most_events, platform::open_device_handles(), platform::open_events());
        qInfo("soak: worker threads %d after cycle %d, %d after cycle %d", warm_threads, kWarmCycle, last_threads,
              kCycles);
        qInfo("soak: resident memory %ld KiB after cycle %d, %ld KiB after cycle %d (%+ld KiB)", warm_kib,
              kWarmCycle, last_kib, kCycles, last_kib - warm_kib);
        QCOMPARE(most_handles, 0);
        QCOMPARE(most_events, 0);
        QCOMPARE(platform::open_device_handles(), 0);
        QCOMPARE(platform::open_events(), 0);
        QCOMPARE(platform::open_device_info_lists(), 0);
        // QThread::wait() returns before a detached thread has left the kernel's task list.
        const bool threads_gone = QTest::qWaitFor([&] { return process_threads() == threads_before; }, kPatienceMs);
        QVERIFY2(threads_gone, qPrintable(QStringLiteral("%1 threads, %2 before the run")
                                              .arg(process_threads()).arg(threads_before)));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer keeps freed memory in quarantine: resident memory says nothing here");
#endif
        QVERIFY2(warm_kib > 0 && std::labs(last_kib - warm_kib) <= kMemoryMarginKiB,
                 qPrintable(QStringLiteral("%1 KiB, then %2 KiB").arg(warm_kib).arg(last_kib)));
    }

private:
    void one_cycle(WorkerSession &session, int cycle)
    {
        const auto failure = [&](const char *what, size_t from) {
            return QStringLiteral("cycle %1: %2; events: %3")
                .arg(cycle)
                .arg(QLatin1String(what))
                .arg(session.events().describe(from));
        };
        const auto disconnection_after = [&](int from) {
            return session.events().wait_for_status(size_t(from), UI_REFRESH_DISCONNECTED, kPatienceMs);
        };
        const size_t start = session.events().size();
        auto device = simulated_kest("app-1.3,restart=20");
        QVERIFY(device);
        platform::install_backend(device);

        // Plugged in, asked to switch, back in update mode; then pulled out.
        int at = session.wait_for_offer(start);
        QVERIFY2(at >= 0, qPrintable(failure("no offer", start)));
        device->unplug();
        at = disconnection_after(at);
        QVERIFY2(at >= 0, qPrintable(failure("unplugged in update mode, still connected", start)));

        // Plugged in again and updated; it restarts into the new firmware.
        device->plug_in();
        const UpdateRun run = session.run_update(size_t(at));
        QVERIFY2(run.succeeded, qPrintable(failure("the update did not succeed", start)));
        const QString up_to_date = QString::fromUtf8("Votre Velandrix est à jour");
        at = session.events().wait_for(
            run.end, [&](const WorkerEvent &e) { return is_log(e, up_to_date); }, kPatienceMs);
        QVERIFY2(at >= 0, qPrintable(failure("not identified after the update", start)));

        // Identified, then pulled out.
        device->unplug();
        QVERIFY2(disconnection_after(at) >= 0, qPrintable(failure("unplugged, still connected", start)));
        platform::install_backend(nullptr);
    }
};

QTEST_GUILESS_MAIN(SoakTest)
#include "test_soak.moc"
