/*
 * Keeps the process-wide adjustable clock. now_us maps steady real time through the current
 * piece's start and speed. set_clock_speed closes the piece at the present reading and opens a new
 * one, and real_ns_for turns clock spans back into real time for the waits.
 */
#include "platform/clock.h"

#include "platform/clock_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#ifdef __linux__
#  include <sys/prctl.h>
#endif

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;

// Clock time is piecewise linear in real time: each speed change starts a new
// piece, so the clock never jumps.
struct ClockState {
    std::mutex mutex;
    RealClock::time_point piece_start_real = RealClock::now();
    double piece_start_clock_us = 0;
    double speed = 1;
};

ClockState &state()
{
    static ClockState clock_state;
    return clock_state;
}

double clock_us_at(const ClockState &s, RealClock::time_point real)
{
    const std::chrono::duration<double, std::micro> elapsed = real - s.piece_start_real;
    // A piece that began at clock 1000 us with speed 2 reads 2000 us after 500 us of real time.
    return s.piece_start_clock_us + elapsed.count() * s.speed;
}

} // namespace

Micros now_us()
{
    ClockState &s = state();
    const RealClock::time_point real = RealClock::now();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<Micros>(clock_us_at(s, real));
}

void set_clock_speed(double speed)
{
    // The test is written so that zero, negative and NaN speeds are all ignored.
    if (!(speed > 0))
        return;
    ClockState &s = state();
    const RealClock::time_point real = RealClock::now();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.piece_start_clock_us = clock_us_at(s, real);
    s.piece_start_real = real;
    s.speed = speed;
}

double clock_speed()
{
    ClockState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.speed;
}

int64_t real_ns_for(Micros clock_span)
{
    // At speed 4, 1000 us of clock time last 250000 ns of real time.
    return static_cast<int64_t>(static_cast<double>(clock_span) * 1000.0 / clock_speed());
}

void tighten_timer_slack()
{
#ifdef __linux__
    // The kernel's default slack lets a timed block wake 50 us late.
    thread_local const bool tightened = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)tightened;
#endif
}

void sleep_until(Micros deadline)
{
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock<std::mutex> lock(mutex);
    // The condition variable is local and never notified, and ready() is always false, so the wait
    // ends only at the deadline.
    wait_on_clock(lock, never_notified, deadline, [] { return false; });
}

} // namespace platform
