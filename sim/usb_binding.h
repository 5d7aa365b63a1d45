#pragma once

// How the simulated unit sits on USB: its port, and what holds its interface
// (the HID driver, another driver or none), or the problem code the system
// stopped it with. Only a unit the HID driver holds has a HID interface.

#include "platform/usb_device.h"
#include "sim/sim_config.h"

#include <atomic>
#include <string>

namespace sim {

class UsbBinding {
public:
    UsbBinding(const Config &config, unsigned bus_position);

    // Its HID interface is on the bus (while the unit is).
    bool hid() const { return hid_bound; }
    // The HID driver takes it, as once the user has put that driver back.
    void bind_hid() { hid_bound = true; }
    // As the system lists it while it is on the bus.
    platform::UsbDevice device() const;

private:
    const std::string location;
    const std::string driver;
    const unsigned problem;
    std::atomic<bool> hid_bound;
};

} // namespace sim
