#pragma once

#include "worker/device_search.h"

#include <QString>

#include <map>
#include <mutex>
#include <set>
#include <vector>

// The station's thread: looks at the bus once a second for Kest I that no
// worker holds and asks each its identity with the query alone. A unit is
// reported once it has stood there, unheld, on two looks in a row: a unit
// that a worker is about to find again after its restart is not new.
class ArrivalWatch : public DeviceSearch
{
    Q_OBJECT

public:
    ~ArrivalWatch() override;

    // From any thread: paths never to report while they stay on the bus
    // (units done and still plugged in).
    void pass_over(const std::vector<QString> &paths);

signals:
    // serial: empty when the unit shows none.
    void arrived(QString path, QString serial);
    // Once while it stays: a Kest I that may not be opened.
    void refused(QString path);

protected:
    void run() override;
    void device_inaccessible(const QString &) override {}
    void choice_refused(const QString &) override {}

private:
    void look_once();

    std::mutex passed_over_mutex;
    std::set<QString> passed_over;
    std::set<QString> seen_once;      // unheld Kest I on the last look
    std::set<QString> told_refused;
    std::set<QString> not_kest;       // answered as another device
};
