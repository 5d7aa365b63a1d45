#include "platform/bus.h"
#include "platform/hidapi_backend.h"

#include "sim/simulated_kest.h"

#include <cstdlib>

namespace platform {

void install_configured_backend()
{
    if (std::getenv("VELANDRIX_SIMULATOR")) {
        // A malformed setting leaves the bus empty (the simulator has said why).
        install_backend(sim::simulated_kest_from_environment());
        return;
    }
    install_backend(make_hidapi_backend());
}

} // namespace platform
