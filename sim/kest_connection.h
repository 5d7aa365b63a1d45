/*
 * Adapts one link of the simulated bus to the platform's HID connection interface, holding a
 * shared reference to the bus and a pointer to a link that lives in the bus's own list.
 */
#pragma once

// One open handle on the simulated device.

#include "sim/kest_bus.h"

#include <memory>

namespace sim {

class KestConnection : public platform::HidConnection {
public:
    KestConnection(std::shared_ptr<KestBus> bus, KestBus::Link *link);
    ~KestConnection() override;

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override;
    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override;
    bool abort(platform::IoCompletion *operation) override;
    bool identity(platform::HidIdentity *out) override;

private:
    std::shared_ptr<KestBus> bus;
    KestBus::Link *link;
};

} // namespace sim
