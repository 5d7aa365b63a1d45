#include "platform/late_aborts.h"
#include "platform/test_hooks.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<Micros> delay{0};

} // namespace

Micros cancellation_delay()
{
    return delay;
}

void test_hooks::delay_cancellations(Micros new_delay)
{
    delay = new_delay > 0 ? new_delay : 0;
}

} // namespace platform
