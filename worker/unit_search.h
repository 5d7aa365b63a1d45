#pragma once

#include "platform/windows_services.h"
#include "worker/search_usb_look.h"
#include "worker/choice_refusal.h"
#include "worker/refusal_notice.h"
#include "worker/unit_choice.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class UnitClaims;
class UnitProbe;

// What usually keeps a listed device from being opened, for the user.
QString device_inaccessible_line();
// What the user is told of a Kest I that another program of ours holds.
QString device_held_line();

// The search of a device thread for its one unit: looks at the bus once a
// second, lets its UnitChoice decide, and opens and holds what it chose. The
// worker and info search through it, so that both find, refuse and follow a
// unit alike.
class UnitSearch
{
public:
    explicit UnitSearch(UnitProbe &probe);
    ~UnitSearch();

    // Before the search starts; the first Kest I unless told otherwise.
    void choose(const DeviceChoice &device_choice);
    // Before the search starts: the claims it opens a unit by, the program's
    // unless told otherwise.
    void share_claims(std::shared_ptr<UnitClaims> unit_claims) { claims = std::move(unit_claims); }

    // A Kest I is listed but may not be opened, or another program holds it:
    // the line for the user, told once until it opens or goes; a refusal
    // once it has lasted (see RefusalNotice).
    std::function<void(const QString &line)> on_inaccessible;
    // The choice cannot be met without guessing; the search has ended.
    std::function<void(const ChoiceRefusal &refusal)> on_refused;
    // No Kest I interface it can use, and USB tells why: each cause once,
    // when it is news. Not for a unit chosen by its path, which USB cannot name.
    std::function<void(const UsbCause &cause)> on_usb_cause;

    // Searches once a second until the chosen Kest I opens, and holds it.
    // Null when the thread is to stop or the choice was refused.
    void *open_device();
    // The unit held now is about to restart, as it was asked to: when the
    // connection ends, the unit stays held while it is off the bus, until it
    // is found again or for about RESTART_HOLD_PASSES looks.
    void expect_restart() { restart_expected = true; }
    // The connection has ended: closes it and lets other workers and
    // programs have its unit, unless it restarts.
    void end_connection();
    // The unit held now has been identified: from now on it is followed.
    void found(const DeviceIdentity &identity);

    // From any thread. True while the chosen unit, once found, has gone and
    // is searched for again: a unit that appears meanwhile may be it.
    bool unit_away() const { return away; }
    // The path the chosen unit was last held at; empty before it was found.
    QString unit_path() const;
    // From any thread: see UnitChoice::others_seen, as of the last look.
    int other_units_seen() const { return others_seen; }
    // From any thread: what USB showed at the last pass; see UsbWatch::last_cause.
    std::optional<UsbCause> usb_cause() const { return usb.last_cause(); }
    // From any thread, when the caller gives up waiting: see RefusalNotice::wait_ends.
    RefusalNotice::AtWaitEnd wait_ends() { return refusals.wait_ends(); }

    // The looks a restarting unit stays held for.
    static constexpr int RESTART_HOLD_PASSES = 60;

private:
    // Opens the first Kest I, holding it without a path; null when none
    // opened (*open_error says why) or another program holds them (*held).
    void *open_first(DWORD *open_error, bool *held);
    // Opens the unit at `path`, claimed already by the look or not; null
    // when it did not open (*open_error says why) or another program holds it (*held).
    void *open_at(const QString &path, bool claimed, DWORD *open_error, bool *held);
    // The claims a look kept, but that of `kept`.
    void give_back(const BusLook &look, const QString &kept);
    void unclaim(const QString &path);
    void held_at(const QString &path);
    // The hold without a path, if any, goes.
    void let_go();
    // A pass that opened nothing; says why to the user when it should.
    void tell_none_opened(DWORD open_error, bool held);
    void tell_usb(const std::vector<UsbCause> &news);

    UnitProbe &probe;
    UnitChoice choice;
    SearchUsbLook usb;
    bool looks_at_usb = true;
    std::shared_ptr<UnitClaims> claims;
    QString held_path;   // of the chosen unit's connection; empty for the first Kest I
    bool holding = false;              // a hold without a path: the first Kest I's, or a restart's
    bool restart_expected = false;
    int passes_restarting = -1;        // since the hold's unit went off the bus to restart; -1: none
    RefusalNotice refusals;
    bool held_told = false;

    std::atomic<bool> away{false};
    std::atomic<int> others_seen{0};
    mutable std::mutex last_path_mutex;
    QString last_path;
};
