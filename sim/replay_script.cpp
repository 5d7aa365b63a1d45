/*
 * Replays a recorded device. The constructor pairs each written report with the first read after
 * it. answer() walks those exchanges in order and returns the recorded answer when the sent report
 * matches. Idle queries that repeat with the same answer may be skipped or sent again, so a host
 * that polls more or fewer times still follows the recording. A mismatch prints both reports and
 * mutes the script for every later report.
 */
#include "sim/replay_script.h"

#include "link/bl_frame.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sim {

namespace {

std::string hex(const std::array<uint8_t, 65> &report)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : report) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace

ReplayScript::ReplayScript(const std::vector<RecordedReport> &recording)
{
    for (const RecordedReport &report : recording) {
        if (report.written) {
            exchanges.push_back({report, std::nullopt});
        } else if (!exchanges.empty() && !exchanges.back().answer) {
            Frame frame;
            std::copy(report.bytes.begin() + 1, report.bytes.end(), frame.begin());
            exchanges.back().answer = frame;
        }
    }
}

bool ReplayScript::is_query(const std::array<uint8_t, 65> &report) const
{
    return report[1] == BL_CMD_QUERY_INFO;
}

bool ReplayScript::is_idle_query(const Exchange &exchange) const
{
    // An exchange counts as an idle query only when it repeats the last taken query and its answer
    // exactly.
    return is_query(exchange.written.bytes) && last_query_answer && exchange.answer == last_query_answer &&
           exchange.written.bytes == last_query;
}

std::optional<ReplayScript::Frame> ReplayScript::take(size_t at)
{
    // next moves past the taken exchange, so any idle queries skipped on the way are not offered
    // again.
    next = at + 1;
    const Exchange &exchange = exchanges[at];
    if (is_query(exchange.written.bytes)) {
        last_query = exchange.written.bytes;
        last_query_answer = exchange.answer;
    }
    return exchange.answer;
}

std::optional<ReplayScript::Frame> ReplayScript::answer(const std::array<uint8_t, 65> &sent)
{
    if (mute)
        return std::nullopt;
    // Counts only the reports handled before the script went mute, so the message numbers the
    // first mismatching report.
    ++sent_count;
    size_t at = next;
    if (at < exchanges.size() && exchanges[at].written.bytes == sent)
        return take(at);
    // Fewer idle queries than recorded.
    while (at < exchanges.size() && is_idle_query(exchanges[at]))
        ++at;
    // at != next avoids testing again the exchange that was already compared.
    if (at != next && at < exchanges.size() && exchanges[at].written.bytes == sent)
        return take(at);
    // More of them.
    if (is_query(sent) && last_query_answer && sent == last_query)
        return last_query_answer;
    differs(sent, at);
    return std::nullopt;
}

void ReplayScript::differs(const std::array<uint8_t, 65> &sent, size_t expected)
{
    mute = true;
    std::string recorded = "nothing (the recording has ended)";
    if (expected < exchanges.size())
        recorded = hex(exchanges[expected].written.bytes) + " (line " +
                   std::to_string(exchanges[expected].written.line) + ")";
    std::fprintf(stderr,
                 "VELANDRIX_SIMULATOR: replay: written report %u differs from the recording: recorded %s, sent %s; "
                 "the device goes mute\n",
                 sent_count, recorded.c_str(), hex(sent).c_str());
}

} // namespace sim
