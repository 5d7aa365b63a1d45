#include "platform/hid_device.h"

#include "platform/hid_trace.h"
#include "platform/io_status.h"

#include <algorithm>
#include <cstring>

namespace platform {

class HidDevice::Transfer : public IoCompletion {
public:
    Transfer(HidDevice &device, TransferDirection direction, uint8_t *caller_buffer, DWORD length,
             OVERLAPPED *overlapped, std::shared_ptr<EventObject> event)
        : device(device), direction(direction), caller_buffer(caller_buffer),
          own_buffer(caller_buffer, caller_buffer + length), overlapped(overlapped),
          event(std::move(event)), starter(std::this_thread::get_id())
    {
    }

    void complete(DWORD error, DWORD bytes) override { device.on_backend_completion(this, error, bytes); }

    bool selected_by(const TransferSelection &selection) const
    {
        return !settled && (!selection.starter || *selection.starter == starter)
               && (!selection.overlapped || selection.overlapped == overlapped);
    }

    HidDevice &device;
    const TransferDirection direction;
    uint8_t *const caller_buffer;
    std::vector<uint8_t> own_buffer;
    OVERLAPPED *const overlapped;
    const std::shared_ptr<EventObject> event;
    const std::thread::id starter;
    // The caller's OVERLAPPED holds the outcome; nothing of the caller's is touched after.
    bool settled = false;
};

HidDevice::HidDevice(std::unique_ptr<HidConnection> connection, bool real_hardware)
    : real_hardware(real_hardware), connection(std::move(connection))
{
}

HidDevice::~HidDevice() = default;

void HidDevice::closed()
{
    cancel(TransferSelection{});
}

BOOL HidDevice::start(TransferDirection direction, uint8_t *buffer, DWORD length, LPDWORD transferred,
                      OVERLAPPED *overlapped, std::shared_ptr<EventObject> event)
{
    if (transferred)
        *transferred = 0;
    if (direction == TransferDirection::Write)
        trace_report(TraceDirection::Written, buffer, length);
    if (event)
        event->reset();

    auto owned = std::make_unique<Transfer>(*this, direction, buffer, length, overlapped, std::move(event));
    Transfer *const transfer = owned.get();
    {
        std::lock_guard<std::mutex> lock(mutex);
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        transfers.push_back(std::move(owned));
    }
    // The backend may complete at once, on this thread, before start_* returns.
    const bool started = direction == TransferDirection::Write
                             ? connection->start_write(transfer->own_buffer.data(), length, transfer)
                             : connection->start_read(transfer->own_buffer.data(), length, transfer);

    std::lock_guard<std::mutex> lock(mutex);
    if (!started) {
        // Rejected: the backend never completes it, and Windows never signals the event.
        overlapped->Internal = status_for_error(ERROR_DEVICE_NOT_CONNECTED);
        transfers.erase(std::find_if(transfers.begin(), transfers.end(),
                                     [transfer](const std::unique_ptr<Transfer> &t) { return t.get() == transfer; }));
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    const DWORD error = error_for_status(overlapped->Internal);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    return TRUE;
}

void HidDevice::on_backend_completion(Transfer *transfer, DWORD error, DWORD bytes)
{
    std::unique_ptr<Transfer> finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!transfer->settled)
            settle(*transfer, error, bytes);
        const auto it = std::find_if(transfers.begin(), transfers.end(),
                                     [transfer](const std::unique_ptr<Transfer> &t) { return t.get() == transfer; });
        if (it != transfers.end()) {
            finished = std::move(*it);
            transfers.erase(it);
        }
    }
    transfer_settled.notify_all();
}

void HidDevice::settle(Transfer &transfer, DWORD error, DWORD bytes)
{
    transfer.settled = true;
    const DWORD delivered = std::min(bytes, static_cast<DWORD>(transfer.own_buffer.size()));
    if (transfer.direction == TransferDirection::Read && error == ERROR_SUCCESS) {
        // Bytes past `delivered` keep what the caller had there.
        if (delivered > 0)
            std::memcpy(transfer.caller_buffer, transfer.own_buffer.data(), delivered);
        trace_report(TraceDirection::Read, transfer.caller_buffer, static_cast<DWORD>(transfer.own_buffer.size()));
    }
    transfer.overlapped->InternalHigh = delivered;
    transfer.overlapped->Internal = status_for_error(error);
    if (transfer.event)
        transfer.event->set();
}

BOOL HidDevice::overlapped_result(const OVERLAPPED *overlapped, LPDWORD transferred, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        transfer_settled.wait(lock, [overlapped] { return overlapped->Internal != STATUS_PENDING; });
    }
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    const DWORD error = error_for_status(overlapped->Internal);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

bool HidDevice::cancel(const TransferSelection &selection)
{
    bool any_selected = false;
    bool all_selected = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::unique_ptr<Transfer> &transfer : transfers) {
            if (transfer->settled)
                continue;
            if (transfer->selected_by(selection))
                any_selected = true;
            else
                all_selected = false;
        }
    }
    if (!any_selected)
        return false;
    // The backend can only stop everything at once; a partial cancellation is
    // settled here, and the backend's later completion is dropped.
    if (all_selected)
        connection->cancel_all();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::unique_ptr<Transfer> &transfer : transfers) {
            if (transfer->selected_by(selection))
                settle(*transfer, ERROR_OPERATION_ABORTED, 0);
        }
    }
    transfer_settled.notify_all();
    return true;
}

bool HidDevice::identity(HidIdentity *out)
{
    return connection->identity(out);
}

} // namespace platform
