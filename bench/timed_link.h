#pragma once

// Sits between the bus and the device and notes the clock time of every
// start and completion of a transfer, so that a benchmark can tell the time
// the host spends between transfers from the time the device takes for them.
// Each connection keeps its own record, so that connections used side by side
// share no lock of the benchmark's.

#include "platform/clock.h"
#include "tests/support/interposed_link.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bench {

struct TransferTimes {
    bool write = true;
    uint8_t command = 0;   // a write's frame command
    platform::Micros started = 0;
    platform::Micros completed = 0;
};

class TimedLink : public InterposedLink {
public:
    explicit TimedLink(std::shared_ptr<platform::HidBackend> device);

    // Every transfer of every connection, connection after connection, each
    // connection's in the order they were started.
    std::vector<TransferTimes> transfers() const;
    // The same, one list per connection in the order they were opened.
    std::vector<std::vector<TransferTimes>> connections() const;
    void clear();

    struct Log;

protected:
    std::unique_ptr<platform::HidConnection> interpose(std::unique_ptr<platform::HidConnection> connection) override;

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Log>> logs;
};

} // namespace bench
