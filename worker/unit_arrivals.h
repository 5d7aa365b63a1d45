#pragma once

#include "worker/bus_look.h"

#include <QString>

#include <set>
#include <vector>

// The station's rule for new units, one look at the bus at a time; no
// thread, no device. A Kest I is new once it has stood there, unheld, on two
// looks in a row: a unit that a worker is about to find again after its
// restart, or holds between two looks, is not new. A refused open is told
// once it has lasted two looks in a row: a new node may refuse its first
// moments (see RefusalNotice).
class UnitArrivals
{
public:
    struct Arrival {
        QString path;
        DeviceIdentity identity;
    };
    struct News {
        std::vector<Arrival> arrived;
        std::vector<QString> refused;   // once while it stays so: a Kest I that may not be opened
        std::vector<QString> held;      // once while it stays so: another program holds it
    };

    // Paths never to report while they stay on the bus (units done and still plugged in).
    void pass_over(const std::vector<QString> &paths);

    Probe probe_for(const QString &path) const;
    News take(const BusLook &look);

private:
    std::set<QString> passed_over;
    std::set<QString> seen_once;      // unheld Kest I on the last look
    std::set<QString> refused_once;   // refused on the last look, not told yet
    std::set<QString> told_refused;
    std::set<QString> told_held;
    std::set<QString> not_kest;       // answered as another device
};
