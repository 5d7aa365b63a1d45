#pragma once

// Tests of the whole program run with cancellations that complete late, as a
// slow one does on Windows: every time-out and every stop of the worker then
// goes through a completion that lands well after CancelIo returned.

#include "platform/test_hooks.h"

// Clock time from a cancellation to the cancelled transfer's completion.
constexpr platform::Micros kLateCancellationUs = 20 * 1000;

inline void complete_cancellations_late()
{
    platform::test_hooks::delay_cancellations(kLateCancellationUs);
}
