#pragma once

// One open hidapi device with Windows' overlapped semantics on top of hidapi's
// blocking calls: an I/O thread per connection runs the started writes and
// reads, reads in short slices so that an abort takes effect quickly: an
// abort of the read in progress waits for its slice to end.
// Windows refuses at once a transfer on a device that has gone; hidraw tells
// only by failing a call, so a transfer is not taken until its first call has
// told: a write's own hid_write, a read's first look for a report.
// hidraw takes and gives a numbered report with its id first, an unnumbered
// one after a 0 on writing and bare on reading: the device's frame reports
// say which, and where the Windows-style slot byte goes.

#include "platform/hid_backend.h"
#include "hidapi/hidapi_library.h"
#include "hidapi/report_descriptor.h"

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
    // Takes over `device`; `identity` is what the device said when it was
    // opened, `reports` what its descriptor declares.
    HidapiConnection(std::shared_ptr<HidapiLibrary> library, hid_device *device, platform::HidIdentity identity,
                     FrameReports reports);
    ~HidapiConnection() override;

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override;
    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override;
    bool abort(platform::IoCompletion *operation) override;
    bool identity(platform::HidIdentity *out) override;

private:
    struct Result {
        DWORD error;
        DWORD bytes;
    };
    struct Operation {
        enum class Start { Unknown, Taken, Refused };
        std::vector<uint8_t> report;   // writes: what goes to hid_write
        uint8_t *buffer = nullptr;     // reads: the caller's Windows-style buffer
        DWORD length = 0;
        platform::IoCompletion *done = nullptr;
        Start start = Start::Unknown;
        bool abort_asked = false;      // the read in progress: given up after its slice
        bool aborted = false;          // taken out of its queue; the layer completes it
    };
    using Queue = std::deque<std::shared_ptr<Operation>>;

    // Queues the operation and returns once the I/O thread has taken or refused it.
    bool begin(Queue &queue, std::shared_ptr<Operation> operation);
    void run();
    Result write_report(const Operation &operation);
    std::optional<Result> read_slice(const Operation &operation, int milliseconds);
    void settle_start(Operation &operation, Operation::Start start);

    const std::shared_ptr<HidapiLibrary> library;
    hid_device *const device;
    const platform::HidIdentity device_identity;
    const FrameReports reports;

    std::mutex mutex;
    std::condition_variable wake;      // the I/O thread has something to do
    std::condition_variable started;   // an operation was taken or refused
    std::condition_variable slice_ended;
    Queue writes;
    Queue reads;                       // the front one is being read
    const Operation *being_read = nullptr;   // its buffer in hidapi's hands, unlocked
    bool gone = false;
    bool stopping = false;
    std::thread io_thread;
};

} // namespace hidapi
