#pragma once

#include <QString>

#include <cstdint>

// Version words: high byte major, low byte minor. In the application version
// a device reports, bit 15 says whether its application firmware answered.
constexpr uint16_t VERSION_MODE_FLAG = 0x8000;
constexpr uint16_t VERSION_PROPER_MASK = 0x7FFF;

inline uint16_t le16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void set_le16(uint8_t *bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// "major.minor" in decimal, as every text shows a version.
inline QString version_text(uint16_t version)
{
    return QStringLiteral("%1.%2").arg(version >> 8).arg(version & 0xFF);
}
