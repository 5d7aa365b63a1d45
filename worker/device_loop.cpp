#include "worker/qcommusb.h"

#include "link/hid_link.h"
#include "worker/device_identity.h"
#include "worker/device_search.h"

#include <QDebug>

#include <cstring>

void QCommUsb::run()
{
    while (!stopping()) {
        void *handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
        if (!handle) {
            qDebug() << "device NOT FOUND";
            pause(SEARCH_PAUSE_MS);
            continue;
        }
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

    // The answer itself carries the normalised version, for the decision and device_info.
    set_le16(bytes + APPLICATION_VERSION_AT, identity.application_version);
    std::memcpy(device_info, bytes + DEVICE_INFO_AT, sizeof device_info);

    if (!identity.is_kest()) {
        emit signal_outcome(UPDATE_OUTCOME_OTHER_DEVICE);
        return false;
    }

    emit signal_log(identity.detection_line());
    return decide_update(handle, answer);
}
