#include "sim/flash_contents.h"

#include "firmware/firmware_image.h"

#include <algorithm>
#include <random>

namespace sim {

namespace {

// std::minstd_rand is fully specified, so these contents are the same on
// every host and in every run.
void fill_stream(Flash &flash, uint32_t begin, uint32_t end, uint32_t seed)
{
    std::minstd_rand stream(seed);
    for (uint32_t address = begin; address < end; ++address)
        flash[address] = static_cast<uint8_t>(stream() >> 8);
}

void set_version(Flash &flash, uint16_t version)
{
    flash[kMinorVersionAddress] = static_cast<uint8_t>(version);
    flash[kMajorVersionAddress] = static_cast<uint8_t>(version >> 8);
}

} // namespace

Flash blank_flash()
{
    Flash flash;
    flash.fill(0xFF);
    fill_stream(flash, 0, kBootloaderEnd, 0x4B455354);
    return flash;
}

Flash flash_with_application(uint16_t version)
{
    Flash flash = blank_flash();
    // Each version's code has its own length, as real builds do.
    const uint32_t code_end = 0x5000 + (version & 0x0FFF) * 0x20;
    fill_stream(flash, kBootloaderEnd, std::min(code_end, kMinorVersionAddress), 0x10000u + version);
    set_version(flash, version);
    return flash;
}

Flash flash_with_embedded_image()
{
    Flash flash = blank_flash();
    std::copy(firmware_image + kBootloaderEnd, firmware_image + kFlashSize, flash.begin() + kBootloaderEnd);
    return flash;
}

uint16_t stored_version(const Flash &flash)
{
    return static_cast<uint16_t>((flash[kMajorVersionAddress] << 8) | flash[kMinorVersionAddress]);
}

} // namespace sim
