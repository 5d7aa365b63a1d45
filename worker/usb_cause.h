#pragma once

#include "worker/usb_look.h"

#include <QMetaType>
#include <QString>

#include <optional>

// What keeps the updater from a Kest I, as the look at USB tells it; each
// front end words it (usb_cause_line for the log pane's line).
struct UsbCause {
    enum class Kind {
        NoHidInterface,   // on USB, but no HID interface: another driver, or none
        Stopped,          // the system stopped it with a problem code
        Disabled,         // the user disabled it
        NotOnUsb,         // nothing with the Kest I's ids on USB
        Unsteady,         // it keeps leaving the bus and coming back, never identified
    };

    Kind kind = Kind::NotOnUsb;
    QString location;     // the unit's; empty for NotOnUsb and Unsteady
    QString driver;       // NoHidInterface: bound in HID's place; empty: none
    unsigned problem = 0; // Stopped, Disabled

    bool operator==(const UsbCause &other) const
    {
        return kind == other.kind && location == other.location && driver == other.driver &&
               problem == other.problem;
    }
    bool operator!=(const UsbCause &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(UsbCause)

// None when HID reaches the unit.
std::optional<UsbCause> cause_of(const UsbUnit &unit);

// The cause's name where a script or a log reads it: no-hid-interface,
// stopped, disabled, not-on-usb, unsteady.
QString usb_cause_name(UsbCause::Kind kind);
