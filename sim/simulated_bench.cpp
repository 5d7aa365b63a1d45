/*
 * Presents several SimulatedKest devices as one HidBackend. Every listing joins each device's own
 * listing, in device order, and open asks each device in turn until one returns a connection.
 */
#include "sim/simulated_bench.h"

#include "platform/windows_services.h"

namespace sim {

namespace {

// What each device lists, in the order of the devices.
template <class Item>
std::vector<Item> each_listing(const std::vector<std::shared_ptr<SimulatedKest>> &devices,
                               std::vector<Item> (SimulatedKest::*listing)())
{
    std::vector<Item> listed;
    for (const auto &kest : devices) {
        // Calls the given member function on this device through the member pointer.
        const std::vector<Item> own = ((*kest).*listing)();
        listed.insert(listed.end(), own.begin(), own.end());
    }
    return listed;
}

} // namespace

SimulatedBench::SimulatedBench(std::vector<std::shared_ptr<SimulatedKest>> kests) : devices(std::move(kests)) {}

std::vector<std::u16string> SimulatedBench::present_interfaces()
{
    return each_listing(devices, &SimulatedKest::present_interfaces);
}

std::vector<platform::UsbDevice> SimulatedBench::usb_devices()
{
    return each_listing(devices, &SimulatedKest::usb_devices);
}

std::vector<platform::ListedInterface> SimulatedBench::listed_interfaces()
{
    std::vector<platform::ListedInterface> listed;
    for (const auto &kest : devices) {
        const std::vector<platform::ListedInterface> own = kest->listed_interfaces();
        listed.insert(listed.end(), own.begin(), own.end());
    }
    return listed;
}

std::unique_ptr<platform::HidConnection> SimulatedBench::open(const std::u16string &path)
{
    // A device that has the path says more (access denied) than those that do not.
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const auto &kest : devices) {
        // The first device that opens the path wins, and the devices after it are not asked.
        if (auto connection = kest->open(path))
            return connection;
        // Errors other than not-found are kept, the last one winning, so a refusal by the device
        // that has the path is what the caller reads.
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            error = GetLastError();
    }
    // Set again because the calls to later devices may have overwritten the error.
    SetLastError(error);
    return nullptr;
}

} // namespace sim
