#pragma once

// Waiting on the layer's clock with microsecond precision: block on the
// condition variable until shortly before the deadline, then spin the last
// stretch, since a timed block alone oversleeps by tens of microseconds. The
// stretch is short: a longer spin loses more to preemption on a busy host
// than it gains.

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// Real time left to the spin at the end of a wait.
constexpr int64_t kSpinWindowNs = 50'000;
// A blocked wait wakes at least this often, so that a change of clock speed
// takes effect in waits already running.
constexpr int64_t kLongestBlockNs = 50'000'000;

// Lets the calling thread's timed blocks wake on time (once per thread).
void tighten_timer_slack();

// Waits until ready() or the clock reads `deadline`; true when ready() held.
// ready() is evaluated with `lock` held; cv is notified when it may have changed.
template <class Ready>
bool wait_on_clock(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Micros deadline,
                   Ready ready)
{
    tighten_timer_slack();
    for (;;) {
        if (ready())
            return true;
        const Micros left = deadline - now_us();
        if (left <= 0)
            return false;
        const int64_t real_left = real_ns_for(left);
        if (real_left > kSpinWindowNs) {
            const int64_t block = std::min(real_left - kSpinWindowNs, kLongestBlockNs);
            cv.wait_for(lock, std::chrono::nanoseconds(block));
        } else {
            // Lets the notifier in while spinning.
            lock.unlock();
            lock.lock();
        }
    }
}

} // namespace platform
