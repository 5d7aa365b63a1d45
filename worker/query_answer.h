#pragma once

#include "link/bl_frame.h"
#include "worker/version_word.h"

#include <cstdint>

// The identification record in a query answer, by byte offset in the frame.
constexpr int BOOTLOADER_VERSION_AT = 1;
constexpr int APPLICATION_VERSION_AT = 3;
constexpr int DEVICE_TYPE_AT = 5;
constexpr int HARDWARE_VERSION_AT = 7;   // its low byte is the board revision
constexpr int SERIAL_NUMBER_AT = 9;
constexpr int SERIAL_NUMBER_LENGTH = 8;
// The worker keeps the record without the command byte.
constexpr int DEVICE_INFO_AT = 1;

inline uint8_t *frame_bytes(T_BL_FRAME &frame)
{
    return reinterpret_cast<uint8_t *>(&frame);
}

inline const uint8_t *frame_bytes(const T_BL_FRAME &frame)
{
    return reinterpret_cast<const uint8_t *>(&frame);
}
