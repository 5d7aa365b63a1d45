#include "app/configured_backend.h"

#include "app/program_lock_file.h"
#include "hidapi/hidapi_backend.h"
#include "platform/bus.h"
#include "sim/simulated_bench.h"
#include "worker/unit_probe.h"

#include <cstdlib>
#include <cstring>

bool install_configured_backend()
{
    const bool simulated = std::getenv("VELANDRIX_SIMULATOR") != nullptr;
    install_program_lock(simulated);
    if (simulated) {
        // A malformed setting leaves the bus empty (the simulator has said why).
        bool unreadable_recording = false;
        auto kests = sim::simulated_kests_from_environment(&unreadable_recording);
        platform::install_backend(kests.empty() ? nullptr : std::make_shared<sim::SimulatedBench>(std::move(kests)));
        return !unreadable_recording;
    }
    // For devices faked below hidapi (umockdev) only: lets a build with the
    // stand-in image update them.
    const char *standin_on_hidapi = std::getenv("VELANDRIX_STANDIN_ON_HIDAPI");
    const bool faked = standin_on_hidapi && std::strcmp(standin_on_hidapi, "1") == 0;
    platform::install_backend(hidapi::make_hidapi_backend(
        {KEST_VENDOR_ID, KEST_PRODUCT_ID}, faked ? hidapi::HidapiDevices::Faked : hidapi::HidapiDevices::Real));
    return true;
}
