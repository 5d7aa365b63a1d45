#pragma once

#include <cstdint>

// The one firmware this updater installs: the device's whole flash, indexed by
// flash address. Only 0x2000-0x7FFF (the application area) is ever sent.
constexpr unsigned FIRMWARE_IMAGE_SIZE = 0x8000;
extern const unsigned char firmware_image[FIRMWARE_IMAGE_SIZE];

// Major number at 0x7FFF, minor at 0x7FFE.
extern const uint16_t firmware_version;

// True when the image is the committed stand-in, a pattern no device can run:
// it may then be installed on simulated devices only.
extern const bool firmware_is_standin;
