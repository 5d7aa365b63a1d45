#include "worker/qcommusb.h"

#include "link/hid_link.h"
#include "worker/device_identity.h"
#include "worker/device_search.h"

#include <QDebug>

#include <cstring>

namespace {

// What usually keeps a listed device from being opened, on each platform.
#ifdef _WIN32
const char DEVICE_INACCESSIBLE[] = "Velandrix détecté mais inaccessible (utilisé par un autre programme ?)";
#else
const char DEVICE_INACCESSIBLE[] =
    "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir README)";
#endif

} // namespace

void QCommUsb::run()
{
    // Set once the user was told that the device cannot be opened; cleared
    // when it was opened or gone, so each run of refusals is told once.
    bool refusal_told = false;
    while (!stopping()) {
        void *handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
        if (!handle) {
            const DWORD open_error = GetLastError();
            qDebug() << "device NOT FOUND";
            if (!OpenWasRefused(open_error)) {
                refusal_told = false;
            } else if (!refusal_told) {
                emit_log(DEVICE_INACCESSIBLE);
                refusal_told = true;
            }
            pause(SEARCH_PAUSE_MS);
            continue;
        }
        refusal_told = false;
        qDebug() << "device opened";
        hold_device(handle);
        if (stopping()) {
            close_device();
            return;
        }
        update_request = 0;

        const ConnectionEnd end = poll_device(handle);
        close_device();
        if (end == ConnectionEnd::Stopped || !pause(POLL_PAUSE_MS))
            return;
        emit signal_status_change(UI_REFRESH_DISCONNECTED);
        pause(SEARCH_PAUSE_MS);
    }
}

QCommUsb::ConnectionEnd QCommUsb::poll_device(void *handle)
{
    T_BL_FRAME request{};
    T_BL_FRAME answer{};
    request.command = BL_CMD_QUERY_INFO;
    bool identified = false;
    bool offered = false;   // UI_REFRESH_READY went out on this connection

    for (;;) {
        const int result = SendRecv_velandrix(handle, request, &answer, QUERY_TIMEOUT_MS);
        if (stopping())
            return ConnectionEnd::Stopped;
        if (result != BL_OK)
            return ConnectionEnd::Lost;

        if (answer.command == BL_CMD_QUERY_INFO) {
            if (!identified) {
                offered = identify(handle, answer);
                identified = true;
                if (stopping())
                    return ConnectionEnd::Stopped;
            }
            update_trigger(handle, offered);
            if (stopping())
                return ConnectionEnd::Stopped;
        }
        if (!pause(POLL_PAUSE_MS))
            return ConnectionEnd::Stopped;
    }
}

bool QCommUsb::identify(void *handle, T_BL_FRAME &answer)
{
    uint8_t *bytes = frame_bytes(answer);
    const DeviceIdentity identity(answer);

    qDebug() << QString::asprintf("BL V%04X", identity.bootloader_version);
    // As received, before a reported 0xFFFF counts as 0.
    qDebug() << QString::asprintf("SW V%04X", le16(bytes + APPLICATION_VERSION_AT));
    qDebug() << QString::asprintf("TYPE 0x%04X", identity.device_type);
    qDebug() << QString::asprintf("HW V%04X", identity.hardware_version);

    // device_info keeps the normalised version, for the switch to update mode.
    set_le16(bytes + APPLICATION_VERSION_AT, identity.application_version);
    std::memcpy(device_info, bytes + DEVICE_INFO_AT, sizeof device_info);

    if (!identity.is_kest()) {
        emit signal_outcome(UPDATE_OUTCOME_OTHER_DEVICE);
        return false;
    }

    emit signal_log(identity.detection_line());
    return decide_update(handle, identity);
}
