/*
 * Runs overlapped transfers on one open device, keeping Windows-style OVERLAPPED bookkeeping over
 * a backend connection. start lists a Transfer and marks its OVERLAPPED STATUS_PENDING before
 * asking the backend. The completion, through Transfer::complete, unlists it, writes the status
 * and byte count, signals its event and wakes overlapped_result. cancel aborts the selected
 * transfers and completes aborted ones later with ERROR_OPERATION_ABORTED, while closed cancels
 * everything and hands a still-busy device to the closing list. One mutex guards the transfer
 * list, the refused list and the closed flag.
 */
#include "platform/hid_device.h"

#include "platform/bus.h"
#include "platform/closing_devices.h"
#include "platform/endless_wait.h"
#include "platform/io_status.h"
#include "platform/late_aborts.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// Process-wide count of transfers started and not yet completed, over all devices.
std::atomic<int> transfers_pending{0};

} // namespace

int pending_transfers()
{
    return transfers_pending;
}

class HidDevice::Transfer final : public IoCompletion {
public:
    Transfer(HidDevice &device, TransferDirection direction, uint8_t *buffer, DWORD length,
             OVERLAPPED *overlapped, std::shared_ptr<EventObject> event)
        : device(device), direction(direction), buffer(buffer), length(length), overlapped(overlapped),
          event(std::move(event)), starter(std::this_thread::get_id())
    {
    }

    // The backend's call goes back to the owning device, which does the bookkeeping under its
    // lock.
    void complete(DWORD error, DWORD bytes) override { device.on_backend_completion(this, error, bytes); }

    bool selected_by(const TransferSelection &selection) const
    {
        // An empty field in the selection matches any value, so an empty selection selects every
        // transfer.
        return (!selection.starter || *selection.starter == starter)
               && (!selection.overlapped || selection.overlapped == overlapped);
    }

    // A reference, not ownership: the late-abort task and the closing list hold the device while a
    // transfer can still complete.
    HidDevice &device;
    const TransferDirection direction;
    uint8_t *const buffer;   // the caller's
    const DWORD length;
    OVERLAPPED *const overlapped;   // the caller's
    const std::shared_ptr<EventObject> event;
    // Recorded at start so that CancelIo can select the calling thread's transfers.
    const std::thread::id starter;
};

HidDevice::HidDevice(std::unique_ptr<HidConnection> connection, bool real_hardware)
    : real_hardware(real_hardware), connection(std::move(connection))
{
}

HidDevice::~HidDevice() = default;

void HidDevice::closed()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        handle_closed = true;
    }
    // Cancels every transfer regardless of thread or OVERLAPPED; handle_closed, set just before,
    // stops new ones from starting.
    cancel(TransferSelection{});
    // Transfers still pending, or aborted and waiting for their late completion, keep the device
    // alive in the closing list; otherwise it goes with its last reference.
    if (!idle())
        keep_until_idle(shared_from_this());
}

BOOL HidDevice::start(TransferDirection direction, uint8_t *buffer, DWORD length, LPDWORD transferred,
                      OVERLAPPED *overlapped, std::shared_ptr<EventObject> event)
{
    if (transferred)
        *transferred = 0;
    // Reset before the start, so a completion that comes before start returns sets the event
    // afterwards and is not wiped.
    if (event)
        event->reset();

    auto transfer = std::make_shared<Transfer>(*this, direction, buffer, length, overlapped, std::move(event));
    // Kept so a refused start can put Internal and InternalHigh back, as Windows leaves the record
    // of a transfer it never queued.
    const OVERLAPPED record_before = *overlapped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Closed by another thread since the handle was looked up.
        if (handle_closed) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        transfers.push_back(transfer);
        ++transfers_pending;
        // An OVERLAPPED that is started again no longer counts as never started.
        refused.erase(std::remove(refused.begin(), refused.end(), overlapped), refused.end());
    }
    // The backend may complete at once, before start_* returns.
    SetLastError(ERROR_SUCCESS);
    const bool started = direction == TransferDirection::Write
                             ? connection->start_write(buffer, length, transfer.get())
                             : connection->start_read(buffer, length, transfer.get());
    // A backend that refused without setting an error is reported as a device that is gone.
    const DWORD refusal = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DEVICE_NOT_CONNECTED;

    std::lock_guard<std::mutex> lock(mutex);
    if (!started) {
        // Never queued: nothing will complete it, its record stays as it was,
        // and Windows never signals its event.
        transfers.erase(std::find(transfers.begin(), transfers.end(), transfer));
        --transfers_pending;
        overlapped->Internal = record_before.Internal;
        overlapped->InternalHigh = record_before.InternalHigh;
        // Remembered so that GetOverlappedResult on this OVERLAPPED waits on its event, as Windows
        // does, instead of reporting the old record.
        refused.push_back(overlapped);
        SetLastError(refusal);
        return FALSE;
    }
    // Still pending gives the usual overlapped answer, FALSE with ERROR_IO_PENDING; otherwise the
    // backend completed during the start, and its result is returned at once.
    if (pending(overlapped)) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    // Maps the status written by the completion back to a Win32 error.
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
    bool went_idle = false;
    std::shared_ptr<Transfer> finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find_if(transfers.begin(), transfers.end(),
                                     [transfer](const std::shared_ptr<Transfer> &t) { return t.get() == transfer; });
        // A completion for a transfer no longer listed does nothing.
        if (it == transfers.end())
            return;
        // Moved out so the Transfer and its event live until this function returns, after the lock
        // is gone.
        finished = std::move(*it);
        transfers.erase(it);
        --transfers_pending;

        // The byte count is clamped to the caller's length: a backend reporting 70 bytes for a
        // 65-byte read records 65.
        transfer->overlapped->InternalHigh = std::min(bytes, transfer->length);
        transfer->overlapped->Internal = status_for_error(error);
        if (transfer->event)
            transfer->event->set();
        // Only the completion that empties a closed device's list wakes the closing thread.
        went_idle = handle_closed && transfers.empty();
        // Under the lock: once it is released, the waiter may return and let
        // the device go, so nothing of it may be touched after.
        transfer_completed.notify_all();
    }
    if (went_idle)
        closed_device_went_idle();
}

bool HidDevice::pending(const OVERLAPPED *overlapped) const
{
    return std::any_of(transfers.begin(), transfers.end(),
                       [overlapped](const std::shared_ptr<Transfer> &t) { return t->overlapped == overlapped; });
}

BOOL HidDevice::overlapped_result(const OVERLAPPED *overlapped, LPDWORD transferred, bool wait, EventObject *event)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A refused transfer is never completed, so with wait it blocks on its event as on Windows,
    // and without wait it reports ERROR_IO_INCOMPLETE.
    const bool never_started = std::find(refused.begin(), refused.end(), overlapped) != refused.end();
    if (pending(overlapped) || never_started) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (never_started) {
            // Unlocked so the completions of this device's other transfers are not held up during
            // the wait.
            lock.unlock();
            if (!wait_for_event_of_transfer_that_never_started(event)) {
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            }
            lock.lock();
        } else {
            // Woken by every completion on the device, and waits until this OVERLAPPED's transfer
            // is no longer listed.
            transfer_completed.wait(lock, [this, overlapped] { return !pending(overlapped); });
        }
    }
    // Reads the record the completion wrote; for an OVERLAPPED never started here, it gives
    // whatever the caller left in it.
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
    // Held here, so that none is freed, and its address reused, while the backend looks for it.
    std::vector<std::shared_ptr<Transfer>> selected;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::shared_ptr<Transfer> &transfer : transfers) {
            if (transfer->selected_by(selection))
                selected.push_back(transfer);
        }
    }
    // When abort returns true, the backend has given the transfer up, so the layer completes it
    // later, and the captured shared pointer keeps the device alive until then; when it returns
    // false, the backend's own completion is on its way.
    for (const std::shared_ptr<Transfer> &transfer : selected) {
        // The device lives on until its aborted transfer has completed.
        if (connection->abort(transfer.get()))
            complete_aborted_later(
                [device = shared_from_this(), transfer] { transfer->complete(ERROR_OPERATION_ABORTED, 0); });
    }
    // True when any transfer matched, even if every one was already completing by itself.
    return !selected.empty();
}

bool HidDevice::identity(HidIdentity *out)
{
    return connection->identity(out);
}

bool HidDevice::idle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Aborted transfers count as pending until their late completion runs.
    return transfers.empty();
}

} // namespace platform
