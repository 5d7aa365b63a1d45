/*
 * Walks the HID listing once, asks probe_for how far to go with each path, and records one
 * SeenUnit per path whatever happens to it. A path held by another worker or program, per the
 * claims, is not opened. A claim the look takes is given back after its probe unless keep_claims
 * is set. Once the probe is stopping, every later path stays Passed and the look is marked
 * stopped.
 */
#include "worker/bus_look.h"

#include "link/hid_link.h"
#include "worker/unit_claims.h"
#include "worker/unit_probe.h"

std::vector<QString> BusLook::paths() const
{
    std::vector<QString> listed;
    for (const SeenUnit &unit : units)
        listed.push_back(unit.path);
    return listed;
}

namespace {

// A null handle means nothing was opened: Refused when the system refused the open, else Absent.
// Only an Answered query fills the identity, and stopped is set from this query's outcome. Every
// handle opened here is closed before returning.
SeenUnit::State probe_one(UnitProbe &probe, const QString &path, Probe how, std::optional<DeviceIdentity> *identity,
                          bool *stopped)
{
    bool refused = false;
    void *handle = probe.open(path, &refused);
    if (!handle)
        return refused ? SeenUnit::State::Refused : SeenUnit::State::Absent;
    SeenUnit::State state = SeenUnit::State::Opened;
    if (how == Probe::Query) {
        T_BL_FRAME answer{};
        const UnitProbe::QueryOutcome outcome = probe.identify(handle, &answer);
        *stopped = outcome == UnitProbe::QueryOutcome::Stopped;
        state = outcome == UnitProbe::QueryOutcome::Answered ? SeenUnit::State::Answered : SeenUnit::State::Silent;
        if (state == SeenUnit::State::Answered)
            identity->emplace(answer);
    }
    probe.close();
    return state;
}

} // namespace

BusLook look_at_bus(UnitProbe &probe, UnitClaims *claims, const std::function<Probe(const QString &)> &probe_for,
                    bool keep_claims)
{
    BusLook look;
    for (const QString &path : ListHIDDevices()) {
        SeenUnit unit{path, SeenUnit::State::Passed, std::nullopt};
        const Probe how = probe_for(path);
        // Once stopping is seen it stays set, so the rest of the listing is still recorded, each
        // entry as Passed.
        if (!look.stopped && probe.stopping())
            look.stopped = true;
        if (how != Probe::Pass && !look.stopped) {
            // Without claims every path counts as taken, so each is probed.
            const UnitClaims::Take take = claims ? claims->take(path) : UnitClaims::Take::Taken;
            if (take == UnitClaims::Take::HeldByWorker) {
                unit.state = SeenUnit::State::Held;
            } else if (take == UnitClaims::Take::HeldByProgram) {
                unit.state = SeenUnit::State::HeldByProgram;
            } else {
                unit.state = probe_one(probe, path, how, &unit.identity, &look.stopped);
                if (claims && !keep_claims)
                    claims->give_back(path);
            }
        }
        look.units.push_back(std::move(unit));
    }
    return look;
}
