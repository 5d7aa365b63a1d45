/*
 * Wraps one simulated device. A KestBus subclass holds the device's bus state and is shared with
 * each KestConnection opened on it, while UsbBinding decides whether a HID interface is on USB at
 * all. Listing and open check the binding first and then defer to the bus; the inspection and
 * cable methods forward straight to the bus. simulated_kests_from_environment parses the settings
 * and gives each device its own state file and bus position.
 */
#include "sim/simulated_kest.h"

#include "sim/kest_bus.h"
#include "sim/kest_connection.h"
#include "platform/windows_services.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace sim {

namespace {

// Windows gives each USB port its own instance id; the first port's is the
// one a single simulated device has always had.
std::u16string interface_path(unsigned bus_position)
{
    char instance[16];
    // Each bus position adds to the instance number, printed as eight hex digits; the buffer
    // leaves room for the terminating null.
    std::snprintf(instance, sizeof instance, "%08x", 0x1a2b3c4du + bus_position);
    std::u16string path = u"\\\\?\\hid#vid_04d8&pid_003c#7&";
    // The digits are ASCII, so widening each char gives the same character in UTF-16.
    for (const char *c = instance; *c; ++c)
        path += static_cast<char16_t>(*c);
    return path + u"&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// Where each device keeps its flash: one file for one device, as always; a
// folder holds one file per device. Several devices never share one file.
std::vector<std::string> state_files(const char *setting, size_t devices)
{
    std::vector<std::string> files(devices);
    // An empty string in files means that device's flash is kept nowhere.
    if (!setting || !*setting)
        return files;
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be checked counts as not a
    // folder.
    if (std::filesystem::is_directory(setting, error)) {
        for (size_t i = 0; i < devices; ++i)
            files[i] = (std::filesystem::path(setting) / ("kest-" + std::to_string(i + 1) + ".state")).string();
    } else if (devices == 1) {
        // A single device takes the setting as its file, including a path that does not exist yet.
        files[0] = setting;
    } else {
        // Every entry stays empty here, so no device keeps its flash.
        std::fprintf(stderr,
                     "VELANDRIX_SIM_STATE: %s is not a folder, and %zu devices cannot share one file; "
                     "their flash is not kept\n",
                     setting, devices);
    }
    return files;
}

} // namespace

// Only gives KestBus a private name here; it inherits every KestBus constructor.
class SimulatedKest::Impl : public KestBus {
public:
    using KestBus::KestBus;
};

SimulatedKest::SimulatedKest(const Config &config, std::string state_file, unsigned bus_position)
    : impl(std::make_shared<Impl>(config, std::move(state_file), interface_path(bus_position))),
      usb(config, bus_position)
{
}

// Handles still open keep the device's bus alive until they are closed.
SimulatedKest::~SimulatedKest() = default;

std::vector<std::u16string> SimulatedKest::present_interfaces()
{
    // Without the HID binding the device's USB entry is still listed, but it has no interfaces.
    return usb.hid() ? impl->present_interfaces() : std::vector<std::u16string>{};
}

std::vector<platform::UsbDevice> SimulatedKest::usb_devices()
{
    return impl->present() ? std::vector<platform::UsbDevice>{usb.device()} : std::vector<platform::UsbDevice>{};
}

std::vector<platform::ListedInterface> SimulatedKest::listed_interfaces()
{
    return impl->listed_interfaces();
}

std::unique_ptr<platform::HidConnection> SimulatedKest::open(const std::u16string &path)
{
    // Reports the same error as a device that lacks the path, so SimulatedBench::open does not let
    // it hide another device's error.
    if (!usb.hid()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    KestBus::Link *link = impl->open(path);
    if (!link)
        return nullptr;
    // The connection receives the shared bus together with the link that impl->open returned.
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

void SimulatedKest::bind_hid_driver()
{
    usb.bind_hid();
}

std::vector<std::shared_ptr<SimulatedKest>> simulated_kests_from_environment(bool *unreadable_recording)
{
    const char *description = std::getenv("VELANDRIX_SIMULATOR");
    if (!description || !*description)
        return {};
    std::string error;
    const auto configs = parse_configs(description, &error);
    if (!configs) {
        std::fprintf(stderr, "%s\n", error.c_str());
        // Set only on failure, where it tells whether the setting began with replay:; a successful
        // parse leaves the flag untouched.
        if (unreadable_recording)
            *unreadable_recording = std::string(description).rfind("replay:", 0) == 0;
        return {};
    }
    // A recorded device has no flash of its own to keep.
    const bool replayed = configs->front().scenario == Scenario::Replay;
    // front() exists because a successful parse yields at least one config; a replay yields
    // exactly one.
    const std::vector<std::string> files =
        state_files(replayed ? nullptr : std::getenv("VELANDRIX_SIM_STATE"), configs->size());
    std::vector<std::shared_ptr<SimulatedKest>> kests;
    // Serial positions count from 1 inside parse_configs and bus positions from 0 here, so the
    // first device gets the first port's interface path.
    for (size_t i = 0; i < configs->size(); ++i)
        kests.push_back(std::make_shared<SimulatedKest>((*configs)[i], files[i], unsigned(i)));
    return kests;
}

} // namespace sim
