#include "worker/device_search.h"

#include <QDebug>

namespace {

// What usually keeps a listed device from being opened, on each platform.
#ifdef _WIN32
const char DEVICE_INACCESSIBLE[] = "Velandrix détecté mais inaccessible (utilisé par un autre programme ?)";
#else
const char DEVICE_INACCESSIBLE[] =
    "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir README)";
#endif

} // namespace

QString device_inaccessible_line()
{
    return QString::fromUtf8(DEVICE_INACCESSIBLE);
}

void *DeviceSearch::open_device()
{
    while (!stopping()) {
        void *handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
        if (handle) {
            refusal_told = false;
            qDebug() << "device opened";
            hold_device(handle);
            if (!stopping())
                return handle;
            close_device();
            return nullptr;
        }
        const DWORD open_error = GetLastError();
        qDebug() << "device NOT FOUND";
        if (!OpenWasRefused(open_error)) {
            refusal_told = false;
        } else if (!refusal_told) {
            device_inaccessible(device_inaccessible_line());
            refusal_told = true;
        }
        pause(SEARCH_PAUSE_MS);
    }
    return nullptr;
}

DeviceSearch::QueryOutcome DeviceSearch::query_device(void *handle, T_BL_FRAME *answer)
{
    T_BL_FRAME request{};
    request.command = BL_CMD_QUERY_INFO;
    const int result = SendRecv_velandrix(handle, request, answer, QUERY_TIMEOUT_MS);
    if (stopping())
        return QueryOutcome::Stopped;
    if (result != BL_OK)
        return QueryOutcome::Lost;
    return answer->command == BL_CMD_QUERY_INFO ? QueryOutcome::Answered : QueryOutcome::Ignored;
}

DeviceSearch::QueryOutcome DeviceSearch::identify_device(void *handle, T_BL_FRAME *answer)
{
    QueryOutcome outcome;
    do {
        outcome = query_device(handle, answer);
    } while (outcome == QueryOutcome::Ignored && pause(POLL_PAUSE_MS));
    return outcome == QueryOutcome::Ignored ? QueryOutcome::Stopped : outcome;
}

void *DeviceSearch::open_path(const QString &path, bool *refused)
{
    void *handle = OpenHIDDevicePath(path, KEST_VENDOR_ID, KEST_PRODUCT_ID);
    *refused = !handle && OpenWasRefused(GetLastError());
    if (handle)
        hold_device(handle);
    return handle;
}
