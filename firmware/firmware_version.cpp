#include "firmware/firmware_image.h"

// firmware_image is constant-initialised, so it is complete before this runs.
const uint16_t firmware_version =
    static_cast<uint16_t>((firmware_image[0x7FFF] << 8) | firmware_image[0x7FFE]);
