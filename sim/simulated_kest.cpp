#include "sim/simulated_kest.h"

#include "sim/kest_bus.h"
#include "sim/kest_connection.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

class SimulatedKest::Impl : public KestBus {
public:
    using KestBus::KestBus;
};

SimulatedKest::SimulatedKest(const Config &config, std::string state_file)
    : impl(std::make_shared<Impl>(config, std::move(state_file)))
{
}

// Handles still open keep the device's bus alive until they are closed.
SimulatedKest::~SimulatedKest() = default;

std::vector<std::u16string> SimulatedKest::present_interfaces()
{
    return impl->present_interfaces();
}

std::unique_ptr<platform::HidConnection> SimulatedKest::open(const std::u16string &path)
{
    KestBus::Link *link = impl->open(path);
    if (!link)
        return nullptr;
    return std::make_unique<KestConnection>(impl, link);
}

std::vector<Report> SimulatedKest::received_reports() const
{
    return impl->received_reports();
}

void SimulatedKest::clear_received_reports()
{
    impl->clear_received_reports();
}

Flash SimulatedKest::flash() const
{
    return impl->flash();
}

bool SimulatedKest::validity_mark() const
{
    return impl->validity_mark();
}

bool SimulatedKest::in_bootloader() const
{
    return impl->in_bootloader();
}

bool SimulatedKest::present() const
{
    return impl->present();
}

void SimulatedKest::unplug()
{
    impl->unplug();
}

void SimulatedKest::plug_in()
{
    impl->plug_in();
}

std::shared_ptr<SimulatedKest> simulated_kest_from_environment()
{
    const char *description = std::getenv("VELANDRIX_SIMULATOR");
    if (!description || !*description)
        return nullptr;
    std::string error;
    const auto config = parse_config(description, &error);
    if (!config) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    const char *state_file = std::getenv("VELANDRIX_SIM_STATE");
    return std::make_shared<SimulatedKest>(*config, state_file ? state_file : "");
}

} // namespace sim
