#include "worker/qcommusb.h"

#include "firmware/firmware_image.h"
#include "link/hid_link.h"
#include "platform/standin_permission.h"
#include "worker/device_identity.h"
#include "worker/update_invitation.h"

#include <QDebug>

namespace {

constexpr uint16_t SUPPORTED_BOOTLOADER_VERSION = 0x0103;
// Recent application firmwares have a serial number worth showing.
constexpr uint16_t SERIAL_NUMBER_THRESHOLD = 0x0103;
// Above this version a running device switches on request; at or below it
// only a probe can tell whether the bootloader runs.
constexpr uint16_t ENTER_BOOTLOADER_THRESHOLD = 0x0102;

constexpr uint32_t PROBE_ADDRESS = 0x2000;
constexpr uint8_t PROBE_LENGTH = 32;
constexpr DWORD ACTIVATION_TIMEOUT_MS = 1000;

} // namespace

bool QCommUsb::decide_update(void *handle, const DeviceIdentity &identity)
{
    const uint16_t bootloader_version = identity.bootloader_version;
    if (bootloader_version != SUPPORTED_BOOTLOADER_VERSION) {
        emit signal_log(QString::fromUtf8("Le microgiciel de mise à jour V%1 n'est pas supporté")
                            .arg(version_text(bootloader_version)));
        emit signal_outcome(UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED);
        return false;
    }

    const uint16_t version = identity.version_proper();
    if (!identity.in_update_mode() && version > SERIAL_NUMBER_THRESHOLD)
        emit signal_log(QString::fromUtf8("Numéro de série : ") + identity.serial_text());

    if (firmware_version <= version) {
        emit_log("Votre Velandrix est à jour");
        emit signal_outcome(firmware_version == version ? UPDATE_OUTCOME_UP_TO_DATE : UPDATE_OUTCOME_NEWER);
        return false;
    }
    if (standin_refused(handle)) {
        emit signal_outcome(UPDATE_OUTCOME_STANDIN_REFUSED);
        return false;
    }
    if (activate_update_mode(handle) == 0)
        return false;

    // The window clears its pane on READY, so the invitation stands alone.
    // The offer goes out before the invitation, so that a front end without
    // an UPDATE button knows the next line invites a click on it.
    emit signal_status_change(UI_REFRESH_READY);
    emit signal_outcome(UPDATE_OUTCOME_OFFERED);
    emit signal_log(update_invitation());
    if (identity.without_firmware())
        emit signal_log(unfinished_update_line());
    return true;
}

bool QCommUsb::standin_refused(void *handle)
{
    if (!firmware_is_standin || platform::standin_may_be_installed(handle))
        return false;
    qDebug() << "The embedded firmware is the stand-in image: a real device gets only queries";
    emit_log("Firmware de démonstration : mise à jour impossible sur un Velandrix réel");
    return true;
}

int QCommUsb::activate_update_mode(void *handle)
{
    const uint16_t version = le16(device_info + APPLICATION_VERSION_AT - DEVICE_INFO_AT);
    T_BL_FRAME request{};

    if ((version & VERSION_PROPER_MASK) > ENTER_BOOTLOADER_THRESHOLD) {
        if (!(version & VERSION_MODE_FLAG))
            return 1;   // the bootloader answered
        request.command = BL_CMD_ENTER_BOOTLOADER;
        // The device restarts; the polling loop notices when it stops answering.
        search.expect_restart();
        Send_velandrix(handle, request, ACTIVATION_TIMEOUT_MS);
        if (stopping())
            return 0;
        emit_log("Activation du mode de mise à jour...");
        return 0;
    }

    request.command = BL_CMD_GET_DATA;
    bl_set_address(request, PROBE_ADDRESS);
    request.size = PROBE_LENGTH;
    T_BL_FRAME answer{};
    const int result = SendRecv_velandrix(handle, request, &answer, ACTIVATION_TIMEOUT_MS);
    if (stopping())
        return 0;
    if (result == BL_OK)
        return 1;   // only the bootloader answers a data read

    // The user restarts it into update mode.
    search.expect_restart();
    emit_log("Activez le mode mise à jour du Velandrix :");
    emit_log("   Appuyez sur la touche FIRE pour activer l'écran");
    emit_log("   puis maintenant les touches [+] et [-]");
    emit_log("   jusqu'à l'apparition du logo USB.");
    emit signal_log(QString::fromUtf8("Vous pourrez installer la mise à jour du firmware v%1")
                        .arg(version_text(firmware_version)));
    CancelIo(handle);
    return 0;
}
