#pragma once

#include "link/bl_frame.h"
#include "worker/query_answer.h"

#include <QString>

#include <cstdint>

// Who the device says it is, read from its query answer.
struct DeviceIdentity {
    explicit DeviceIdentity(const T_BL_FRAME &answer);

    bool is_kest() const;
    // Bit 15 of the application version is clear while the bootloader answers.
    bool in_update_mode() const;
    // The application version without its flag.
    uint16_t version_proper() const;
    // In update mode with no firmware to run: an update that did not finish
    // erased it and never signed what it wrote.
    bool without_firmware() const;
    // The low byte of the hardware version.
    int board_revision() const;
    // "Velandrix Kest I rev2 détecté (firmware v1.3)"
    QString detection_line() const;
    // The eight serial-number bytes as 16 upper-case hexadecimal digits.
    QString serial_text() const;
    // False when the serial-number bytes are all 0x00 or all 0xFF, as a
    // unit without one reports them.
    bool has_serial() const;

    uint16_t bootloader_version;
    // As reported, flag included; a reported 0xFFFF counts as 0.
    uint16_t application_version;
    uint16_t device_type;
    uint16_t hardware_version;
    uint8_t serial_number[SERIAL_NUMBER_LENGTH];
};
