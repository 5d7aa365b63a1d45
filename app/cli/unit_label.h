#pragma once

#include <QString>

struct DeviceIdentity;

// How one unit among several is named on every line and object of a run:
// fixed for the whole run, its serial when it shows one, else the path at
// which it was first found. The text and the JSON output both go by it.
struct UnitLabel {
    // A unit found at `path`; identity null for one that may not be opened.
    static UnitLabel of(const QString &path, const DeviceIdentity *identity);
    // The serial as the unit reported it (all 0x00 or all 0xFF for none).
    static UnitLabel of(const QString &path, const QString &serial, bool shows_serial);

    QString unit;
    QString serial;   // as its query answer carries it; empty when it may not be opened
    bool shows_serial = false;
};
