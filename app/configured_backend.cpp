#include "app/configured_backend.h"

#include "hidapi/hidapi_backend.h"
#include "platform/bus.h"
#include "sim/simulated_kest.h"

#include <cstdlib>

void install_configured_backend()
{
    if (std::getenv("VELANDRIX_SIMULATOR")) {
        // A malformed setting leaves the bus empty (the simulator has said why).
        platform::install_backend(sim::simulated_kest_from_environment());
        return;
    }
    platform::install_backend(hidapi::make_hidapi_backend());
}
