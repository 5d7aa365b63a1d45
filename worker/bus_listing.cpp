/*
 * Repeats a look at the bus, querying every unit that no worker of this program holds, until a
 * look finds at least one unit or USB cause, or the thread is told to stop. Each look clears the
 * previous results first, so the accessors show only the last look, and nothing after a stop.
 */
#include "worker/bus_listing.h"

#include "worker/unit_claims.h"
#include "worker/usb_look.h"

BusListing::~BusListing()
{
    stop();
}

void BusListing::run()
{
    while (list_once() && found.empty() && found_on_usb.empty()) {
        if (!probe.pause(SEARCH_PAUSE_MS))
            return;
    }
}

bool BusListing::list_once()
{
    found.clear();
    found_on_usb.clear();
    const BusLook look =
        look_at_bus(probe, UnitClaims::of_program().get(), [](const QString &) { return Probe::Query; });
    if (look.stopped)
        return false;
    for (const SeenUnit &unit : look.units) {
        if (unit.state == SeenUnit::State::Answered || unit.state == SeenUnit::State::Refused ||
            unit.state == SeenUnit::State::HeldByProgram)
            found.push_back(unit);
    }
    for (const UsbUnit &unit : look_at_usb()) {
        if (const std::optional<UsbCause> cause = cause_of(unit))
            found_on_usb.push_back(*cause);
    }
    return true;
}
