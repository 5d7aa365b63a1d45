// Events, waits, pauses and the clock behind them; handles and last errors.

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/windows_services.h"

#include <QtTest>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using RealClock = std::chrono::steady_clock;

// Measures elapsed real milliseconds on the steady clock, which the speed of the platform clock
// does not affect, so tests can show that a long clock-time wait ended quickly in real time.
double real_ms_since(RealClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(RealClock::now() - start).count();
}

} // namespace

class PlatformEventsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test. It puts the clock back to normal speed so a sped-up clock cannot
    // shorten the next test's waits, then checks that the test closed every event it created.
    void cleanup()
    {
        platform::set_clock_speed(1);
        QCOMPARE(platform::open_events(), 0);
    }

    // Each row gives the five poll results expected for one reset mode and initial state. For
    // example, an auto-reset event created set is used up by its first zero wait, so the second
    // wait times out.
    void reset_modes_and_initial_states_data()
    {
        QTest::addColumn<bool>("manual_reset");
        QTest::addColumn<bool>("initially_set");
        // Results of: wait, wait, SetEvent + wait, wait, ResetEvent + wait.
        QTest::addColumn<QVector<uint>>("waits");
        QTest::newRow("manual, set") << true << true
                                     << QVector<uint>{WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_TIMEOUT};
        QTest::newRow("manual, clear") << true << false
                                       << QVector<uint>{WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_TIMEOUT};
        QTest::newRow("auto, set") << false << true
                                   << QVector<uint>{WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT};
        QTest::newRow("auto, clear") << false << false
                                     << QVector<uint>{WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT};
    }

    void reset_modes_and_initial_states()
    {
        QFETCH(bool, manual_reset);
        QFETCH(bool, initially_set);
        QFETCH(QVector<uint>, waits);
        // Every wait below uses a time-out of 0, so it only polls the event's state and never
        // blocks.
        HANDLE event = CreateEventW(nullptr, manual_reset, initially_set, nullptr);
        QVERIFY(event);

        QVector<uint> got;
        got << WaitForSingleObject(event, 0) << WaitForSingleObject(event, 0);
        QVERIFY(SetEvent(event));
        got << WaitForSingleObject(event, 0) << WaitForSingleObject(event, 0);
        // Sets the event again so the following ResetEvent has a signal to clear. For an
        // auto-reset event, the second wait above has already cleared it.
        QVERIFY(SetEvent(event));
        QVERIFY(ResetEvent(event));
        got << WaitForSingleObject(event, 0);

        QCOMPARE(got, waits);
        QVERIFY(CloseHandle(event));
    }

    void a_time_out_runs_on_the_clock()
    {
        // At speed 50 the platform clock runs 50 times faster than real time. The clock check
        // shows the whole time-out passed in clock time, and the real-time check shows it did not
        // pass in real time.
        platform::set_clock_speed(50);
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const RealClock::time_point real_start = RealClock::now();
        const platform::Micros start = platform::now_us();

        QCOMPARE(WaitForSingleObject(event, 2000), WAIT_TIMEOUT);

        QVERIFY(platform::now_us() - start >= 2000 * 1000);
        // 2 s of clock time are 40 ms of real time.
        QVERIFY2(real_ms_since(real_start) < 1000, qPrintable(QString::number(real_ms_since(real_start))));
        CloseHandle(event);
    }

    void a_signal_from_another_thread_ends_the_wait_data()
    {
        // One row waits without any time-out. The other has a finite time-out long enough that
        // only the signal can end the wait in time. Both wait paths must be woken from another
        // thread.
        QTest::addColumn<uint>("time_out");
        QTest::newRow("infinite") << uint(INFINITE);
        QTest::newRow("long time-out") << 60000u;
    }

    void a_signal_from_another_thread_ends_the_wait()
    {
        QFETCH(uint, time_out);
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const platform::Micros start = platform::now_us();
        // The speed is 1 here, because cleanup reset it. The 30 ms pause forces the wait to block,
        // and the check below bounds the wait between 30 ms and one second.
        std::thread signaller([event] {
            Sleep(30);
            SetEvent(event);
        });

        QCOMPARE(WaitForSingleObject(event, time_out), WAIT_OBJECT_0);

        const platform::Micros waited_us = platform::now_us() - start;
        // Joining before any check matters: a failed QVERIFY returns from the function, and
        // destroying a std::thread that is still joinable calls std::terminate.
        signaller.join();
        QVERIFY2(waited_us >= 30 * 1000 && waited_us < 1000 * 1000, qPrintable(QString::number(waited_us)));
        // The auto-reset event gave its signal to this wait.
        QCOMPARE(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }

    void a_faster_clock_shortens_waits_already_running()
    {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The wait starts at speed 1, where its 20 s time-out would take 20 s of real time.
        // Raising the speed to 1000 after 20 ms must shorten the rest of that wait to about 20 ms,
        // or the real-time check fails.
        std::thread speeder([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::set_clock_speed(1000);
        });
        const RealClock::time_point real_start = RealClock::now();

        QCOMPARE(WaitForSingleObject(event, 20000), WAIT_TIMEOUT);

        speeder.join();
        QVERIFY2(real_ms_since(real_start) < 1000, qPrintable(QString::number(real_ms_since(real_start))));
        CloseHandle(event);
    }

    void the_clock_never_jumps_when_its_speed_changes()
    {
        // A clock that rescaled all its past on a change would jump by its whole reading.
        platform::set_clock_speed(100);
        // At speed 100 this makes the clock reading about 1 s, large enough that a jump would be
        // far beyond the 200 ms bound below.
        Sleep(1000);
        platform::set_clock_speed(1);
        const platform::Micros before = platform::now_us();
        platform::set_clock_speed(2);
        const platform::Micros after = platform::now_us();
        QVERIFY2(after >= before && after - before < 200 * 1000, qPrintable(QString::number(after - before)));
        QCOMPARE(platform::clock_speed(), 2.0);
        platform::set_clock_speed(10000);
        // The expected value holds if the argument counts clock microseconds: one second of clock
        // time at speed 10000 is 100 µs, or 100,000 ns, of real time.
        QCOMPARE(platform::real_ns_for(1000 * 1000), int64_t(100 * 1000));
    }

    void sleep_runs_on_the_clock()
    {
        // Sleep is paced by the platform clock just as waits are, so its 3000 ms end after 3 s of
        // clock time.
        platform::set_clock_speed(100);
        const RealClock::time_point real_start = RealClock::now();
        const platform::Micros start = platform::now_us();

        Sleep(3000);

        QVERIFY(platform::now_us() - start >= 3000 * 1000);
        // 30 ms of real time.
        QVERIFY2(real_ms_since(real_start) < 1000, qPrintable(QString::number(real_ms_since(real_start))));
    }

    void short_pauses_end_after_their_deadline()
    {
        // Real time. How close to the deadline they end is a figure of `make bench`;
        // here, only that they never end early and never hang on.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const RealClock::time_point real_start = RealClock::now();
        // The clock speed is 1 here, so the now_us checks measure real time. Twenty rounds of two
        // 1 ms pauses come to the 40 ms noted below.
        for (int i = 0; i < 20; ++i) {
            platform::Micros start = platform::now_us();
            Sleep(1);
            QVERIFY(platform::now_us() - start >= 1000);
            start = platform::now_us();
            QCOMPARE(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
            QVERIFY(platform::now_us() - start >= 1000);
        }
        CloseHandle(event);
        // 40 ms of pauses.
        QVERIFY2(real_ms_since(real_start) < 2000, qPrintable(QString::number(real_ms_since(real_start))));
    }

    void handles_close_exactly_once()
    {
        HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        QCOMPARE(platform::open_events(), 1);
        QVERIFY(CloseHandle(event));
        QCOMPARE(platform::open_events(), 0);

        // The last error is cleared first, so the check below proves that the failing CloseHandle
        // set it itself.
        SetLastError(ERROR_SUCCESS);
        QVERIFY(!CloseHandle(event));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QCOMPARE(WaitForSingleObject(event, 0), WAIT_FAILED);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!SetEvent(event));
        QVERIFY(!ResetEvent(event));
        // A null handle and INVALID_HANDLE_VALUE are rejected like a closed handle.
        QVERIFY(!CloseHandle(nullptr));
        QVERIFY(!CloseHandle(INVALID_HANDLE_VALUE));

        // A handle value is never handed out again.
        HANDLE next = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        QVERIFY(next != event);
        // The old value still fails after a new event exists, which shows that the new event did
        // not take over the closed handle's value.
        QVERIFY(!CloseHandle(event));
        QCOMPARE(WaitForSingleObject(next, 0), WAIT_OBJECT_0);
        QVERIFY(CloseHandle(next));
    }

    void the_last_error_belongs_to_each_thread()
    {
        SetLastError(ERROR_GEN_FAILURE);
        DWORD seen_there = 0;
        DWORD set_there = 0;
        // A new thread starts with ERROR_SUCCESS rather than the creating thread's error. Its own
        // SetLastError must not show through on this thread after the join.
        std::thread other([&] {
            seen_there = GetLastError();
            SetLastError(ERROR_NO_MORE_ITEMS);
            set_there = GetLastError();
        });
        other.join();
        QCOMPARE(seen_there, ERROR_SUCCESS);
        QCOMPARE(set_there, ERROR_NO_MORE_ITEMS);
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
    }

    void events_are_shared_safely_between_threads()
    {
        // Many threads creating, signalling, waiting on and closing events at once.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread sets its auto-reset event before waiting on it, so the INFINITE wait
            // returns at once. The count check after the joins shows no event leaked under
            // concurrent use.
            threads.emplace_back([] {
                for (int i = 0; i < 500; ++i) {
                    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                    SetEvent(event);
                    WaitForSingleObject(event, INFINITE);
                    CloseHandle(event);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(platform::open_events(), 0);
    }
};

QTEST_GUILESS_MAIN(PlatformEventsTest)
#include "test_platform_events.moc"
