#pragma once

#include "link/hid_link.h"
#include "worker/device_choice.h"
#include "worker/device_thread.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

// How the Kest I is looked for, and the rhythm in which it is asked who it is.
constexpr word KEST_VENDOR_ID = 0x04D8;
constexpr word KEST_PRODUCT_ID = 0x003C;

constexpr DWORD QUERY_TIMEOUT_MS = 1000;
constexpr DWORD POLL_PAUSE_MS = 100;
constexpr DWORD SEARCH_PAUSE_MS = 1000;

// What usually keeps a listed device from being opened, for the user.
QString device_inaccessible_line();

// A device thread that finds the Kest I and asks it who it is. The worker
// and the command line's info both search through it, so that both find,
// refuse and identify a device alike.
class UnitClaims;
struct DeviceIdentity;

class DeviceSearch : public DeviceThread
{
public:
    using DeviceThread::DeviceThread;
    ~DeviceSearch() override;

    // Before the thread starts; the first Kest I unless told otherwise.
    void choose(const DeviceChoice &device_choice) { choice = device_choice; }
    // Before the thread starts, for workers that update units side by side:
    // the search opens only the paths it could claim.
    void share_claims(std::shared_ptr<UnitClaims> unit_claims) { claims = std::move(unit_claims); }

    // From any thread. True while the chosen unit, once found, has gone and
    // is searched for again: a unit that appears meanwhile may be it.
    bool unit_away() const { return away; }
    // The path the chosen unit was last held at; empty before it was found.
    QString unit_path() const;

protected:
    enum class QueryOutcome {
        Answered,   // *answer holds a query answer
        Ignored,    // an answer of another kind; the connection goes on
        Lost,       // no answer: the connection has ended
        Stopped,
    };

    // Searches once a second until a Kest I opens, and holds it. Null when
    // the thread is to stop. A device that is listed but may not be opened
    // is told once (device_inaccessible) until it opens or goes.
    void *open_device();
    // The search's connection has ended: closes it and lets other workers
    // have its path.
    void end_connection();
    // The chosen unit has been identified on this connection. From now on
    // it is followed, across its restarts, by its serial, or, when it has
    // none, as the one Kest I that appeared after it left; the units
    // present now are never asked anything. The window's search takes the
    // first Kest I each time and follows nothing.
    void follow_unit(const DeviceIdentity &identity);

    // Sends the query once.
    QueryOutcome query_device(void *handle, T_BL_FRAME *answer);
    // Sends the query until an answer of the query comes (Answered), the
    // device is lost or the thread is to stop.
    QueryOutcome identify_device(void *handle, T_BL_FRAME *answer);

    // Asks the unit at `path` who it is, with the query alone, and closes it
    // again; Lost when another worker holds it, it did not open (*refused
    // then tells whether the system refused it) or it did not answer.
    QueryOutcome query_unheld(const QString &path, bool *refused, T_BL_FRAME *answer);

    // Opens one interface of ListHIDDevices and holds it, without telling
    // anyone of a refusal. Null when it did not open; *refused then tells
    // whether the system refused it (a Kest I that is there).
    void *open_path(const QString &path, bool *refused);

    // Drops the paths that are no longer on the bus.
    static void keep_present(std::set<QString> &paths, const std::vector<QString> &listed);

    // The line for the user about a device that may not be opened.
    virtual void device_inaccessible(const QString &line) = 0;
    // The choice cannot be met without guessing (several Kest I and no
    // choice, or several with the chosen serial); the search has ended.
    virtual void choice_refused(const QString &line) = 0;

private:
    // One pass of the search for the chosen device; null when none was
    // opened (*open_error says why) or the choice was refused (*refusal).
    void *open_chosen(DWORD *open_error, QString *refusal);
    // The paths of the Kest I that open now, the chosen serial's alone for a
    // choice by serial; each candidate is opened and closed again.
    std::vector<QString> candidates(DWORD *open_error);
    // Whether the unit behind the open handle answers with the chosen serial.
    bool carries_chosen_serial(const QString &path, void *handle);
    // One pass of the search for the unit that follow_unit named.
    void *open_followed(DWORD *open_error, QString *refusal);
    // Opens the one path left of `found` (claimed, as every path there);
    // several are refused with `several_refusal`, and their claims given back.
    void *open_single(const std::vector<QString> &found, const QString &several_refusal, DWORD *open_error,
                      QString *refusal);
    // Paths that have gone are forgotten: a unit plugged in there is new.
    void forget_absent(const std::vector<QString> &listed);

    bool claim(const QString &path);
    void unclaim(const QString &path);
    void held_at(const QString &path);

    DeviceChoice choice;
    std::shared_ptr<UnitClaims> claims;
    QString held_path;   // of the chosen unit's connection; empty for the window's search
    // Units that answered with another serial, asked nothing more while they stay.
    std::set<QString> other_units;
    bool refusal_told = false;

    std::atomic<bool> away{false};
    mutable std::mutex last_path_mutex;
    QString last_path;

    bool following = false;
    QString followed_serial;              // empty: the unit has shown none
    std::set<QString> present_before;     // the other interfaces when it was identified
};
