#include "app/cli/device_query.h"

#include "worker/device_search.h"

#include <QDebug>

DeviceQuery::~DeviceQuery()
{
    stop();
}

void DeviceQuery::run()
{
    while (!stopping()) {
        void *handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
        if (!handle) {
            qDebug() << "device NOT FOUND";
            pause(SEARCH_PAUSE_MS);
            continue;
        }
        hold_device(handle);
        found = query(handle);
        close_device();
        if (found)
            return;
        pause(SEARCH_PAUSE_MS);
    }
}

std::optional<DeviceIdentity> DeviceQuery::query(void *handle)
{
    T_BL_FRAME request{};
    request.command = BL_CMD_QUERY_INFO;
    do {
        T_BL_FRAME answer{};
        if (SendRecv_velandrix(handle, request, &answer, QUERY_TIMEOUT_MS) != BL_OK || stopping())
            return std::nullopt;
        if (answer.command == BL_CMD_QUERY_INFO)
            return DeviceIdentity(answer);
    } while (pause(POLL_PAUSE_MS));
    return std::nullopt;
}
