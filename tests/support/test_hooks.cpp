/*
 * Keeps the test settings in atomics so that the layer's threads read them without a lock. From
 * these settings it supplies the layer's cancellation delay and its wait on a transfer that never
 * started.
 */
#include "tests/support/test_hooks.h"

#include "platform/endless_wait.h"
#include "platform/late_aborts.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace platform {

namespace test_hooks {

namespace {

std::atomic<Micros> delay{0};
std::atomic<Micros> limit{0};
std::atomic<int> given_up{0};

void block_for_good()
{
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock<std::mutex> lock(mutex);
    never_notified.wait(lock, [] { return false; });
}

} // namespace

void delay_cancellations(Micros new_delay)
{
    delay = new_delay > 0 ? new_delay : 0;
}

void limit_endless_waits(Micros new_limit)
{
    limit = new_limit > 0 ? new_limit : 0;
}

int endless_waits_given_up()
{
    return given_up;
}

} // namespace test_hooks

// These two take the place of the layer's own.

Micros cancellation_delay()
{
    return test_hooks::delay;
}

bool wait_for_event_of_transfer_that_never_started(EventObject *event)
{
    const Micros bound = test_hooks::limit;
    if (event) {
        // Rounded up to whole milliseconds: a 10 000 000 µs limit waits 10 000 ms, and a limit of
        // 1 µs waits 1 ms. With no limit the wait is INFINITE.
        const DWORD bound_ms = bound > 0 ? static_cast<DWORD>((bound + 999) / 1000) : INFINITE;
        if (event->wait(bound_ms))
            return true;
    } else if (bound > 0) {
        sleep_until(now_us() + bound);
    } else {
        // With no event and no limit the call never returns, like the real wait.
        test_hooks::block_for_good();
    }
    std::fprintf(stderr, "GetOverlappedResult: gave up waiting for a transfer that never started\n");
    ++test_hooks::given_up;
    return false;
}

} // namespace platform
