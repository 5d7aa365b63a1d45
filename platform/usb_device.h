#pragma once

// The USB devices with the Kest I's ids as the system lists them, whether or
// not a HID interface of theirs reaches the HID services. Read from what the
// system says; nothing is opened.

#include <string>
#include <vector>

namespace platform {

struct UsbDevice {
    std::string location;        // where it is plugged in: 1-1, 1-2.3
    bool hid_interface = false;  // an interface of it is bound to HID, with its node
    std::string driver;          // else the driver that holds its interface; empty: none
    unsigned problem = 0;        // the code the system stopped it with; 0: none
};

// What the installed backend lists; nothing when the bus is empty.
std::vector<UsbDevice> usb_devices();

} // namespace platform
