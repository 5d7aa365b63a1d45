#include "platform/bus.h"
#include "platform/hidapi_backend.h"

#include "sim/simulated_kest.h"

#include <cstdlib>
#include <cstring>

namespace platform {

void install_configured_backend()
{
    if (std::getenv("VELANDRIX_SIMULATOR")) {
        // A malformed setting leaves the bus empty (the simulator has said why).
        install_backend(sim::simulated_kest_from_environment());
        return;
    }
    // For devices faked below hidapi (umockdev) only: lets a build with the
    // stand-in image update them.
    const char *standin_on_hidapi = std::getenv("VELANDRIX_STANDIN_ON_HIDAPI");
    const bool faked = standin_on_hidapi && std::strcmp(standin_on_hidapi, "1") == 0;
    install_backend(make_hidapi_backend(faked ? HidapiDevices::Faked : HidapiDevices::Real));
}

} // namespace platform
