#pragma once

// One open hidapi device with Windows' overlapped semantics on top of hidapi's
// blocking calls: an I/O thread per connection runs the started writes and
// reads, reads in short slices so that a cancellation takes effect quickly.

#include "platform/hid_backend.h"
#include "hidapi/hidapi_library.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hidapi {

// The name of each connection's I/O thread, as ps and debuggers show it.
constexpr char kHidapiIoThreadName[] = "hidapi-io";

class HidapiConnection final : public platform::HidConnection {
public:
    // Takes over `device`; `identity` is what the device said when it was opened.
    HidapiConnection(std::shared_ptr<HidapiLibrary> library, hid_device *device, platform::HidIdentity identity);
    ~HidapiConnection() override;

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override;
    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override;
    void cancel_all() override;
    bool identity(platform::HidIdentity *out) override;

private:
    struct Operation {
        std::vector<uint8_t> report;   // writes: what goes to hid_write
        uint8_t *buffer = nullptr;     // reads: the caller's Windows-style buffer
        DWORD length = 0;
        platform::IoCompletion *done = nullptr;
    };
    struct Result {
        DWORD error;
        DWORD bytes;
    };

    bool queue(std::deque<Operation> &operations, Operation operation);
    void run();
    void abort_all(std::unique_lock<std::mutex> &lock);
    Result write_report(const Operation &operation);
    std::optional<Result> read_slice(const Operation &operation);
    void finish(const Operation &operation, Result result);

    const std::shared_ptr<HidapiLibrary> library;
    hid_device *const device;
    const platform::HidIdentity device_identity;

    std::mutex mutex;
    std::condition_variable wake;        // the I/O thread has something to do
    std::condition_variable cancelled;   // a cancellation has been carried out
    std::deque<Operation> writes;
    std::deque<Operation> reads;         // the front one is being read
    uint64_t cancel_requests = 0;
    uint64_t cancels_done = 0;
    bool gone = false;
    bool stopping = false;
    std::thread io_thread;
};

} // namespace hidapi
