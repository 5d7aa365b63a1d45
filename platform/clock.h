#pragma once

// The clock behind every pause and time-out of this layer (Sleep,
// WaitForSingleObject) and behind the simulated device's timing. Tests may run
// it faster than real time; real devices always run at speed 1.

#include <cstdint>

namespace platform {

using Micros = int64_t;

// Microseconds since the clock started, in the clock's own time.
Micros now_us();

// speed > 1 makes the clock's time pass that many times faster than real time.
void set_clock_speed(double speed);
double clock_speed();

// Real-time duration of a span of clock time.
int64_t real_ns_for(Micros clock_span);

// Blocks the calling thread until the clock reads at least `deadline`.
void sleep_until(Micros deadline);

} // namespace platform
