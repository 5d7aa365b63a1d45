/*
 * Lays out a unit's identity as ordered name/value pairs for both the text and the JSON output.
 * The mode comes from the update-mode flag, and both versions become text. The type becomes 0x
 * followed by four uppercase hex digits, so type 161 reads "0x00A1".
 */
#include "app/cli/identity_fields.h"

#include "worker/device_identity.h"
#include "worker/version_word.h"

QVector<QPair<QString, QJsonValue>> identity_fields(const DeviceIdentity &identity)
{
    return {
        {QStringLiteral("mode"), identity.in_update_mode() ? QStringLiteral("update") : QStringLiteral("application")},
        {QStringLiteral("bootloader"), version_text(identity.bootloader_version)},
        {QStringLiteral("firmware"), version_text(identity.version_proper())},
        {QStringLiteral("type"), QString::asprintf("0x%04X", identity.device_type)},
        {QStringLiteral("revision"), identity.board_revision()},
        {QStringLiteral("serial"), identity.serial_text()},
    };
}
