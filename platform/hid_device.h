#pragma once

// An open device handle: the backend's connection plus the overlapped
// transfers started on it. As on Windows, a transfer works on the caller's
// own buffer and OVERLAPPED record, which it writes when it completes; a
// cancellation only asks, and the cancelled transfer completes later.

#include "platform/event_object.h"
#include "platform/hid_backend.h"
#include "platform/kernel_object.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

enum class TransferDirection { Write, Read };

// Which transfers a cancellation takes: those a thread started, or the one of an OVERLAPPED.
struct TransferSelection {
    std::optional<std::thread::id> starter;
    const OVERLAPPED *overlapped = nullptr;
};

class HidDevice : public KernelObject, public std::enable_shared_from_this<HidDevice> {
public:
    HidDevice(std::unique_ptr<HidConnection> connection, bool real_hardware);
    ~HidDevice() override;

    ObjectKind kind() const override { return ObjectKind::Device; }
    // Cancels what is pending; the device lives on until that has completed.
    void closed() override;

    // WriteFile / ReadFile on this device, with their results and last error.
    BOOL start(TransferDirection direction, uint8_t *buffer, DWORD length, LPDWORD transferred,
               OVERLAPPED *overlapped, std::shared_ptr<EventObject> event);
    // GetOverlappedResult; `event` is the record's event, if it has one.
    BOOL overlapped_result(const OVERLAPPED *overlapped, LPDWORD transferred, bool wait, EventObject *event);
    // Asks the selected transfers to end and returns at once; false when none was pending.
    bool cancel(const TransferSelection &selection);

    bool identity(HidIdentity *out);
    // No transfer pending.
    bool idle() const;
    bool is_real_hardware() const { return real_hardware; }

private:
    class Transfer;

    void on_backend_completion(Transfer *transfer, DWORD error, DWORD bytes);
    bool pending(const OVERLAPPED *overlapped) const;

    mutable std::mutex mutex;
    std::condition_variable transfer_completed;
    // Started and not completed yet.
    std::vector<std::shared_ptr<Transfer>> transfers;
    // Records of transfers that were refused at once, and not used again since.
    std::vector<const OVERLAPPED *> refused;
    bool handle_closed = false;
    const bool real_hardware;
    // Declared last: destroyed first, while the members above still exist for
    // whatever its destructor completes.
    std::unique_ptr<HidConnection> connection;
};

} // namespace platform
