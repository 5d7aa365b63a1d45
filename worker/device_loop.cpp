#include "worker/qcommusb.h"

#include "link/hid_link.h"
#include "worker/device_identity.h"

#include <QDebug>

#include <cstring>

void QCommUsb::run()
{
    // A confirmation left over from an earlier connection is cleared before this one is polled.
    while (void *handle = search.open_device()) {
        update_request = 0;
        const ConnectionEnd end = poll_device(handle);
        search.end_connection();
        // A lost device gets a poll pause before the window hears of the disconnection; a stop
        // during that pause ends the thread.
        if (end == ConnectionEnd::Stopped || !pause(POLL_PAUSE_MS))
            return;
        emit signal_status_change(UI_REFRESH_DISCONNECTED);
        pause(SEARCH_PAUSE_MS);
    }
}

QCommUsb::ConnectionEnd QCommUsb::poll_device(void *handle)
{
    T_BL_FRAME answer{};
    bool identified = false;
    bool offered = false;   // UI_REFRESH_READY went out on this connection

    for (;;) {
        switch (probe.query(handle, &answer)) {
        case UnitProbe::QueryOutcome::Stopped:
            return ConnectionEnd::Stopped;
        case UnitProbe::QueryOutcome::Lost:
            return ConnectionEnd::Lost;
        case UnitProbe::QueryOutcome::Ignored:
            break;
        case UnitProbe::QueryOutcome::Answered:
            // Only the first answered query of a connection is identified; offered keeps its
            // decision for every later answer.
            if (!identified) {
                offered = identify(handle, answer);
                identified = true;
                if (stopping())
                    return ConnectionEnd::Stopped;
            }
            update_trigger(handle, offered);
            if (stopping())
                return ConnectionEnd::Stopped;
            break;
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

    search.found(identity);
    emit signal_log(identity.detection_line());
    return decide_update(handle, identity);
}
