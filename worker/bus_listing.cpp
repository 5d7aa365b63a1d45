#include "worker/bus_listing.h"

#include "worker/unit_claims.h"

BusListing::~BusListing()
{
    stop();
}

void BusListing::run()
{
    while (list_once() && found.empty()) {
        if (!probe.pause(SEARCH_PAUSE_MS))
            return;
    }
}

bool BusListing::list_once()
{
    found.clear();
    const BusLook look =
        look_at_bus(probe, UnitClaims::of_program().get(), [](const QString &) { return Probe::Query; });
    if (look.stopped)
        return false;
    for (const SeenUnit &unit : look.units) {
        if (unit.state == SeenUnit::State::Answered || unit.state == SeenUnit::State::Refused ||
            unit.state == SeenUnit::State::HeldByProgram)
            found.push_back(unit);
    }
    return true;
}
