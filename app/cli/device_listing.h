#pragma once

#include "worker/device_identity.h"
#include "worker/device_search.h"

#include <QString>

#include <optional>
#include <vector>

// list's thread: visits every Kest I interface, opens each in turn and asks
// it who it is with the query alone, until at least one is found; then ends.
class DeviceListing : public DeviceSearch
{
    Q_OBJECT

public:
    struct Entry {
        QString path;
        std::optional<DeviceIdentity> identity;   // none: it may not be opened
    };

    ~DeviceListing() override;

    // Once the thread has finished: what the last search found, in
    // enumeration order; empty when it was stopped first.
    const std::vector<Entry> &entries() const { return found; }

protected:
    void run() override;
    // The listing opens every path itself and never searches for one device:
    // a refusal is an entry of its own, and there is no choice to refuse.
    void device_inaccessible(const QString &) override {}
    void choice_refused(const QString &) override {}

private:
    // False when the thread is to stop.
    bool list_once();

    std::vector<Entry> found;
};
