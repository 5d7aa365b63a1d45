#include "sim/transfer_timing.h"

#include "link/bl_frame.h"

#include <algorithm>
#include <numeric>

namespace sim {

namespace {

constexpr Micros kFullSpeedReportUs = 1000;
constexpr Micros kFullSpeedEraseUs = 20000;

bool has_answer(uint8_t command)
{
    return command == BL_CMD_QUERY_INFO || command == BL_CMD_GET_DATA;
}

} // namespace

TransferTiming TransferTiming::for_config(const Config &config)
{
    TransferTiming timing;
    if (config.full_speed_timing) {
        timing.report_us = kFullSpeedReportUs;
        timing.erase_us = kFullSpeedEraseUs;
    }
    return timing;
}

Micros TransferTiming::taken_at(Micros sent, Micros device_free) const
{
    return std::max(sent + report_us, device_free);
}

Micros TransferTiming::busy_after(uint8_t command) const
{
    return command == BL_CMD_ERASE ? erase_us : 0;
}

Micros TransferTiming::answer_read_at(Micros answer_ready, Micros read_started) const
{
    return std::max(answer_ready, read_started) + report_us;
}

std::vector<Micros> modelled_exchange_times(const std::vector<Report> &reports, const TransferTiming &timing)
{
    std::vector<Micros> times;
    times.reserve(reports.size());
    Micros now = 0;
    Micros device_free = 0;
    for (const Report &report : reports) {
        const uint8_t command = report[1];
        const Micros sent = now;
        const Micros taken = timing.taken_at(sent, device_free);
        device_free = taken + timing.busy_after(command);
        now = has_answer(command) ? timing.answer_read_at(taken, taken) : taken;
        times.push_back(now - sent);
    }
    return times;
}

Micros modelled_total_time(const std::vector<Report> &reports, const TransferTiming &timing)
{
    const std::vector<Micros> times = modelled_exchange_times(reports, timing);
    return std::accumulate(times.begin(), times.end(), Micros{0});
}

} // namespace sim
