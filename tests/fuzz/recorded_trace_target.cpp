// A trace file as the replay reads it: refused with the number of a line it
// has, or read into reports that read back the same once written out again,
// and that the replay answers, driven in their own order, exactly as they
// were recorded.

#include "fuzz_targets.h"

#include "sim/recorded_traffic.h"
#include "sim/replay_script.h"

#include <QByteArray>
#include <QRegularExpression>

#include <string>

namespace fuzz {

namespace {

// Counts lines as a reader numbers them, including a last line without a newline: "a\nb" gives 2,
// "a\n" gives 1, and "" gives 1.
int line_count(const std::string &text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines + (text.empty() || text.back() != '\n');
}

// Writes reports back in the trace's text form, one per line: the field 0, then '>' for a written
// report or '<' for a read one, then its bytes in lowercase hex.
std::string written_out(const std::vector<sim::RecordedReport> &reports)
{
    std::string text;
    for (const sim::RecordedReport &report : reports) {
        text += report.written ? "0 > " : "0 < ";
        text += QByteArray(reinterpret_cast<const char *>(report.bytes.data()), int(report.bytes.size()))
                    .toHex()
                    .toStdString();
        text += '\n';
    }
    return text;
}

// Compares only direction and bytes, not line numbers, because the written-out text numbers its
// lines afresh.
bool same_reports(const std::vector<sim::RecordedReport> &a, const std::vector<sim::RecordedReport> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].written != b[i].written || a[i].bytes != b[i].bytes)
            return false;
    }
    return true;
}

} // namespace

Findings recorded_trace(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Findings findings;
    std::string error;
    const auto reports = sim::parse_recorded_traffic(text, &error);
    if (!reports) {
        // A refusal must be one line of the form "line N: message", where N is between 1 and the
        // text's line count; anything else is a finding.
        static const QRegularExpression numbered(QStringLiteral("^line ([0-9]+): [^\\n]+$"));
        const QRegularExpressionMatch match = numbered.match(QString::fromStdString(error));
        if (!match.hasMatch() || match.captured(1).toInt() < 1 || match.captured(1).toInt() > line_count(text))
            findings << QStringLiteral("refused without the number of one of its lines: %1")
                            .arg(QString::fromStdString(error));
        return findings;
    }
    if (reports->empty() || !reports->front().written)
        findings << QStringLiteral("read a trace that does not start with a written report");
    // Line numbers must strictly rise, so no two reports come from the same line and none goes
    // backwards.
    for (size_t i = 1; i < reports->size(); ++i) {
        if ((*reports)[i].line <= (*reports)[i - 1].line)
            findings << QStringLiteral("report %1 comes from line %2, after line %3")
                            .arg(i + 1)
                            .arg((*reports)[i].line)
                            .arg((*reports)[i - 1].line);
    }
    std::string again_error;
    // Round trip: the reports, written out and parsed again, must come back the same in direction
    // and bytes.
    const auto again = sim::parse_recorded_traffic(written_out(*reports), &again_error);
    if (!again || !same_reports(*reports, *again))
        findings << QStringLiteral("the reports read differ once written out and read again (%1)")
                        .arg(QString::fromStdString(again_error));

    sim::ReplayScript replay(*reports);
    for (size_t i = 0; i < reports->size(); ++i) {
        if (!(*reports)[i].written)
            continue;
        std::optional<sim::ReplayScript::Frame> recorded;
        // A written report's expected answer is the read report right after it, minus that
        // report's first byte; a written report followed by another written one, or by the end,
        // expects no answer.
        if (i + 1 < reports->size() && !(*reports)[i + 1].written) {
            recorded.emplace();
            std::copy((*reports)[i + 1].bytes.begin() + 1, (*reports)[i + 1].bytes.end(), recorded->begin());
        }
        // A replay that has gone muted also counts as a difference; only the first difference is
        // reported before the loop stops.
        if (replay.answer((*reports)[i].bytes) != recorded || replay.muted()) {
            findings << QStringLiteral("the replay answered the report of line %1 unlike the recording")
                            .arg((*reports)[i].line);
            break;
        }
    }
    return findings;
}

} // namespace fuzz
