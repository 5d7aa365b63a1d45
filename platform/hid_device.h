#pragma once

// An open device handle: the backend's connection plus the overlapped
// transfers started on it. Each transfer runs on a buffer of its own, so a
// transfer that was cancelled here can never write into the caller's memory,
// whenever the backend finally lets go of it.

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

class HidDevice : public KernelObject {
public:
    HidDevice(std::unique_ptr<HidConnection> connection, bool real_hardware);
    ~HidDevice() override;

    ObjectKind kind() const override { return ObjectKind::Device; }
    void closed() override;

    // WriteFile / ReadFile on this device, with their results and last error.
    BOOL start(TransferDirection direction, uint8_t *buffer, DWORD length, LPDWORD transferred,
               OVERLAPPED *overlapped, std::shared_ptr<EventObject> event);
    BOOL overlapped_result(const OVERLAPPED *overlapped, LPDWORD transferred, bool wait);
    // Returns once every selected transfer has completed; false when none was pending.
    bool cancel(const TransferSelection &selection);

    bool identity(HidIdentity *out);
    bool is_real_hardware() const { return real_hardware; }

private:
    class Transfer;

    void on_backend_completion(Transfer *transfer, DWORD error, DWORD bytes);
    void settle(Transfer &transfer, DWORD error, DWORD bytes);

    std::mutex mutex;
    std::condition_variable transfer_settled;
    // Started and not yet given back by the backend; settled ones may still be here.
    std::vector<std::unique_ptr<Transfer>> transfers;
    const bool real_hardware;
    // Declared last: destroyed first, while the members above still exist for
    // the completions its destructor delivers.
    std::unique_ptr<HidConnection> connection;
};

} // namespace platform
