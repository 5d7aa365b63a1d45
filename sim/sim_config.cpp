/*
 * Turns the VELANDRIX_SIMULATOR text into Config values. parse_configs either takes the whole text
 * as a replay path, or splits it at semicolons and hands each part to parse_config. parse_config
 * splits its part at commas into a scenario name and options. The option parsers share
 * parse_number, so every number is plain decimal or 0x-prefixed hexadecimal, with no sign or
 * spaces. Each failure gives nullopt and one message that starts with the prefix and quotes the
 * bad text through shown; parse_configs rewrites that message to name the device when there are
 * several.
 */
#include "sim/sim_config.h"

#include "link/bl_frame.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sim {

namespace {

// Every message starts with this, and parse_configs relies on that when it cuts it off to insert
// the device number.
const char *const prefix = "VELANDRIX_SIMULATOR: ";

// Scanned in order both to match a scenario and to build the list of choices that an unknown
// name's message offers; a function-local static, so it is built once, on first use.
const std::vector<std::pair<std::string, Scenario>> &scenario_names()
{
    static const std::vector<std::pair<std::string, Scenario>> names = {
        {"app-1.3", Scenario::App13},       {"app-1.2", Scenario::App12},
        {"bootloader", Scenario::Bootloader}, {"blank", Scenario::Blank},
        {"current", Scenario::Current},     {"newer", Scenario::Newer},
        {"bootloader-1.2", Scenario::Bootloader12}, {"other", Scenario::Other},
    };
    return names;
}

// The names that unplug= and mute= accept, each mapped to its bootloader command byte.
const std::vector<std::pair<std::string, uint8_t>> &command_names()
{
    static const std::vector<std::pair<std::string, uint8_t>> names = {
        {"query", BL_CMD_QUERY_INFO}, {"enter", BL_CMD_ENTER_BOOTLOADER},
        {"erase", BL_CMD_ERASE},      {"program", BL_CMD_PROGRAM},
        {"complete", BL_CMD_PROGRAM_COMPLETE}, {"get", BL_CMD_GET_DATA},
        {"sign", BL_CMD_SIGN},        {"reset", BL_CMD_RESET},
    };
    return names;
}

// Whole text as one unsigned number: decimal, or hexadecimal behind 0x.
std::optional<unsigned long long> parse_number(const std::string &text)
{
    int base = 10;
    std::string digits = text;
    // "0x" alone fails the size test and stays decimal, so its x then fails the digit check;
    // "0x1F" becomes the digits "1F" in base 16, which is 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    }
    // Sixteen hexadecimal digits are the most a 64-bit value holds; the same cap applies to
    // decimal text.
    if (digits.empty() || digits.size() > 16)
        return std::nullopt;
    // Checked one character at a time because strtoull on its own would accept a leading sign or
    // spaces and stop quietly at the first bad character.
    for (char c : digits) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                                   : std::isdigit(static_cast<unsigned char>(c));
        if (!ok)
            return std::nullopt;
    }
    // strtoull reports overflow only through errno, so errno is cleared first.
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
    if (errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parse_address(const std::string &text)
{
    const auto value = parse_number(text);
    // A value above 32 bits is refused rather than cut down.
    if (!value || *value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<std::array<uint8_t, 8>> parse_serial(const std::string &text)
{
    // Exactly 16 characters, two per byte, first byte first.
    if (text.size() != 16)
        return std::nullopt;
    std::array<uint8_t, 8> serial{};
    for (size_t i = 0; i < serial.size(); ++i) {
        // Each pair goes through parse_number as hexadecimal: "0A" becomes "0x0A", which is 10,
        // and a pair such as "0G" fails the whole serial.
        const auto byte = parse_number("0x" + text.substr(2 * i, 2));
        if (!byte)
            return std::nullopt;
        serial[i] = static_cast<uint8_t>(*byte);
    }
    return serial;
}

std::optional<FaultPoint> parse_fault_point(const std::string &text)
{
    // Without '@', find gives npos and substr takes the whole text as the name.
    const auto at = text.find('@');
    const std::string name = text.substr(0, at);
    FaultPoint point;
    bool known = false;
    // The names are unique, so at most one entry matches.
    for (const auto &entry : command_names()) {
        if (entry.first == name) {
            point.command = entry.second;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    if (at != std::string::npos) {
        // Only the block commands carry a meaningful address.
        if (point.command != BL_CMD_PROGRAM && point.command != BL_CMD_GET_DATA)
            return std::nullopt;
        // "program@0x400" gives address 0x400, while "program@" leaves an empty address text,
        // which fails.
        point.address = parse_address(text.substr(at + 1));
        if (!point.address)
            return std::nullopt;
    }
    return point;
}

// One hour; it fits an int, so the casts into the Config fields cannot overflow.
constexpr unsigned long long max_delay_ms = 3600 * 1000;

// A part of the setting as its message quotes it: control characters written
// out (\n, \x01), so that the message stays the one line it is meant to be.
std::string shown(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Bytes of 0x80 and above pass through unchanged; a byte 0x01 comes out as \x01, its high and
    // low nibbles each indexed into digits.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            out += std::string("\\x") + digits[c >> 4] + digits[c & 0x0F];
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool driver_name(const std::string &text)
{
    // From 1 to 64 characters, each a letter, a digit, _, . or -.
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
            return false;
    }
    return true;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> items;
    size_t start = 0;
    // Always yields at least one item: "" gives one empty item, "a,,b" gives "a", "" and "b", and
    // a trailing separator gives a trailing empty item. When find returns npos, substr takes the
    // rest of the text.
    while (true) {
        const size_t at = text.find(separator, start);
        items.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return items;
        start = at + 1;
    }
}

} // namespace

std::array<uint8_t, 8> default_serial(int position)
{
    // "KEST" and the position.
    return {0x4B, 0x45, 0x53, 0x54, 0x00, 0x00, static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position)};
}

std::optional<Config> parse_config(const std::string &text, std::string *error, int position)
{
    auto fail = [error](const std::string &message) -> std::optional<Config> {
        if (error)
            *error = prefix + message;
        return std::nullopt;
    };

    // items[0] therefore always exists; empty text then fails as an unknown scenario.
    const std::vector<std::string> items = split(text, ',');

    Config config;
    // Set before the options are read, so a later serial= overrides it.
    config.serial = default_serial(position);
    bool scenario_known = false;
    for (const auto &entry : scenario_names()) {
        if (entry.first == items[0]) {
            config.scenario = entry.second;
            scenario_known = true;
        }
    }
    if (!scenario_known) {
        std::string list;
        for (const auto &entry : scenario_names())
            list += (list.empty() ? "" : ", ") + entry.first;
        // The message lists every scenario name in table order, separated by commas.
        return fail("unknown scenario \"" + shown(items[0]) + "\": one of " + list);
    }

    const std::string commands = "query, enter, erase, program, complete, get, sign or reset";
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string &item = items[i];
        // Only the first '=' splits, so a value may itself hold '='. An item without '=' has an
        // empty value, which every option that takes a value rejects. Options apply in order, so a
        // repeated key keeps its last value.
        const auto equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const bool has_value = equals != std::string::npos;
        const std::string value = has_value ? item.substr(equals + 1) : std::string();
        auto bad = [&](const std::string &why) { return fail("bad option \"" + shown(item) + "\": " + why); };

        if (key == "serial" || key == "bootloader-serial") {
            const auto serial = parse_serial(value);
            if (!serial)
                return bad(key + " takes 16 hexadecimal digits");
            if (key == "serial")
                config.serial = *serial;
            else
                config.bootloader_serial = *serial;
        } else if (key == "rev") {
            // rev shares the number syntax, so "rev=0x10" is accepted as 16.
            const auto rev = parse_number(value);
            if (!rev || *rev > 255)
                return bad("rev takes a number 0-255");
            config.board_revision = static_cast<uint8_t>(*rev);
        } else if (key == "restart" || key == "keys" || key == "plugged" || key == "access-after") {
            // On success, the conditional chain below picks a reference to the target field, and
            // that field is assigned once.
            const auto ms = parse_number(value);
            if (!ms || *ms > max_delay_ms)
                return bad(key + " takes a number of milliseconds 0-" + std::to_string(max_delay_ms));
            (key == "restart"  ? config.restart_ms
             : key == "keys"   ? config.keys_ms
             : key == "plugged" ? config.plugged_ms
                                : config.access_after_ms) = static_cast<int>(*ms);
        } else if (key == "usb") {
            if (value != "fs")
                return bad("usb takes fs (full-speed timing)");
            config.full_speed_timing = true;
        } else if (key == "unplug" || key == "mute") {
            const auto point = parse_fault_point(value);
            if (!point)
                return bad(key + " takes a command (" + commands +
                           "), for program and get optionally @<block address>");
            (key == "unplug" ? config.unplug : config.mute) = point;
        } else if (key == "corrupt") {
            const auto address = parse_address(value);
            if (!address)
                return bad("corrupt takes a block address (0x-prefixed hex or decimal)");
            config.corrupt_address = address;
        } else if (key == "driver") {
            if (!driver_name(value))
                return bad("driver takes a driver's name (letters, digits, _ . -)");
            config.usb_driver = value;
        } else if (key == "problem") {
            const auto code = parse_number(value);
            // Zero is refused, like anything above 999.
            if (!code || *code < 1 || *code > 999)
                return bad("problem takes a problem code 1-999");
            config.usb_problem = static_cast<unsigned>(*code);
        } else if (key == "erase-fails" || key == "repeat" || key == "no-access" || key == "no-hid" ||
                   key == "gone") {
            // A flag written with '=' is refused, even with an empty value after it.
            if (has_value)
                return bad(key + " takes no value");
            (key == "repeat"      ? config.repeat_faults
             : key == "no-access" ? config.no_access
             : key == "no-hid"    ? config.no_hid
             : key == "gone"      ? config.gone
                                  : config.erase_fails) = true;
        } else {
            // This also catches an empty item, such as the one a trailing comma leaves.
            return fail("unknown option \"" + shown(item) + "\"");
        }
    }
    return config;
}

std::optional<std::vector<Config>> parse_configs(const std::string &text, std::string *error)
{
    const std::string replay = "replay:";
    // Tested before any splitting, so a path holding ';' or ',' stays whole; text shorter than the
    // prefix compares unequal.
    if (text.compare(0, replay.size(), replay) == 0) {
        const std::string path = text.substr(replay.size());
        std::string why;
        auto recording = read_recorded_traffic(path, &why);
        if (!recording) {
            if (error)
                *error = prefix + ("replay: " + shown(path) + ": ") + why;
            return std::nullopt;
        }
        // Only scenario and recording are set, so every other field, the serial included, keeps
        // its default.
        Config config;
        config.scenario = Scenario::Replay;
        // Shared and const, so every copy of this Config points at the one recording.
        config.recording = std::make_shared<const std::vector<RecordedReport>>(std::move(*recording));
        return std::vector<Config>{config};
    }
    const std::vector<std::string> parts = split(text, ';');
    std::vector<Config> configs;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part_error;
        // Positions count from 1, matching default_serial's first device.
        const auto config = parse_config(parts[i], &part_error, static_cast<int>(i) + 1);
        // For "app-1.3;foo" the message becomes the prefix, then "device 2: ", then the
        // unknown-scenario message without its own prefix. A single part keeps part_error
        // unchanged, and the first bad part ends the parse.
        if (!config) {
            // Which device, when there are several to tell apart.
            if (error)
                *error = parts.size() == 1 ? part_error
                                           : prefix + ("device " + std::to_string(i + 1) + ": ") +
                                                 part_error.substr(std::string(prefix).size());
            return std::nullopt;
        }
        configs.push_back(*config);
    }
    return configs;
}

} // namespace sim
