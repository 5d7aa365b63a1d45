/*
 * Turns one unit seen on USB into what keeps HID from it, checking disabled first, then another
 * driver, then a stopped problem code, then a missing HID interface. It also names each cause kind
 * for logs and scripts.
 */
#include "worker/usb_cause.h"

std::optional<UsbCause> cause_of(const UsbUnit &unit)
{
    using Kind = UsbCause::Kind;
    // A HID interface with no problem code means nothing stands in the way.
    if (unit.hid_interface && unit.problem == 0)
        return std::nullopt;
    // A disabled unit is reported as disabled even when another driver is bound to it.
    if (unit.problem == USB_PROBLEM_DISABLED)
        return UsbCause{Kind::Disabled, unit.location, QString(), unit.problem};
    // Another driver took it: that, not the problem it may have under it, is what to undo.
    if (!unit.driver.isEmpty())
        return UsbCause{Kind::NoHidInterface, unit.location, unit.driver, 0};
    if (unit.problem != 0)
        return UsbCause{Kind::Stopped, unit.location, QString(), unit.problem};
    return UsbCause{Kind::NoHidInterface, unit.location, QString(), 0};
}

QString usb_cause_name(UsbCause::Kind kind)
{
    switch (kind) {
    case UsbCause::Kind::NoHidInterface:
        return QStringLiteral("no-hid-interface");
    case UsbCause::Kind::Stopped:
        return QStringLiteral("stopped");
    case UsbCause::Kind::Disabled:
        return QStringLiteral("disabled");
    case UsbCause::Kind::NotOnUsb:
        // NotOnUsb falls through to the final return.
        break;
    case UsbCause::Kind::Unsteady:
        return QStringLiteral("unsteady");
    }
    return QStringLiteral("not-on-usb");
}
