/*
 * Walks a report descriptor's items once. It tracks the Report Size, Report Count and Report ID
 * globals, with a Push/Pop stack, and adds each Input or Output item's size times count to the
 * bits of its kind and id. A truncated item, an id outside 1 to 255, or a Pop on an empty stack
 * stops the walk and leaves well_formed false, so frame_reports gives nullopt. frame_reports
 * picks, for each kind, the first report whose bits round up to 64 bytes. Which ids count depends
 * on whether any Report ID item was seen.
 */
#include "hidapi/report_descriptor.h"

#include <algorithm>

namespace hidapi {
namespace {

constexpr uint64_t frame_bytes = 64;

// Item types and tags of the HID class definition's short items.
constexpr int type_main = 0;
constexpr int type_global = 1;
constexpr int main_input = 0x8;
constexpr int main_output = 0x9;
constexpr int global_report_size = 0x7;
constexpr int global_report_id = 0x8;
constexpr int global_report_count = 0x9;
constexpr int global_push = 0xA;
constexpr int global_pop = 0xB;
constexpr uint8_t long_item = 0xFE;

struct GlobalState {
    uint64_t report_size = 0;
    uint64_t report_count = 0;
    uint8_t report_id = 0;
};

} // namespace

ReportDescriptor::ReportDescriptor(const std::vector<uint8_t> &bytes)
{
    GlobalState state;
    std::vector<GlobalState> stack;
    size_t at = 0;
    while (at < bytes.size() && well_formed) {
        const uint8_t prefix = bytes[at++];
        if (prefix == long_item) {
            // Size, tag, data: no long item is defined that matters here.
            if (at + 2 > bytes.size() || at + 2 + bytes[at] > bytes.size()) {
                well_formed = false;
                break;
            }
            at += 2 + bytes[at];
            continue;
        }
        // A size code of 3 means 4 bytes. Example: prefix 0x75 has size 1, type 1 (global) and tag
        // 7 (Report Size); 0x81 has size 1, type 0 (main) and tag 8 (Input).
        const size_t size = (prefix & 0x3) == 3 ? 4 : prefix & 0x3;
        if (at + size > bytes.size()) {
            well_formed = false;
            break;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= uint64_t(bytes[at + i]) << (8 * i);
        at += size;

        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (type == type_main) {
            // Each factor fits 32 bits; capped, the sums cannot overflow.
            const uint64_t bits = std::min(state.report_size * state.report_count, uint64_t(1) << 32);
            if (tag == main_input)
                add(Kind::Input, state.report_id, bits);
            else if (tag == main_output)
                add(Kind::Output, state.report_id, bits);
        } else if (type == type_global) {
            switch (tag) {
            case global_report_size:
                state.report_size = value;
                break;
            case global_report_count:
                state.report_count = value;
                break;
            case global_report_id:
                // Id 0 is reserved for devices without report ids.
                well_formed = value > 0 && value <= 0xFF;
                state.report_id = static_cast<uint8_t>(value);
                numbered = true;
                break;
            case global_push:
                stack.push_back(state);
                break;
            case global_pop:
                well_formed = !stack.empty();
                if (well_formed) {
                    state = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
}

// Items of the same kind and id add up. Example: 8 bits × 63 plus 8 bits × 1 is 512 bits, one
// 64-byte report.
void ReportDescriptor::add(Kind kind, uint8_t id, uint64_t bits)
{
    const auto found = std::find_if(reports.begin(), reports.end(),
                                    [&](const Report &report) { return report.kind == kind && report.id == id; });
    if (found == reports.end())
        reports.push_back({kind, id, bits});
    else
        found->bits += bits;
}

std::optional<uint8_t> ReportDescriptor::first_frame_report(Kind kind) const
{
    for (const Report &report : reports) {
        // A numbered device's reports all carry an id; 0 would be none.
        const bool id_fits = numbered ? report.id != 0 : report.id == 0;
        // Bits round up to bytes: 505 to 512 bits make 64 bytes, 504 make 63. In a numbered
        // descriptor, a report declared before any Report ID has id 0 and is passed by.
        if (report.kind == kind && id_fits && (report.bits + 7) / 8 == frame_bytes)
            return report.id;
    }
    return std::nullopt;
}

std::optional<FrameReports> ReportDescriptor::frame_reports() const
{
    if (!well_formed)
        return std::nullopt;
    const std::optional<uint8_t> output = first_frame_report(Kind::Output);
    const std::optional<uint8_t> input = first_frame_report(Kind::Input);
    if (!output || !input)
        return std::nullopt;
    return FrameReports{*output, *input};
}

} // namespace hidapi
