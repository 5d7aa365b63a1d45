#pragma once

// Windows' slower corners, for the tests that link this library: it takes the
// place of the layer's own cancellation delay and endless wait.

#include "platform/clock.h"

namespace platform::test_hooks {

// Cancelled transfers complete `delay` of clock time after CancelIo,
// CancelIoEx or CloseHandle asked for it (0: as soon as the layer gets to it).
void delay_cancellations(Micros delay);

// GetOverlappedResult(..., TRUE) on a transfer that never started waits for
// good, as on Windows. With a limit it gives up after `limit` of clock time
// instead, with a line on stderr, and counts it (0: no limit).
void limit_endless_waits(Micros limit);
int endless_waits_given_up();

} // namespace platform::test_hooks
