/*
 * Turns each look at the bus into news by comparing it with the previous look; the sets kept
 * between looks also decide, through probe_for, which paths are queried.
 */
#include "worker/unit_arrivals.h"

void UnitArrivals::pass_over(const std::vector<QString> &paths)
{
    passed_over.insert(paths.begin(), paths.end());
}

Probe UnitArrivals::probe_for(const QString &path) const
{
    // A path that is passed over, already told refused or known as another device is not queried
    // while it stays listed.
    return passed_over.count(path) || told_refused.count(path) || not_kest.count(path) ? Probe::Pass : Probe::Query;
}

UnitArrivals::News UnitArrivals::take(const BusLook &look)
{
    const std::vector<QString> listed = look.paths();
    const std::set<QString> present(listed.begin(), listed.end());
    // Paths gone from the bus are dropped, so a unit plugged in later at the same path is judged
    // anew.
    for (std::set<QString> *paths : {&passed_over, &told_refused, &not_kest}) {
        for (auto it = paths->begin(); it != paths->end();)
            it = present.count(*it) ? std::next(it) : paths->erase(it);
    }
    News news;
    std::set<QString> seen_now;
    std::set<QString> held_now;
    std::set<QString> refused_now;
    for (const SeenUnit &unit : look.units) {
        if (unit.state == SeenUnit::State::HeldByProgram) {
            held_now.insert(unit.path);
            if (!told_held.count(unit.path))
                news.held.push_back(unit.path);
        }
        if (unit.state == SeenUnit::State::Refused) {
            refused_now.insert(unit.path);
            // The first refused look only fills refused_once; the second refused look in a row
            // reports it.
            if (refused_once.count(unit.path)) {
                told_refused.insert(unit.path);
                news.refused.push_back(unit.path);
            }
        }
        if (unit.state != SeenUnit::State::Answered)
            continue;
        if (!unit.identity->is_kest()) {
            not_kest.insert(unit.path);
            continue;
        }
        seen_now.insert(unit.path);
        // Reported only when the previous look also saw it answer as this device.
        if (seen_once.count(unit.path))
            news.arrived.push_back({unit.path, *unit.identity});
    }
    seen_once = seen_now;
    refused_once = refused_now;
    told_held = held_now;
    return news;
}
