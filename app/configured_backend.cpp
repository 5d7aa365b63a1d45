#include "app/configured_backend.h"

#include "hidapi/hidapi_backend.h"
#include "platform/bus.h"
#include "sim/simulated_kest.h"

#include <cstdlib>
#include <cstring>

void install_configured_backend()
{
    if (std::getenv("VELANDRIX_SIMULATOR")) {
        // A malformed setting leaves the bus empty (the simulator has said why).
        platform::install_backend(sim::simulated_kest_from_environment());
        return;
    }
    // For devices faked below hidapi (umockdev) only: lets a build with the
    // stand-in image update them.
    const char *standin_on_hidapi = std::getenv("VELANDRIX_STANDIN_ON_HIDAPI");
    const bool faked = standin_on_hidapi && std::strcmp(standin_on_hidapi, "1") == 0;
    platform::install_backend(
        hidapi::make_hidapi_backend(faked ? hidapi::HidapiDevices::Faked : hidapi::HidapiDevices::Real));
}
