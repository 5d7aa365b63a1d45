#pragma once

// The USB devices with given ids as udev lists them, whether the HID driver
// holds them or not; read from sysfs, nothing opened.

#include "platform/usb_device.h"

#include <cstdint>
#include <vector>

namespace hidapi {

// Each with its port; reached by HID when an interface of it is bound to
// usbhid with a hidraw node beneath it, else with the driver of its first
// interface that has one.
std::vector<platform::UsbDevice> udev_usb_devices(uint16_t vendor_id, uint16_t product_id);

} // namespace hidapi
