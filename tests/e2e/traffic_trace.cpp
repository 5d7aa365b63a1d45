/*
 * Reads a trace file into TracedReports that keep each report's direction. written_reports keeps
 * only the reports that were sent. holds_whole_update starts at the first written erase and walks
 * the trace entry by entry against the expected frames. After each frame with command 0x07 it
 * requires the read answer that follows to hold the erased block or the firmware image at the
 * requested address.
 */
#include "traffic_trace.h"

#include "traffic_checks.h"

#include "firmware/firmware_image.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace e2e {

std::vector<TracedReport> read_trace(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("no trace at %1").arg(path);
        return {};
    }
    // A line is decimal digits, the direction sign and lowercase hex, each separated by one space.
    // Uppercase hex or any extra field fails the whole read.
    static const QRegularExpression line_format(QStringLiteral("^\\d+ ([<>]) ([0-9a-f]*)$"));
    std::vector<TracedReport> trace;
    int number = 0;
    while (!file.atEnd()) {
        // trimmed() strips the newline that readLine keeps, so the pattern's $ can match.
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        ++number;
        const QRegularExpressionMatch match = line_format.match(line);
        // The length check makes the hex exactly 2 * sizeof(Report) digits, so fromHex below
        // yields one full report and the copy cannot overrun it.
        if (!match.hasMatch() || match.captured(2).size() != 2 * int(sizeof(Report))) {
            *problem = QStringLiteral("trace line %1 is not one 65-byte report: %2").arg(number).arg(line);
            // A bad line discards every line read before it. An empty file returns an empty trace
            // and leaves `problem` untouched.
            return {};
        }
        TracedReport traced;
        traced.written = match.captured(1) == QLatin1String(">");
        const QByteArray bytes = QByteArray::fromHex(match.captured(2).toLatin1());
        std::copy(bytes.begin(), bytes.end(), traced.report.begin());
        trace.push_back(traced);
    }
    return trace;
}

std::vector<Report> written_reports(const std::vector<TracedReport> &trace)
{
    std::vector<Report> written;
    for (const TracedReport &traced : trace) {
        if (traced.written)
            written.push_back(traced.report);
    }
    return written;
}

namespace {

// The data an answer to this request must carry for the update to go on.
bool expected_answer_block(const Report &request, bool blank_check, const Report &answer)
{
    // Byte 5 is widened before its shift because an int shifted by 24 reaches the sign bit for
    // values from 0x80 up. Bytes 2 to 5 = 00 20 00 00 give address 0x2000.
    const uint32_t address = request[2] | request[3] << 8 | request[4] << 16 | static_cast<uint32_t>(request[5]) << 24;
    // The data is the last kBlockSize bytes of the answer; the bytes before them are not looked
    // at.
    const auto block = answer.end() - kBlockSize;
    if (blank_check)
        return std::all_of(block, answer.end(), [](uint8_t b) { return b == 0xFF; });
    return std::equal(block, answer.end(), firmware_image + address);
}

} // namespace

bool holds_whole_update(const std::vector<TracedReport> &trace, QString *problem)
{
    // Read reports are skipped here, so the first written erase starts the run.
    const auto erase = std::find_if(trace.begin(), trace.end(),
                                    [](const TracedReport &t) { return t.written && t.report[1] == 0x04; });
    if (erase == trace.end()) {
        *problem = QStringLiteral("no erase in the trace");
        return false;
    }
    const std::vector<Report> &expected = expected_update_reports();
    auto at = erase;
    // `at` advances once per frame in the loop header and once more for each answer. A request and
    // its answer must therefore be adjacent entries of the trace.
    for (int frame = 0; frame < kUpdateFrames; ++frame, ++at) {
        if (at == trace.end() || !at->written || at->report != expected[frame]) {
            *problem = QStringLiteral("frame %1 of the update: %2 expected, the trace has %3")
                           .arg(frame)
                           .arg(hex_report(expected[frame]),
                                at == trace.end() ? QStringLiteral("nothing")
                                                  : (at->written ? "> " : "< ") + hex_report(at->report));
            return false;
        }
        // Only frames with command 0x07 are followed by an answer. For any other frame, the next
        // entry must already be the next frame.
        if (expected[frame][1] != 0x07)
            continue;
        ++at;
        // Only frame kBlankCheckAt expects erased bytes, all 0xFF. Every other answer must equal
        // the image at the requested address.
        if (at == trace.end() || at->written || !expected_answer_block(expected[frame], frame == kBlankCheckAt, at->report)) {
            *problem = QStringLiteral("frame %1 of the update has no fitting answer after it").arg(frame);
            return false;
        }
    }
    // Slot bytes are checked over every written report, including those before the erase. Entries
    // after the last frame are otherwise not inspected.
    return all_slotted(written_reports(trace), problem);
}

} // namespace e2e
