#pragma once

// Sits between the bus and the device and notes the clock time of every
// start and completion of a transfer, so that a benchmark can tell the time
// the host spends between transfers from the time the device takes for them.

#include "platform/clock.h"
#include "platform/hid_backend.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bench {

struct TransferTimes {
    bool write = true;
    platform::Micros started = 0;
    platform::Micros completed = 0;
};

class TimedLink : public platform::HidBackend {
public:
    explicit TimedLink(std::shared_ptr<platform::HidBackend> device);

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return device->presents_real_hardware(); }

    // Every transfer in the order it was started.
    std::vector<TransferTimes> transfers() const;
    void clear();

    struct Log;

private:
    std::shared_ptr<platform::HidBackend> device;
    std::shared_ptr<Log> log;
};

} // namespace bench
