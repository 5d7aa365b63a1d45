#include "worker/usb_look.h"

#include "platform/usb_device.h"

// What the devices plugged into the platform layer say: libudev's view for
// real ones, the simulator's own for simulated ones.
std::vector<UsbUnit> look_at_usb()
{
    std::vector<UsbUnit> units;
    for (const platform::UsbDevice &device : platform::usb_devices()) {
        units.push_back({QString::fromStdString(device.location), device.hid_interface,
                         QString::fromStdString(device.driver), device.problem});
    }
    return units;
}
