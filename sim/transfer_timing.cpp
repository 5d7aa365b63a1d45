/*
 * Models report timing with fixed-frame arithmetic. for_config either loads the full-speed
 * constants or leaves every field zero, which gives instant timing. carrying_frame rounds a queue
 * time to the frame that carries it, and taken_at and answer_read_at build on that rounding.
 * modelled_exchange_times walks the reports in order, carrying the host's clock and the device's
 * busy-until time from one exchange to the next. modelled_total_time adds up the results.
 */
#include "sim/transfer_timing.h"

#include "link/bl_frame.h"

#include <algorithm>
#include <numeric>

namespace sim {

namespace {

constexpr Micros kFullSpeedFrameUs = 1000;
// A full-speed frame's periodic transfers run in its first microframe.
constexpr Micros kPeriodicWindowUs = 125;
constexpr Micros kFullSpeedEraseUs = 20000;

// Only these two commands leave an answer for the host to read; the exchange of any other command
// ends when its write is taken.
bool has_answer(uint8_t command)
{
    return command == BL_CMD_QUERY_INFO || command == BL_CMD_GET_DATA;
}

} // namespace

TransferTiming TransferTiming::for_config(const Config &config)
{
    // Fields start at zero, so without full_speed_timing every helper below returns its input
    // unchanged or adds nothing.
    TransferTiming timing;
    if (config.full_speed_timing) {
        timing.frame_us = kFullSpeedFrameUs;
        timing.periodic_window_us = kPeriodicWindowUs;
        timing.erase_us = kFullSpeedEraseUs;
    }
    return timing;
}

Micros TransferTiming::carrying_frame(Micros queued) const
{
    // A zero frame means instant timing, and the early return also keeps the modulo below from
    // dividing by zero.
    if (frame_us == 0)
        return queued;
    const Micros frame_start = queued - queued % frame_us;
    // With 1000 us frames and a 125 us window, 2100 gives frame start 2000 and offset 100 < 125,
    // so 2000; 2200 has offset 200, so it waits for 3000.
    return queued - frame_start < periodic_window_us ? frame_start : frame_start + frame_us;
}

Micros TransferTiming::taken_at(Micros sent, Micros device_free) const
{
    // The write completes at the end of the carrying frame's window; for example sent 0 to a free
    // device gives 0 + 125 = 125.
    return carrying_frame(std::max(sent, device_free)) + periodic_window_us;
}

Micros TransferTiming::busy_after(uint8_t command) const
{
    return command == BL_CMD_ERASE ? erase_us : 0;
}

Micros TransferTiming::answer_read_at(Micros answer_ready, Micros read_started) const
{
    // A command taken at 125 sits at offset 125, past the window, so its answer rides frame 1000
    // and a read started at 125 returns at 1125.
    return std::max(carrying_frame(answer_ready) + periodic_window_us, read_started);
}

std::vector<Micros> modelled_exchange_times(const std::vector<Report> &reports, const TransferTiming &timing)
{
    std::vector<Micros> times;
    times.reserve(reports.size());
    Micros now = 0;
    Micros device_free = 0;
    for (const Report &report : reports) {
        // The command code is taken from the report's second byte.
        const uint8_t command = report[1];
        const Micros sent = now;
        const Micros taken = timing.taken_at(sent, device_free);
        // After an ERASE taken at 125, the device is free only from 20125; the next report sent at
        // 125 is then carried in frame 21000 and taken at 21125.
        device_free = taken + timing.busy_after(command);
        // The read is started the moment the write completes, so an answered exchange ends when
        // the answer reaches the host.
        now = has_answer(command) ? timing.answer_read_at(taken, taken) : taken;
        times.push_back(now - sent);
    }
    return times;
}

Micros modelled_total_time(const std::vector<Report> &reports, const TransferTiming &timing)
{
    const std::vector<Micros> times = modelled_exchange_times(reports, timing);
    // The Micros{0} start makes std::accumulate sum in Micros rather than int.
    return std::accumulate(times.begin(), times.end(), Micros{0});
}

} // namespace sim
