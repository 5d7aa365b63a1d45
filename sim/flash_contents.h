#pragma once

// What the simulated device holds in flash, by scenario: its own bootloader in
// 0x0000-0x1FFF, and an application whose version word sits at 0x7FFE (minor)
// and 0x7FFF (major).

#include <array>
#include <cstdint>

namespace sim {

using Flash = std::array<uint8_t, 0x8000>;

constexpr uint32_t kBootloaderEnd = 0x2000;
constexpr uint32_t kFlashSize = 0x8000;
constexpr uint32_t kMinorVersionAddress = 0x7FFE;
constexpr uint32_t kMajorVersionAddress = 0x7FFF;

// Flash with the bootloader and an erased application area.
Flash blank_flash();

// Flash with an application of that version. Its bytes are a fixed stream that
// depends on the version, so every version differs from the others and from
// the updater's own image.
Flash flash_with_application(uint16_t version);

// Flash with the updater's embedded image in the application area.
Flash flash_with_embedded_image();

uint16_t stored_version(const Flash &flash);

} // namespace sim
