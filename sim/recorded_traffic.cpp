/*
 * Parses a trace one line at a time. Each line is split into decimal milliseconds, a direction
 * character and 130 hex digits for a 65-byte report, then checked for time order against the lines
 * before it. The first report must be a written one. The first failure stops parsing and returns
 * nullopt, with the line number and reason in *error. The file reader checks the file's size, then
 * hands the whole text to the parser.
 */
#include "sim/recorded_traffic.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Two hex digits for each byte of a 65-byte report.
constexpr size_t kReportDigits = 2 * 65;
// Far beyond any run's trace (a run log keeps a few MB): a file this large is not one.
constexpr std::streamoff kLargestTrace = 64 * 1024 * 1024;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Empty when the line is good; else why not.
std::string parse_line(const std::string &line, RecordedReport &report, unsigned long long &ms)
{
    // The line must contain a space and must not start with one: "1250 > 00…" splits at index 4.
    const size_t first_space = line.find(' ');
    if (first_space == 0 || first_space == std::string::npos)
        return "not a trace line (<ms> <direction> <report>)";
    const std::string time = line.substr(0, first_space);
    // At most 15 digits keeps std::stoull well inside unsigned long long.
    if (time.size() > 15)
        return "the time is out of range";
    for (char c : time) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return "the time is not a number of milliseconds";
    }
    ms = std::stoull(time);
    // Needs the direction character and a single space after it, so the hex starts three
    // characters past the first space.
    if (line.size() < first_space + 3 || line[first_space + 2] != ' ')
        return "not a trace line (<ms> <direction> <report>)";
    const char direction = line[first_space + 1];
    if (direction != '>' && direction != '<')
        return "the direction is neither > (written) nor < (read)";
    report.written = direction == '>';
    const std::string hex = line.substr(first_space + 3);
    if (hex.size() != kReportDigits)
        return "the report has " + std::to_string(hex.size()) + " hexadecimal digits, not " +
               std::to_string(kReportDigits);
    for (size_t i = 0; i < report.bytes.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return "the report holds a character that is not a hexadecimal digit";
        // 'a' followed by 'F' gives 0xAF, which is 175.
        report.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return {};
}

} // namespace

std::optional<std::vector<RecordedReport>> parse_recorded_traffic(const std::string &text, std::string *error)
{
    std::vector<RecordedReport> reports;
    unsigned long long last_ms = 0;
    int number = 0;
    size_t start = 0;
    // Uses the current line number, so every failure names the line being parsed.
    auto fail = [&](const std::string &why) -> std::optional<std::vector<RecordedReport>> {
        *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (start < text.size()) {
        ++number;
        size_t end = text.find('\n', start);
        const bool ends_the_file = end == std::string::npos;
        if (ends_the_file)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Drops a trailing carriage return so that CRLF traces parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A final line with no newline that is shorter than the shortest full line (one digit,
        // space, direction, space, then the digits) is reported as cut short rather than as
        // malformed. A trailing newline just ends the loop.
        if (ends_the_file && !line.empty() && line.size() < 4 + kReportDigits)
            return fail("cut short (the file ends inside the line)");
        RecordedReport report;
        report.line = number;
        unsigned long long ms = 0;
        const std::string why = parse_line(line, report, ms);
        if (!why.empty())
            return fail(why);
        // Equal times are allowed; only a decrease fails.
        if (ms < last_ms)
            return fail("the time goes back (a trace of more than one run?)");
        if (reports.empty() && !report.written)
            return fail("a report read before any was written");
        last_ms = ms;
        reports.push_back(report);
    }
    if (reports.empty()) {
        number = 1;
        return fail("no report: the trace is empty");
    }
    return reports;
}

std::optional<std::vector<RecordedReport>> read_recorded_traffic(const std::string &path, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot be read";
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (file.tellg() > kLargestTrace) {
        *error = "line 1: far too large for a trace";
        return std::nullopt;
    }
    file.seekg(0);
    std::ostringstream text;
    text << file.rdbuf();
    return parse_recorded_traffic(text.str(), error);
}

} // namespace sim
