#include "sim/simulated_bench.h"

#include "platform/windows_services.h"

namespace sim {

SimulatedBench::SimulatedBench(std::vector<std::shared_ptr<SimulatedKest>> kests) : devices(std::move(kests)) {}

std::vector<std::u16string> SimulatedBench::present_interfaces()
{
    std::vector<std::u16string> paths;
    for (const auto &kest : devices) {
        const std::vector<std::u16string> own = kest->present_interfaces();
        paths.insert(paths.end(), own.begin(), own.end());
    }
    return paths;
}

std::vector<platform::UsbDevice> SimulatedBench::usb_devices()
{
    std::vector<platform::UsbDevice> listed;
    for (const auto &kest : devices) {
        const std::vector<platform::UsbDevice> own = kest->usb_devices();
        listed.insert(listed.end(), own.begin(), own.end());
    }
    return listed;
}

std::unique_ptr<platform::HidConnection> SimulatedBench::open(const std::u16string &path)
{
    // A device that has the path says more (access denied) than those that do not.
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (const auto &kest : devices) {
        if (auto connection = kest->open(path))
            return connection;
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            error = GetLastError();
    }
    SetLastError(error);
    return nullptr;
}

} // namespace sim
