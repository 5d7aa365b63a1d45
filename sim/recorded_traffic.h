#pragma once

// A traffic trace as VELANDRIX_HID_TRACE and the run log write it, read back:
// `<ms> <'>' written | '<' read> <130 hexadecimal digits>` per line, times
// that never go back (one run), the first report a written one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct RecordedReport {
    int line = 0;          // in the trace, from 1
    bool written = false;  // false: read
    std::array<uint8_t, 65> bytes{};
};

// nullopt and `line N: why` in *error for a trace that is cut short, not a
// trace, or edited out of shape.
std::optional<std::vector<RecordedReport>> parse_recorded_traffic(const std::string &text, std::string *error);
// The same from a file; *error also names a file that cannot be read.
std::optional<std::vector<RecordedReport>> read_recorded_traffic(const std::string &path, std::string *error);

} // namespace sim
