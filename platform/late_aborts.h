#pragma once

// A transfer that a cancellation took out of a backend completes the way
// Windows completes a cancelled one: later, on a thread of the layer's own,
// and no sooner than cancellation_delay() after the request.

#include "platform/clock.h"

#include <functional>

namespace platform {

// Clock time between a cancellation request and the cancelled transfer's
// completion, at the least: 0 (as soon as the layer's thread gets to it), or
// what the tests' slower Windows sets.
Micros cancellation_delay();

// Runs `complete` on the layer's thread once the cancellation delay has passed.
void complete_aborted_later(std::function<void()> complete);

} // namespace platform
