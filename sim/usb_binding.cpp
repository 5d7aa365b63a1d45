/*
 * Lists the unit at "1-" plus its one-based position, either as HID-bound with no driver name and
 * problem 0, or with its configured driver and problem code.
 */
#include "sim/usb_binding.h"

namespace sim {

UsbBinding::UsbBinding(const Config &config, unsigned bus_position)
    : location("1-" + std::to_string(bus_position + 1)),
      driver(config.usb_driver),
      problem(config.usb_problem),
      hid_bound(!config.no_hid && config.usb_driver.empty() && config.usb_problem == 0)
{
}

platform::UsbDevice UsbBinding::device() const
{
    if (hid_bound)
        return {location, true, std::string(), 0};
    return {location, false, driver, problem};
}

} // namespace sim
