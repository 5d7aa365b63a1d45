/*
 * Runs on list's thread. Each pass enumerates the HID paths and queries each one without keeping
 * it open, recording a refused open or an answer as an entry. Passes repeat after a pause until
 * something is found, or until a stop empties the list.
 */
#include "app/cli/device_listing.h"

#include "link/hid_link.h"

DeviceListing::~DeviceListing()
{
    stop();
}

void DeviceListing::run()
{
    while (list_once() && found.empty()) {
        if (!pause(SEARCH_PAUSE_MS))
            return;
    }
}

bool DeviceListing::list_once()
{
    found.clear();
    for (const QString &path : ListHIDDevices()) {
        bool refused = false;
        T_BL_FRAME answer{};
        const QueryOutcome outcome = query_unheld(path, &refused, &answer);
        // A path that refused to open is still an entry, with no identity, so that list can show
        // it.
        if (refused)
            found.push_back({path, std::nullopt});
        // A stop during a query discards the partial pass, so entries() is empty after a stopped
        // search.
        if (outcome == QueryOutcome::Stopped) {
            found.clear();
            return false;
        }
        if (outcome == QueryOutcome::Answered)
            found.push_back({path, DeviceIdentity(answer)});
    }
    return !stopping();
}
