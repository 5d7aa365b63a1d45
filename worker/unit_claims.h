#pragma once

#include <QString>

#include <mutex>
#include <set>

// The interfaces that the workers of one process hold, when several update
// units side by side: a worker opens only a path it has claimed, so that its
// search never sends a query into another worker's update.
class UnitClaims
{
public:
    // False when another worker holds the path.
    bool take(const QString &path);
    void give_back(const QString &path);

private:
    std::mutex mutex;
    std::set<QString> held;
};
