#pragma once

// Report descriptors of faked devices, written out byte by byte (not from the
// backend's parser): a vendor-defined device with one 64-byte input and one
// 64-byte output report, unnumbered or numbered, and one that is neither.

#include <cstdint>
#include <vector>

namespace hidapi_test {

// How a faked device declares its reports, and the id that hidraw finds in
// front of each (0: none).
struct ReportNumbering {
    std::vector<uint8_t> descriptor;
    uint8_t report_id = 0;
};

const ReportNumbering &unnumbered_reports();
// Report id 0x40 on the input and on the output report.
const ReportNumbering &numbered_reports();
// Vendor-defined with unnumbered 8-byte reports: not a Kest I.
const ReportNumbering &reports_without_frames();

// Items written as hexadecimal pairs, spaces allowed: "06 00 FF 09 01".
std::vector<uint8_t> descriptor_from_hex(const char *hex);

} // namespace hidapi_test
