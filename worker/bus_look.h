#pragma once

#include "worker/device_identity.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class UnitClaims;
class UnitProbe;

// What one look at the bus found at one Kest I interface.
struct SeenUnit {
    enum class State {
        Passed,          // listed; the look was told not to open it
        Held,            // another worker of this program holds it
        HeldByProgram,   // another program holds the Kest I of the host; not opened
        Absent,          // it did not open: gone, or another device
        Refused,         // the system refused its open (rights, another program)
        Opened,          // it opened and was closed again, asked nothing
        Silent,          // it opened but gave no query answer
        Answered,        // identity holds its query answer
    };

    QString path;
    State state = State::Passed;
    std::optional<DeviceIdentity> identity;
};

// Each listed interface, in enumeration order; stopped when the thread was
// told to stop before the look ended (what it found is then incomplete).
struct BusLook {
    std::vector<SeenUnit> units;
    bool stopped = false;

    std::vector<QString> paths() const;
};

// How far a look goes at one interface.
enum class Probe { Pass, Open, Query };

// Lists the Kest I interfaces and, for each, does what `probe_for` says: a
// path that another worker or another program holds (claims, when given)
// is not opened. Each
// unit opened is closed again. With keep_claims the claims the look took
// stay taken, and the caller gives them back; else each goes as its probe ends.
BusLook look_at_bus(UnitProbe &probe, UnitClaims *claims, const std::function<Probe(const QString &)> &probe_for,
                    bool keep_claims = false);
