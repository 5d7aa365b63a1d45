#pragma once

#include "worker/bus_look.h"
#include "worker/choice_refusal.h"
#include "worker/device_choice.h"

#include <QString>

#include <set>
#include <vector>

// Which Kest I a search opens, decided from one look at the bus at a time;
// no thread, no device. Until the chosen unit is found: the first, the only
// one, the one at a path or the one with a serial. Once found, it is
// followed across its restarts by its serial, or, when it shows none, as the
// one Kest I that appeared after it left; the units present then are never
// asked anything. Units that another worker holds are never opened.
class UnitChoice
{
public:
    struct Verdict {
        enum class Kind {
            OpenFirst,   // the first Kest I that opens, without a look
            Open,        // the unit at `path`
            Refuse,      // the search ends: `refusal` says why
            Wait,        // none yet; look again later
        };

        Kind kind = Kind::Wait;
        QString path;
        ChoiceRefusal refusal;
        // Wait: a Kest I that is there was refused its open.
        bool open_refused = false;
        // Wait: another program holds the Kest I that are there.
        bool held_by_program = false;
    };

    explicit UnitChoice(const DeviceChoice &choice = DeviceChoice()) : choice(choice) {}

    // Whether a look is needed at all, and how far it goes at `path`.
    bool needs_look() const;
    Probe probe_for(const QString &path) const;
    // What to do after `look`; remembers the units it learnt to pass over.
    Verdict decide(const BusLook &look);

    // The chosen unit answered at `path`, with `listed` on the bus: from now
    // on it is followed (never for the first Kest I, which is taken anew each time).
    void found(const DeviceIdentity &identity, const QString &path, const std::vector<QString> &listed);
    bool following() const { return follows; }
    // Before it is found by its serial: how many other Kest I answered with another one.
    int others_seen() const { return static_cast<int>(other_units.size()); }

private:
    Verdict decide_chosen(const BusLook &look);
    Verdict decide_followed(const BusLook &look);
    static Verdict single(const std::vector<QString> &candidates, const ChoiceRefusal &several);
    void forget_absent(const BusLook &look);

    DeviceChoice choice;
    // Units that answered as another, asked nothing more while they stay.
    std::set<QString> other_units;
    bool follows = false;
    QString followed_serial;            // empty: the unit has shown none
    std::set<QString> present_before;   // the other interfaces when it was found
};
