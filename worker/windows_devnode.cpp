#include "worker/windows_devnode.h"

std::optional<UsbUnit> usb_unit_of(const DevnodeRecord &record)
{
    if (record.service.compare(QLatin1String("usbccgp"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    UsbUnit unit;
    unit.location = record.location;
    // The problem code counts only when the DN_HAS_PROBLEM flag is set.
    unit.problem = (record.status & DEVNODE_HAS_PROBLEM) ? static_cast<unsigned>(record.problem) : 0;
    const bool hid_driver = record.service.compare(QLatin1String("HidUsb"), Qt::CaseInsensitive) == 0;
    unit.hid_interface = hid_driver && unit.problem == 0;
    if (!hid_driver)
        unit.driver = record.service;
    return unit;
}
