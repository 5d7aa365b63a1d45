#pragma once

// GetOverlappedResult(..., TRUE) on a transfer that never started: Windows
// waits on the transfer's event, which no completion will ever signal.

#include "platform/event_object.h"

namespace platform {

// True once someone signalled `event` (null: no one can); false when the wait
// gave up first, which only the tests' slower Windows does.
bool wait_for_event_of_transfer_that_never_started(EventObject *event);

} // namespace platform
