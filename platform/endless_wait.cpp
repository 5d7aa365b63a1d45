#include "platform/endless_wait.h"

#include "platform/clock.h"
#include "platform/test_hooks.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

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

bool wait_for_event_of_transfer_that_never_started(EventObject *event)
{
    const Micros bound = limit;
    if (event) {
        const DWORD bound_ms = bound > 0 ? static_cast<DWORD>((bound + 999) / 1000) : INFINITE;
        if (event->wait(bound_ms))
            return true;
    } else if (bound > 0) {
        sleep_until(now_us() + bound);
    } else {
        block_for_good();
    }
    std::fprintf(stderr, "GetOverlappedResult: gave up waiting for a transfer that never started\n");
    ++given_up;
    return false;
}

void test_hooks::limit_endless_waits(Micros new_limit)
{
    limit = new_limit > 0 ? new_limit : 0;
}

int test_hooks::endless_waits_given_up()
{
    return given_up;
}

} // namespace platform
