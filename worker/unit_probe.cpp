/*
 * Wraps the raw HID open and query calls in a DeviceThread's hold, close, stop and pause, so that
 * each open handle is held by the thread and a stop can cut a query short.
 */
#include "worker/unit_probe.h"

#include "worker/device_thread.h"

void *UnitProbe::open(const QString &path, bool *refused)
{
    void *handle = OpenHIDDevicePath(path, KEST_VENDOR_ID, KEST_PRODUCT_ID);
    *refused = !handle && OpenWasRefused(GetLastError());
    if (handle)
        hold(handle);
    return handle;
}

void UnitProbe::hold(void *handle)
{
    thread.hold_device(handle);
}

void UnitProbe::close()
{
    thread.close_device();
}

UnitProbe::QueryOutcome UnitProbe::query(void *handle, T_BL_FRAME *answer)
{
    T_BL_FRAME request{};
    request.command = BL_CMD_QUERY_INFO;
    const int result = SendRecv_velandrix(handle, request, answer, QUERY_TIMEOUT_MS);
    if (stopping())
        return QueryOutcome::Stopped;
    if (result != BL_OK)
        return QueryOutcome::Lost;
    return answer->command == BL_CMD_QUERY_INFO ? QueryOutcome::Answered : QueryOutcome::Ignored;
}

UnitProbe::QueryOutcome UnitProbe::identify(void *handle, T_BL_FRAME *answer)
{
    QueryOutcome outcome;
    do {
        outcome = query(handle, answer);
    } while (outcome == QueryOutcome::Ignored && pause(POLL_PAUSE_MS));
    // Ignored here means the pause returned false because the thread is stopping, so it is
    // reported as Stopped.
    return outcome == QueryOutcome::Ignored ? QueryOutcome::Stopped : outcome;
}

bool UnitProbe::stopping() const
{
    return thread.stopping();
}

bool UnitProbe::pause(DWORD milliseconds)
{
    return thread.pause(milliseconds);
}
