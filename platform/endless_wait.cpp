#include "platform/endless_wait.h"

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

[[noreturn]] void block_for_good()
{
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock<std::mutex> lock(mutex);
    never_notified.wait(lock, [] { return false; });
    __builtin_unreachable();
}

} // namespace

// Weak: the tests' own library gives up after a while instead.
__attribute__((weak)) bool wait_for_event_of_transfer_that_never_started(EventObject *event)
{
    if (!event)
        block_for_good();
    return event->wait(INFINITE);
}

} // namespace platform
