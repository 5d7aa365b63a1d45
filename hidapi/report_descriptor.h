#pragma once

// A HID report descriptor read for what the hidapi backend needs of it: which
// reports carry the 64-byte frames. hidraw takes and gives numbered reports
// with their id as the first byte, unnumbered ones without, so the backend
// must know which kind the device is before it writes or reads.

#include <cstdint>
#include <optional>
#include <vector>

namespace hidapi {

// The reports that carry the frames; id 0 for unnumbered reports.
struct FrameReports {
    uint8_t output_id = 0;
    uint8_t input_id = 0;

    bool operator==(const FrameReports &other) const
    {
        return output_id == other.output_id && input_id == other.input_id;
    }
};

class ReportDescriptor {
public:
    explicit ReportDescriptor(const std::vector<uint8_t> &bytes);

    // The 64-byte output report and the 64-byte input report, the first of
    // each that the descriptor declares; nullopt when it lacks either, or
    // cannot be read to its end.
    std::optional<FrameReports> frame_reports() const;

private:
    enum class Kind { Input, Output };
    struct Report {
        Kind kind;
        uint8_t id;
        uint64_t bits;
    };

    void add(Kind kind, uint8_t id, uint64_t bits);
    std::optional<uint8_t> first_frame_report(Kind kind) const;

    std::vector<Report> reports;   // in the order first declared
    bool numbered = false;
    bool well_formed = true;
};

} // namespace hidapi
