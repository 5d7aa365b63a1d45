/*
 * Implements a Windows event as a mutex-guarded flag with a condition variable. set wakes every
 * waiter, and a successful wait on an auto-reset event clears the flag, so only the first waiter
 * to take the lock gets each signal.
 */
#include "platform/event_object.h"

#include "platform/clock_wait.h"

namespace platform {

EventObject::EventObject(bool manual_reset, bool initially_signalled)
    : manual_reset(manual_reset), signalled(initially_signalled)
{
}

void EventObject::set()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    changed.notify_all();
}

void EventObject::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
}

bool EventObject::wait(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto is_signalled = [this] { return signalled; };
    if (milliseconds == INFINITE)
        changed.wait(lock, is_signalled);
    else if (!wait_on_clock(lock, changed, now_us() + Micros(milliseconds) * 1000, is_signalled))
        return false;
    // Cleared only after a successful wait; a timeout leaves the flag as it was.
    if (!manual_reset)
        signalled = false;
    return true;
}

} // namespace platform
