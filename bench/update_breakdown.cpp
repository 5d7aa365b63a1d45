/*
 * Picks out one update from a connection's timed transfers, from its first erase write to its
 * reset, and pairs each answered command's write with the read that follows it. The real duration
 * is then set against two replays of the device's timing model with an instant host. In one
 * replay, each completion is as late past its modelled time as the simulator made it; in the
 * other, nothing is late. simulator_lateness measures that lateness, and replayed chains the
 * exchanges back to back.
 */
#include "update_breakdown.h"

#include "link/bl_frame.h"

#include <algorithm>

namespace bench {
namespace {

using platform::Micros;

struct Exchange {
    uint8_t command;
    TransferTimes write;
    std::optional<TransferTimes> read;
};

bool answered(uint8_t command)
{
    // Only these commands are followed by a read of their answer; any other command is a lone
    // write.
    return command == BL_CMD_GET_DATA || command == BL_CMD_QUERY_INFO;
}

std::optional<std::vector<Exchange>> update_exchanges(const std::vector<TransferTimes> &connection)
{
    // With no erase, the loop below never runs and the result is nullopt.
    const auto erase = std::find_if(connection.begin(), connection.end(), [](const TransferTimes &transfer) {
        return transfer.write && transfer.command == BL_CMD_ERASE;
    });
    std::vector<Exchange> exchanges;
    for (auto at = erase; at != connection.end(); ++at) {
        // A read where a write was expected, or a transfer that never completed, means the record
        // holds no whole update.
        if (!at->write || at->completed == 0)
            return std::nullopt;
        Exchange exchange{at->command, *at, std::nullopt};
        if (answered(at->command)) {
            if (++at == connection.end() || at->write || at->completed == 0)
                return std::nullopt;
            exchange.read = *at;
        }
        exchanges.push_back(exchange);
        // Transfers after the reset are ignored; running out of transfers before a reset gives
        // nullopt.
        if (exchange.command == BL_CMD_RESET)
            return exchanges;
    }
    return std::nullopt;
}

// How late the simulator completed each transfer, by the model, given when it was started.
struct Lateness {
    Micros write = 0;
    Micros read = 0;
};

std::vector<Lateness> simulator_lateness(const std::vector<Exchange> &exchanges, const sim::TransferTiming &timing)
{
    std::vector<Lateness> late;
    // Tracks when the model frees the device for the next write, from each command's busy time.
    Micros device_free = 0;
    for (const Exchange &exchange : exchanges) {
        const Micros taken = timing.taken_at(exchange.write.started, device_free);
        device_free = taken + timing.busy_after(exchange.command);
        // Lateness is how far the real completion falls after the model's time, clamped at 0 so
        // that early completions count as on time.
        Lateness lateness{std::max<Micros>(0, exchange.write.completed - taken), 0};
        if (exchange.read) {
            const Micros due = timing.answer_read_at(taken, exchange.read->started);
            lateness.read = std::max<Micros>(0, exchange.read->completed - due);
        }
        late.push_back(lateness);
    }
    return late;
}

// The model's time for the exchanges from `start`, each started the moment
// the one before completed, each completion late by `late`.
Micros replayed(const std::vector<Exchange> &exchanges, const std::vector<Lateness> &late,
                const sim::TransferTiming &timing, Micros start)
{
    Micros now = start;
    Micros device_free = 0;
    for (size_t i = 0; i < exchanges.size(); ++i) {
        const Micros taken = timing.taken_at(now, device_free);
        device_free = taken + timing.busy_after(exchanges[i].command);
        // The next exchange starts when this write completes, or, for an answered command, when
        // its read completes.
        now = taken + late[i].write;
        if (exchanges[i].read)
            now = timing.answer_read_at(taken, now) + late[i].read;
    }
    // For example, one unanswered write taken 1000 us after start and 200 us late gives 1200.
    return now - start;
}

} // namespace

std::optional<UpdateBreakdown> break_down_update(const std::vector<TransferTimes> &connection,
                                                 const sim::TransferTiming &timing)
{
    const std::optional<std::vector<Exchange>> exchanges = update_exchanges(connection);
    if (!exchanges)
        return std::nullopt;
    UpdateBreakdown breakdown;
    breakdown.started = exchanges->front().write.started;
    // A reset is never answered, so the span ends at its write's completion.
    breakdown.ended = exchanges->back().write.completed;
    breakdown.actual_us = breakdown.ended - breakdown.started;
    const std::vector<Lateness> late = simulator_lateness(*exchanges, timing);
    breakdown.simulator_us = replayed(*exchanges, late, timing, breakdown.started);
    // Zero lateness throughout gives the floor.
    breakdown.floor_us = replayed(*exchanges, std::vector<Lateness>(late.size()), timing, breakdown.started);
    return breakdown;
}

} // namespace bench
