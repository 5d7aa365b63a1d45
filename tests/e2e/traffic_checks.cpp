/*
 * Checks on the reports a device received. Each check returns false at the first departure from
 * what a test expects and writes a message through `problem`. In every report, byte 0 is the slot
 * byte and byte 1 the command. find_command locates the first erase, and matches_update compares a
 * stretch of reports with expected_update_reports frame by frame. update_in_one_piece joins the
 * two after setting each slot byte to 0x40.
 */
#include "traffic_checks.h"

namespace e2e {

std::vector<Report> without_queries(const std::vector<Report> &reports)
{
    std::vector<Report> kept;
    for (const Report &report : reports) {
        // Only reports whose command byte is kQuery are dropped; the rest keep their order.
        if (report[1] != kQuery)
            kept.push_back(report);
    }
    return kept;
}

int find_command(const std::vector<Report> &reports, uint8_t command, size_t from)
{
    // A `from` at or past the end returns -1 without reading anything. The result indexes
    // `reports` itself, not a filtered copy.
    for (size_t i = from; i < reports.size(); ++i) {
        if (reports[i][1] == command)
            return static_cast<int>(i);
    }
    return -1;
}

bool all_slotted(const std::vector<Report> &reports, QString *problem)
{
    for (size_t i = 0; i < reports.size(); ++i) {
        if (reports[i][0] != 0x40) {
            *problem = QStringLiteral("report %1 has slot byte %2: %3")
                           .arg(i).arg(reports[i][0], 2, 16, QLatin1Char('0')).arg(hex_report(reports[i]));
            return false;
        }
    }
    return true;
}

bool matches_update(const std::vector<Report> &reports, size_t at, int count, QString *problem)
{
    const std::vector<Report> &expected = expected_update_reports();
    // `count` must not exceed the size of expected_update_reports(), which is indexed without a
    // bound check. With at = 10 and count = 3, reports[10..12] are compared with expected[0..2].
    for (int i = 0; i < count; ++i) {
        const size_t got = at + static_cast<size_t>(i);
        if (got >= reports.size()) {
            *problem = QStringLiteral("the run stops after %1 frames; frame %2 expected: %3")
                           .arg(i).arg(i).arg(hex_report(expected[i]));
            return false;
        }
        if (reports[got] != expected[i]) {
            *problem = QStringLiteral("frame %1 of the run differs\n   sent: %2\nexpected: %3")
                           .arg(i).arg(hex_report(reports[got]), hex_report(expected[i]));
            return false;
        }
    }
    return true;
}

bool update_in_one_piece(const std::vector<Report> &reports, uint8_t slot, QString *problem)
{
    const int first_erase = find_command(reports, 0x04);
    if (first_erase < 0) {
        *problem = QStringLiteral("no erase came");
        return false;
    }
    // The run is a copy so that rewriting slot bytes below leaves the caller's reports untouched.
    // It runs to the end, so a wrong slot byte even after the last frame fails, while extra
    // reports with the right slot pass.
    std::vector<Report> run(reports.begin() + first_erase, reports.end());
    for (Report &report : run) {
        if (report[0] != slot) {
            *problem = QStringLiteral("a report with slot byte %1").arg(report[0]);
            return false;
        }
        // The expected frames carry 0x40, so each slot byte is replaced with it once it has
        // matched `slot`.
        report[0] = 0x40;
    }
    return matches_update(run, 0, kUpdateFrames, problem);
}

bool is_probe(const Report &report)
{
    // Bytes 2 to 5 are the address, low byte first, as expected_answer_block reads it: 00 20 00 00
    // gives 0x2000. Byte 6 is the length.
    return report[1] == 0x07 && report[2] == 0x00 && report[3] == 0x20 && report[4] == 0 && report[5] == 0 &&
           report[6] == 32;
}

} // namespace e2e
