#pragma once

// Tests of the whole program run on the layer at its strictest. Cancelled
// transfers complete late, as a slow one does on Windows, so every time-out
// and every stop of the worker goes through a completion that lands well
// after CancelIo returned. A wait on a transfer that never started, which
// would hang the test for good, ends after a while and is counted, for the
// test's cleanup to fail on.

#include "tests/support/test_hooks.h"

class StrictLayer {
public:
    // Clock time from a cancellation to the cancelled transfer's completion.
    static constexpr platform::Micros kCancellationUs = 20 * 1000;
    // Clock time after which a wait on a transfer that never started gives up.
    static constexpr platform::Micros kEndlessWaitUs = 10 * 1000 * 1000;

    StrictLayer() : given_up_before(platform::test_hooks::endless_waits_given_up())
    {
        platform::test_hooks::delay_cancellations(kCancellationUs);
        platform::test_hooks::limit_endless_waits(kEndlessWaitUs);
    }

    int endless_waits_given_up() const { return platform::test_hooks::endless_waits_given_up() - given_up_before; }

private:
    const int given_up_before;
};
