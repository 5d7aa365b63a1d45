#pragma once

// VELANDRIX_SIMULATOR=<scenario>[,<option>...][;<scenario>[,<option>...]...], parsed.

#include "sim/recorded_traffic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Scenario { App13, App12, Bootloader, Blank, Current, Newer, Bootloader12, Other, Replay };

// A device command by its simulator name: query, enter, erase, program,
// complete, get, sign, reset.
struct FaultPoint {
    uint8_t command = 0;
    std::optional<uint32_t> address;   // block address, for program and get
};

// The serial of the simulated device at `position` (1 for the first) that is
// given none: a real one, its own on a bench of several. All zeros is a
// unit without a serial, which a test asks for with serial=0000000000000000.
std::array<uint8_t, 8> default_serial(int position);

struct Config {
    Scenario scenario = Scenario::App13;
    std::array<uint8_t, 8> serial = default_serial(1);
    // What the bootloader reports instead, as a unit whose update mode knows none.
    std::optional<std::array<uint8_t, 8>> bootloader_serial;
    uint8_t board_revision = 2;
    int restart_ms = 500;
    int keys_ms = 3000;
    int plugged_ms = 0;                // plugged in this long after the program starts
    bool full_speed_timing = false;    // usb=fs: 1 ms per report, 20 ms per erase
    std::optional<FaultPoint> unplug;
    std::optional<FaultPoint> mute;
    std::optional<uint32_t> corrupt_address;
    bool erase_fails = false;
    bool no_access = false;            // listed, but every open is refused (ERROR_ACCESS_DENIED)
    // On USB without a HID interface: no-hid (no driver), driver=<name>
    // (another driver holds it) or problem=<code> (the system stopped it).
    bool no_hid = false;
    std::string usb_driver;
    unsigned usb_problem = 0;
    // Plugged in here before the program started and gone since: Windows
    // still lists its interface, which fails to open, until it is plugged
    // in (plugged=<ms>) if ever.
    bool gone = false;
    // Each time it appears (at the start, plugged in, back from a restart),
    // its open is refused (ERROR_ACCESS_DENIED) for this long from the first
    // moment it is seen: a new hidraw node is root's until udev gives the
    // user at the seat its rights, and a search may fall right in between.
    int access_after_ms = 0;
    bool repeat_faults = false;        // faults fire every time, not once
    // replay:<trace file>: the device answers as the recorded one did.
    std::shared_ptr<const std::vector<RecordedReport>> recording;
};

// nullopt and a message naming the bad part when the text is malformed.
// `position`: the device's place among several, for its default serial.
std::optional<Config> parse_config(const std::string &text, std::string *error, int position = 1);
// One device per part between semicolons; the message names the bad part.
// `replay:<trace file>` takes the whole text (the path may hold any
// character) and reads the recording; a recording that cannot be read is
// named with its line.
std::optional<std::vector<Config>> parse_configs(const std::string &text, std::string *error);

} // namespace sim
