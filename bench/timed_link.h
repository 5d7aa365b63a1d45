#pragma once

// Sits between the bus and the device and notes the clock time of every
// start and completion of a transfer, so that a benchmark can tell the time
// the host spends between transfers from the time the device takes for them.

#include "platform/clock.h"
#include "tests/support/interposed_link.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bench {

struct TransferTimes {
    bool write = true;
    platform::Micros started = 0;
    platform::Micros completed = 0;
};

class TimedLink : public InterposedLink {
public:
    explicit TimedLink(std::shared_ptr<platform::HidBackend> device);

    // Every transfer in the order it was started.
    std::vector<TransferTimes> transfers() const;
    void clear();

    struct Log;

protected:
    std::unique_ptr<platform::HidConnection> interpose(std::unique_ptr<platform::HidConnection> connection) override;

private:
    std::shared_ptr<Log> log;
};

} // namespace bench
