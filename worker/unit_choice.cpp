#include "worker/unit_choice.h"

namespace {

bool is(const SeenUnit &unit, SeenUnit::State state)
{
    return unit.state == state;
}

} // namespace

bool UnitChoice::needs_look() const
{
    return follows || choice.kind == DeviceChoice::Kind::Only || choice.kind == DeviceChoice::Kind::Serial;
}

Probe UnitChoice::probe_for(const QString &path) const
{
    if (follows)
        return present_before.count(path) || other_units.count(path) ? Probe::Pass : Probe::Query;
    switch (choice.kind) {
    case DeviceChoice::Kind::Only:
        return Probe::Open;
    case DeviceChoice::Kind::Serial:
        // Asked once; opened again only to notice that it has gone.
        return other_units.count(path) ? Probe::Open : Probe::Query;
    case DeviceChoice::Kind::First:
    case DeviceChoice::Kind::Path:
        break;
    }
    return Probe::Pass;
}

UnitChoice::Verdict UnitChoice::decide(const BusLook &look)
{
    Verdict verdict;
    if (follows) {
        verdict = decide_followed(look);
    } else if (choice.kind == DeviceChoice::Kind::First) {
        verdict.kind = Verdict::Kind::OpenFirst;
    } else if (choice.kind == DeviceChoice::Kind::Path) {
        verdict.kind = Verdict::Kind::Open;
        verdict.path = choice.path;
    } else {
        verdict = decide_chosen(look);
    }
    if (verdict.kind == Verdict::Kind::Wait) {
        for (const SeenUnit &unit : look.units) {
            verdict.open_refused = verdict.open_refused || is(unit, SeenUnit::State::Refused);
            verdict.held_by_program = verdict.held_by_program || is(unit, SeenUnit::State::HeldByProgram);
        }
    }
    return verdict;
}

UnitChoice::Verdict UnitChoice::decide_chosen(const BusLook &look)
{
    std::vector<QString> candidates;
    if (choice.kind == DeviceChoice::Kind::Only) {
        // A unit that may not be opened still counts: alone, its open is
        // refused again and told.
        for (const SeenUnit &unit : look.units) {
            if (is(unit, SeenUnit::State::Opened) || is(unit, SeenUnit::State::Refused))
                candidates.push_back(unit.path);
        }
        return single(candidates, {ChoiceRefusal::Reason::Several, int(candidates.size()), QString()});
    }
    // A unit unplugged is no longer another; one plugged in at its path is asked anew.
    forget_absent(look);
    for (const SeenUnit &unit : look.units) {
        if (is(unit, SeenUnit::State::Absent) || is(unit, SeenUnit::State::Refused)) {
            other_units.erase(unit.path);   // gone: a unit plugged in there is asked anew
        } else if (is(unit, SeenUnit::State::Answered)) {
            if (unit.identity->serial_text() == choice.serial)
                candidates.push_back(unit.path);
            else
                other_units.insert(unit.path);
        }
    }
    return single(candidates, {ChoiceRefusal::Reason::SeveralWithSerial, int(candidates.size()), choice.serial});
}

UnitChoice::Verdict UnitChoice::decide_followed(const BusLook &look)
{
    forget_absent(look);
    std::vector<QString> by_serial;
    std::vector<QString> appeared;   // no serial to tell them by
    // New units that another worker holds: one of them may be this unit,
    // taken by a worker that could not tell them apart either.
    int appeared_held = 0;
    for (const SeenUnit &unit : look.units) {
        if (is(unit, SeenUnit::State::Held))
            ++appeared_held;
        if (!is(unit, SeenUnit::State::Answered))
            continue;   // not there yet, or not now: asked again on the next look
        const DeviceIdentity &identity = *unit.identity;
        if (followed_serial.isEmpty() || !identity.has_serial()) {
            // Known by its serial, the unit can only reappear without one in update mode.
            if (followed_serial.isEmpty() || identity.in_update_mode()) {
                appeared.push_back(unit.path);
                continue;
            }
        } else if (identity.serial_text() == followed_serial) {
            by_serial.push_back(unit.path);
            continue;
        }
        other_units.insert(unit.path);
    }
    if (!by_serial.empty()) {
        // The unit itself is back: those without a serial are others.
        other_units.insert(appeared.begin(), appeared.end());
        return single(by_serial,
                      {ChoiceRefusal::Reason::SeveralFollowedSerial, int(by_serial.size()), followed_serial});
    }
    const ChoiceRefusal several{ChoiceRefusal::Reason::SeveralAppeared, int(appeared.size()) + appeared_held,
                                QString()};
    if (!appeared.empty() && appeared_held > 0) {
        Verdict verdict;
        verdict.kind = Verdict::Kind::Refuse;
        verdict.refusal = several;
        return verdict;
    }
    return single(appeared, several);
}

UnitChoice::Verdict UnitChoice::single(const std::vector<QString> &candidates, const ChoiceRefusal &several)
{
    Verdict verdict;
    if (candidates.size() > 1) {
        verdict.kind = Verdict::Kind::Refuse;
        verdict.refusal = several;
    } else if (candidates.size() == 1) {
        verdict.kind = Verdict::Kind::Open;
        verdict.path = candidates.front();
    }
    return verdict;
}

void UnitChoice::found(const DeviceIdentity &identity, const QString &path, const std::vector<QString> &listed)
{
    if (choice.kind == DeviceChoice::Kind::First)
        return;
    followed_serial = identity.has_serial() ? identity.serial_text() : QString();
    present_before.clear();
    for (const QString &other : listed) {
        if (other != path)
            present_before.insert(other);
    }
    follows = true;
}

void UnitChoice::forget_absent(const BusLook &look)
{
    const std::vector<QString> listed = look.paths();
    const std::set<QString> present(listed.begin(), listed.end());
    for (std::set<QString> *paths : {&present_before, &other_units}) {
        for (auto it = paths->begin(); it != paths->end();)
            it = present.count(*it) ? std::next(it) : paths->erase(it);
    }
}
