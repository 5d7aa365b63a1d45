/*
 * Runs one device thread's search for its unit, one pass at a time. Each pass may look at the bus,
 * which claims the paths it probes. UnitChoice then gives a verdict, and every claim the pass will
 * not use goes back before the unit is opened by path or as the first unit, or the pass just
 * waits. Two holds are kept apart: a path claim in held_path, and a hold without a path in
 * holding, which is the one let_go releases. choose and share_claims must come before open_device,
 * found comes after a unit is identified, and end_connection comes after a connection has ended.
 */
#include "worker/unit_search.h"

#include "link/hid_link.h"
#include "worker/unit_claims.h"
#include "worker/unit_probe.h"

#include <QDebug>

namespace {

// A device that another program holds; on Windows, also one that the
// system refused, which is what usually keeps it from being opened there.
const char DEVICE_HELD[] = "Velandrix détecté mais inaccessible (utilisé par un autre programme ?)";

// What usually keeps a listed device from being opened, on each platform.
#ifdef _WIN32
const char *const DEVICE_INACCESSIBLE = DEVICE_HELD;
#else
// Outside Windows the usual obstacle is access rights, not another program, so this line differs
// from DEVICE_HELD.
const char DEVICE_INACCESSIBLE[] =
    "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir guide-utilisateur.html)";
#endif

} // namespace

QString device_inaccessible_line()
{
    return QString::fromUtf8(DEVICE_INACCESSIBLE);
}

QString device_held_line()
{
    return QString::fromUtf8(DEVICE_HELD);
}

// The claims are the program-wide ones until share_claims replaces them.
UnitSearch::UnitSearch(UnitProbe &probe) : probe(probe), claims(UnitClaims::of_program()) {}

UnitSearch::~UnitSearch()
{
    // Only the hold without a path is released here; path claims go back through unclaim.
    let_go();
}

void UnitSearch::choose(const DeviceChoice &device_choice)
{
    choice = UnitChoice(device_choice);
    // A unit chosen by its path turns off USB causes, since USB cannot name such a unit.
    looks_at_usb = device_choice.kind != DeviceChoice::Kind::Path;
}

void *UnitSearch::open_device()
{
    using Kind = UnitChoice::Verdict::Kind;
    while (!probe.stopping()) {
        BusLook look;
        if (choice.needs_look()) {
            look = look_at_bus(probe, claims.get(), [this](const QString &path) { return choice.probe_for(path); },
                               true);
            if (look.stopped) {
                // On a stop, every claim the look made goes back, because nothing is kept.
                give_back(look, QString());
                break;
            }
        }
        const UnitChoice::Verdict verdict = choice.decide(look);
        others_seen = choice.others_seen();
        // The path about to be opened keeps its claim, so open_at is told it is claimed already
        // (needs_look).
        give_back(look, verdict.kind == Kind::Open ? verdict.path : QString());
        // Until a verdict or an open says otherwise, an absent unit reads as file not found.
        DWORD open_error = ERROR_FILE_NOT_FOUND;
        bool held = false;
        void *handle = nullptr;
        switch (verdict.kind) {
        case Kind::Refuse:
            let_go();
            if (on_refused)
                on_refused(verdict.refusal);
            return nullptr;
        case Kind::OpenFirst:
            handle = open_first(&open_error, &held);
            break;
        case Kind::Open:
            handle = open_at(verdict.path, choice.needs_look(), &open_error, &held);
            break;
        case Kind::Wait:
            // Wait opens nothing, so the verdict's own flags give the error and held state that
            // the user is told.
            open_error = verdict.open_refused ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            held = verdict.held_by_program;
            break;
        }
        if (handle) {
            refusals.opened();
            held_told = false;
            if (looks_at_usb)
                tell_usb(usb.reached());
            qDebug() << "device opened";
            probe.hold(handle);
            // A stop that came during the open ends the new connection at once instead of handing
            // it out.
            if (!probe.stopping())
                return handle;
            end_connection();
            break;
        }
        tell_none_opened(open_error, held);
        if (looks_at_usb)
            tell_usb(held || OpenWasRefused(open_error) ? usb.reached() : usb.not_reached(passes_restarting >= 0));
        // A unit that does not come back from its restart is let go at last.
        if (passes_restarting >= 0 && ++passes_restarting > RESTART_HOLD_PASSES)
            let_go();
        // Once the restart counter passes RESTART_HOLD_PASSES (60), let_go above resets it to -1,
        // so later passes count nothing until the next restart.
        probe.pause(SEARCH_PAUSE_MS);
    }
    // The loop ends only on a stop, which releases the hold without a path.
    let_go();
    return nullptr;
}

void UnitSearch::tell_none_opened(DWORD open_error, bool held)
{
    // held_told makes the held line go out once per run of held passes; any other pass resets it.
    if (held) {
        qDebug() << "device held by another program";
        if (!held_told && on_inaccessible)
            on_inaccessible(device_held_line());
        held_told = true;
        return;
    }
    held_told = false;
    qDebug() << "device NOT FOUND";
    // RefusalNotice decides when a refusal has lasted long enough; the callback tells the user
    // only then.
    refusals.searched(OpenWasRefused(open_error), [this] {
        if (on_inaccessible)
            on_inaccessible(device_inaccessible_line());
    });
}

void UnitSearch::tell_usb(const std::vector<UsbCause> &news)
{
    // Each cause is logged and passed to the front end in the order the look reported it.
    for (const UsbCause &cause : news) {
        qDebug() << "USB look:" << usb_cause_name(cause.kind) << cause.location << cause.driver << cause.problem;
        if (on_usb_cause)
            on_usb_cause(cause);
    }
}

void *UnitSearch::open_first(DWORD *open_error, bool *held)
{
    // The hold without a path is taken once and kept across passes while holding is true.
    if (!holding) {
        if (!claims->hold()) {
            // Nothing to tell when no Kest I is there at all.
            *held = !ListHIDDevices().empty();
            return nullptr;
        }
        holding = true;
    }
    void *handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
    if (!handle) {
        *open_error = GetLastError();
        // During a restart the hold outlives a failed open while the unit is off the bus;
        // otherwise it goes, so that others may try.
        if (passes_restarting < 0)
            let_go();
        return nullptr;
    }
    // The hold is the connection's now.
    passes_restarting = -1;
    return handle;
}

void *UnitSearch::open_at(const QString &path, bool claimed, DWORD *open_error, bool *held)
{
    // A path the look claimed is not taken twice; otherwise only Taken lets the open go on.
    if (!claimed) {
        const UnitClaims::Take take = claims->take(path);
        *held = take == UnitClaims::Take::HeldByProgram;
        if (take != UnitClaims::Take::Taken)
            return nullptr;
    }
    // A unit the look found was closed again meanwhile; it may have gone since.
    void *handle = OpenHIDDevicePath(path, KEST_VENDOR_ID, KEST_PRODUCT_ID);
    if (!handle) {
        *open_error = GetLastError();
        // On a failed open the claim goes back, so the path is free to others.
        unclaim(path);
        return nullptr;
    }
    *open_error = ERROR_SUCCESS;
    held_at(path);
    return handle;
}

void UnitSearch::give_back(const BusLook &look, const QString &kept)
{
    for (const SeenUnit &unit : look.units) {
        // Units that were Passed, Held or HeldByProgram were never claimed by this look, so there
        // is nothing to give back for them.
        const bool claimed = unit.state != SeenUnit::State::Passed && unit.state != SeenUnit::State::Held &&
                             unit.state != SeenUnit::State::HeldByProgram;
        if (claimed && unit.path != kept)
            unclaim(unit.path);
    }
}

void UnitSearch::end_connection()
{
    // The flag serves one connection only and is cleared here.
    const bool restarts = restart_expected;
    restart_expected = false;
    // Held without a path before its own goes, so that no other program
    // finds it free in between.
    if (restarts && !holding)
        holding = claims->hold();
    // The counter starts at 0, and open_device adds one for each pass that opens nothing.
    if (restarts && holding)
        passes_restarting = 0;
    else
        let_go();
    if (!held_path.isEmpty())
        unclaim(held_path);
    held_path.clear();
    // The unit counts as away while the choice follows a unit it found.
    away = choice.following();
    // Last, under the device lock, which the stopping thread takes too.
    probe.close();
}

void UnitSearch::found(const DeviceIdentity &identity)
{
    usb.identified();
    // The current HID list lets the choice follow the unit once it is identified.
    choice.found(identity, held_path, ListHIDDevices());
}

void UnitSearch::held_at(const QString &path)
{
    // The path's claim holds the unit now.
    let_go();
    held_path = path;
    away = false;
    // last_path is guarded because unit_path reads it from other threads, while held_path stays on
    // the search thread.
    std::lock_guard<std::mutex> lock(last_path_mutex);
    last_path = path;
}

QString UnitSearch::unit_path() const
{
    std::lock_guard<std::mutex> lock(last_path_mutex);
    return last_path;
}

void UnitSearch::unclaim(const QString &path)
{
    claims->give_back(path);
}

void UnitSearch::let_go()
{
    // Releasing twice does nothing, and -1 marks that no restart is under way.
    if (holding)
        claims->let_go();
    holding = false;
    passes_restarting = -1;
}
