/*
 * Builds the report descriptors of the faked devices from fixed item bytes. vendor_collection
 * wraps report items in one application collection, byte_reports gives an input and an output
 * report of the given size, and with_report_id puts a report id item in front of them. Each public
 * descriptor is built once, on first use, and then returned by reference.
 */
#include "report_descriptors.h"

#include <QByteArray>

namespace hidapi_test {
namespace {

// Usage page 0xFF00, usage 1, an application collection around the reports.
std::vector<uint8_t> vendor_collection(const std::vector<uint8_t> &reports)
{
    std::vector<uint8_t> descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    descriptor.insert(descriptor.end(), reports.begin(), reports.end());
    descriptor.push_back(0xC0);
    return descriptor;
}

// An input then an output report of `count` bytes: usages 1 to count, 0 to 255.
std::vector<uint8_t> byte_reports(uint8_t count)
{
    return {0x19, 0x01, 0x29, count, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, count,
            0x81, 0x02,
            0x19, 0x01, 0x29, count,
            0x91, 0x02};
}

std::vector<uint8_t> with_report_id(uint8_t id, const std::vector<uint8_t> &reports)
{
    std::vector<uint8_t> items = {0x85, id};
    items.insert(items.end(), reports.begin(), reports.end());
    return items;
}

} // namespace

const ReportNumbering &unnumbered_reports()
{
    // A function-local static: it is built on the first call, without a race under C++11, and the
    // same object is returned on every later call, so references to it stay valid.
    static const ReportNumbering reports{vendor_collection(byte_reports(64)), 0};
    return reports;
}

const ReportNumbering &numbered_reports()
{
    static const ReportNumbering reports{vendor_collection(with_report_id(0x40, byte_reports(64))), 0x40};
    return reports;
}

const ReportNumbering &reports_without_frames()
{
    static const ReportNumbering reports{vendor_collection(byte_reports(8)), 0};
    return reports;
}

std::vector<uint8_t> descriptor_from_hex(const char *hex)
{
    // QByteArray::fromHex skips characters that are not hex digits, so spaces between the pairs
    // are ignored.
    const QByteArray decoded = QByteArray::fromHex(QByteArray(hex));
    return std::vector<uint8_t>(decoded.begin(), decoded.end());
}

} // namespace hidapi_test
