#pragma once

#include <QString>

// Which Kest I a search takes when several may be plugged in.
struct DeviceChoice {
    enum class Kind {
        First,    // the first that opens, in enumeration order (the window)
        Only,     // the one Kest I; several are refused, never one by chance
        Path,     // the interface with this path; no other is opened
        Serial,   // the one whose query answer carries this serial
    };

    Kind kind = Kind::First;
    QString path;     // Path
    QString serial;   // Serial: 16 upper-case hexadecimal digits
};
