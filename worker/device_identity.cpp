/*
 * Decodes a query answer frame into the bootloader and application versions, the device type, the
 * hardware version and the serial bytes, each read at a fixed offset, the words as little-endian.
 * From these it derives what the worker shows and decides on: the Kest type check, update mode,
 * the board revision, the detection line and the serial as text.
 */
#include "worker/device_identity.h"

#include "worker/version_word.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t KEST_DEVICE_TYPE = 0x4D31;
// A device that reports all bits set counts as the oldest version.
constexpr uint16_t NO_VERSION = 0xFFFF;

} // namespace

DeviceIdentity::DeviceIdentity(const T_BL_FRAME &answer)
{
    const uint8_t *bytes = frame_bytes(answer);
    bootloader_version = le16(bytes + BOOTLOADER_VERSION_AT);
    const uint16_t reported = le16(bytes + APPLICATION_VERSION_AT);
    // Stored as 0, which has no bits set, so in_update_mode and without_firmware both hold for
    // such a device and it shows as v0.0.
    application_version = reported == NO_VERSION ? 0 : reported;
    device_type = le16(bytes + DEVICE_TYPE_AT);
    hardware_version = le16(bytes + HARDWARE_VERSION_AT);
    std::memcpy(serial_number, bytes + SERIAL_NUMBER_AT, sizeof serial_number);
}

bool DeviceIdentity::is_kest() const
{
    return device_type == KEST_DEVICE_TYPE;
}

bool DeviceIdentity::in_update_mode() const
{
    // A clear mode flag means update mode: the tests' 0x0103 is in update mode, while 0x8103 is
    // not.
    return !(application_version & VERSION_MODE_FLAG);
}

uint16_t DeviceIdentity::version_proper() const
{
    return application_version & VERSION_PROPER_MASK;
}

bool DeviceIdentity::without_firmware() const
{
    return in_update_mode() && version_proper() == 0;
}

int DeviceIdentity::board_revision() const
{
    // Only the low byte counts: 0x0102 gives rev2, and 0xFF11 gives 17.
    return hardware_version & 0xFF;
}

QString DeviceIdentity::detection_line() const
{
    return QString::fromUtf8("Velandrix Kest I rev%1 détecté (firmware v%2)")
        .arg(board_revision())
        .arg(version_text(version_proper()));
}

QString DeviceIdentity::serial_text() const
{
    QString text;
    // Each byte becomes two upper-case hex digits, first byte first, giving 16 digits for an
    // 8-byte serial.
    for (uint8_t byte : serial_number)
        text += QString::asprintf("%02X", byte);
    return text;
}

bool DeviceIdentity::has_serial() const
{
    const auto all = [this](uint8_t value) {
        return std::all_of(std::begin(serial_number), std::end(serial_number),
                           [value](uint8_t byte) { return byte == value; });
    };
    // A serial of all 0x00 or all 0xFF bytes counts as none.
    return !all(0x00) && !all(0xFF);
}
