/*
 * Lists USB devices with a given vendor and product id through libudev, and describes each by its
 * sysfs name and its interfaces' drivers. for_each_device wraps one udev enumeration, optionally
 * narrowed by DEVTYPE, parent and extra matches, and hands each device to a callback. described
 * nests it twice, to find whether each USB interface has a hidraw node below it. A device has a
 * HID interface when one of its interfaces is bound to usbhid and has such a node. Otherwise
 * driver names the first driver of any other interface.
 */
#include "hidapi/udev_usb_devices.h"

#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace hidapi {
namespace {

// Calls `each` with every device of `subsystem` that matches, below `parent` when given.
void for_each_device(udev *context, const char *subsystem, const char *devtype, udev_device *parent,
                     const std::function<void(udev_device *)> &each,
                     const std::function<void(udev_enumerate *)> &narrow = {})
{
    udev_enumerate *found = udev_enumerate_new(context);
    // A failed enumeration simply calls `each` for nothing.
    if (!found)
        return;
    udev_enumerate_add_match_subsystem(found, subsystem);
    if (devtype)
        udev_enumerate_add_match_property(found, "DEVTYPE", devtype);
    if (parent)
        udev_enumerate_add_match_parent(found, parent);
    if (narrow)
        narrow(found);
    udev_enumerate_scan_devices(found);
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(found))
    {
        if (udev_device *device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry))) {
            // The device is unreferenced right after the callback, so a callback must not keep the
            // pointer.
            each(device);
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(found);
}

platform::UsbDevice described(udev *context, udev_device *usb)
{
    platform::UsbDevice device;
    device.location = udev_device_get_sysname(usb);
    for_each_device(context, "usb", "usb_interface", usb, [&](udev_device *interface) {
        const char *driver = udev_device_get_driver(interface);
        bool node = false;
        // Any hidraw device below the interface counts as its node.
        for_each_device(context, "hidraw", nullptr, interface, [&node](udev_device *) { node = true; });
        if (driver && std::strcmp(driver, "usbhid") == 0 && node)
            device.hid_interface = true;
        else if (driver && device.driver.empty())
            device.driver = driver;
    });
    if (device.hid_interface)
        device.driver.clear();
    return device;
}

} // namespace

std::vector<platform::UsbDevice> udev_usb_devices(uint16_t vendor_id, uint16_t product_id)
{
    std::vector<platform::UsbDevice> devices;
    udev *context = udev_new();
    // A failed udev_new gives an empty list, the same as when no device matches.
    if (!context)
        return devices;
    char vendor[8];
    char product[8];
    // Written as four lower-case hex digits, as the string compare against sysfs needs. Example:
    // 0x04D8 becomes "04d8".
    std::snprintf(vendor, sizeof vendor, "%04x", vendor_id);
    std::snprintf(product, sizeof product, "%04x", product_id);
    for_each_device(
        context, "usb", "usb_device", nullptr, [&](udev_device *usb) { devices.push_back(described(context, usb)); },
        [&](udev_enumerate *found) {
            udev_enumerate_add_match_sysattr(found, "idVendor", vendor);
            udev_enumerate_add_match_sysattr(found, "idProduct", product);
        });
    udev_unref(context);
    return devices;
}

} // namespace hidapi
