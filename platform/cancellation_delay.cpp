#include "platform/late_aborts.h"

namespace platform {

// Weak: the tests' own library puts a slower Windows in its place.
__attribute__((weak)) Micros cancellation_delay()
{
    return 0;
}

} // namespace platform
