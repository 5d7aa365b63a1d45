/*
 * Maps the Win32 event and wait calls onto EventObject through the handle table, and maps Sleep
 * onto the layer's clock.
 */
#include "platform/clock.h"
#include "platform/event_object.h"
#include "platform/handle_table.h"

#include <thread>

using platform::EventObject;
using platform::handles::find_or_fail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name)
{
    // Named events would be shared between processes; nothing here needs them.
    if (name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Each BOOL is compared with FALSE, so any nonzero value counts as true.
    return platform::handles::insert(std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    const std::shared_ptr<EventObject> object = find_or_fail<EventObject>(event);
    if (!object)
        return FALSE;
    object->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    const std::shared_ptr<EventObject> object = find_or_fail<EventObject>(event);
    if (!object)
        return FALSE;
    object->reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    const std::shared_ptr<EventObject> event = find_or_fail<EventObject>(object);
    // Only events can be waited on here; a device or unknown handle gives WAIT_FAILED, with
    // ERROR_INVALID_HANDLE set by find_or_fail.
    if (!event)
        return WAIT_FAILED;
    return event->wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void Sleep(DWORD milliseconds)
{
    // Sleep(0) gives up the time slice without waiting on the clock.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // Milliseconds become microseconds: a 5 ms sleep lasts until now plus 5000 µs.
    platform::sleep_until(platform::now_us() + platform::Micros(milliseconds) * 1000);
}
