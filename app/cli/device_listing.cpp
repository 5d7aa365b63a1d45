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
        void *handle = open_path(path, &refused);
        if (!handle) {
            if (refused)
                found.push_back({path, std::nullopt});
            continue;
        }
        T_BL_FRAME answer{};
        const QueryOutcome outcome = identify_device(handle, &answer);
        close_device();
        if (outcome == QueryOutcome::Stopped) {
            found.clear();
            return false;
        }
        if (outcome == QueryOutcome::Answered)
            found.push_back({path, DeviceIdentity(answer)});
    }
    return !stopping();
}
