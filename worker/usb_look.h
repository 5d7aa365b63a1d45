#pragma once

#include <QString>

#include <vector>

// One USB device with the Kest I's ids, as the system describes it: what
// stands between it and the HID search, if anything.
struct UsbUnit {
    QString location;            // its place on the USB bus, as the system names it
    bool hid_interface = false;  // HID reaches it: the HID search lists its interface
    QString driver;              // else the driver bound in HID's place; empty: none
    unsigned problem = 0;        // the code the system stopped it with; 0: none

    bool operator==(const UsbUnit &other) const
    {
        return location == other.location && hid_interface == other.hid_interface && driver == other.driver &&
               problem == other.problem;
    }
};

// The problem code of a device the user disabled (Windows' CM_PROB_DISABLED).
constexpr unsigned USB_PROBLEM_DISABLED = 22;

// The USB devices with the Kest I's ids now, read from what the system says:
// nothing is opened or sent. One file per system does it.
std::vector<UsbUnit> look_at_usb();
