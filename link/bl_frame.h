#pragma once

#include <cstdint>

// One bootloader frame, exactly one HID report of payload. Multi-byte fields
// are little-endian; a data block of `size` bytes sits right-aligned in the
// last `size` bytes of the frame.
struct T_BL_FRAME {
    uint8_t command;
    uint8_t address[4];
    uint8_t size;
    uint8_t data[58];
};
static_assert(sizeof(T_BL_FRAME) == 64, "a bootloader frame is one 64-byte report");

constexpr uint8_t BL_CMD_ERASE = 0x04;
constexpr uint8_t BL_CMD_PROGRAM = 0x05;
constexpr uint8_t BL_CMD_PROGRAM_COMPLETE = 0x06;
constexpr uint8_t BL_CMD_GET_DATA = 0x07;
constexpr uint8_t BL_CMD_RESET = 0x08;
constexpr uint8_t BL_CMD_SIGN = 0x09;
constexpr uint8_t BL_CMD_QUERY_INFO = 0x0C;
constexpr uint8_t BL_CMD_ENTER_BOOTLOADER = 0x18;

constexpr int BL_OK = 0;
constexpr int BL_ERR_SEND = -1;
constexpr int BL_ERR_TIMEOUT = -2;
constexpr int BL_ERR_ABANDONED = -3;
constexpr int BL_ERR_WAIT = -4;

// The report that carries a frame: a slot byte (0x40 on every write) and the frame.
constexpr unsigned BL_REPORT_SIZE = 65;
constexpr uint8_t BL_REPORT_SLOT = 0x40;

inline void bl_set_address(T_BL_FRAME &frame, uint32_t address)
{
    for (int i = 0; i < 4; ++i)
        frame.address[i] = static_cast<uint8_t>(address >> (8 * i));
}
