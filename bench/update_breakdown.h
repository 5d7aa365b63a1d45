#pragma once

// One unit's update as its connection timed it, held against the device's
// timing model. Frames are fixed on the clock, so whatever an update takes
// above its floor is frames lost; replaying the model with the simulator's
// own lateness (each completion after its modelled time) and an instant host
// tells how much of that the simulator costs; the rest is the program's
// turnarounds (its threads, the platform layer, the link).

#include "timed_link.h"

#include "sim/transfer_timing.h"

#include <optional>
#include <vector>

namespace bench {

struct UpdateBreakdown {
    platform::Micros started = 0;       // the erase's write
    platform::Micros ended = 0;         // the restart's write completed
    platform::Micros floor_us = 0;      // neither the host nor the simulator late
    platform::Micros simulator_us = 0;  // the simulator as late as it was, the host instant
    platform::Micros actual_us = 0;

    platform::Micros simulator_part_us() const { return simulator_us - floor_us; }
    platform::Micros program_part_us() const { return actual_us - simulator_us; }
};

// From the connection's erase to its restart; nullopt when it holds no whole update.
std::optional<UpdateBreakdown> break_down_update(const std::vector<TransferTimes> &connection,
                                                 const sim::TransferTiming &timing);

} // namespace bench
