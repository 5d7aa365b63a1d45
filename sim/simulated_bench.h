#pragma once

// Several simulated Kest I plugged into one bus, each on a port of its own.

#include "platform/hid_backend.h"
#include "sim/simulated_kest.h"

#include <memory>
#include <vector>

namespace sim {

class SimulatedBench : public platform::HidBackend {
public:
    explicit SimulatedBench(std::vector<std::shared_ptr<SimulatedKest>> kests);

    // Every device's interfaces, in the order of the devices.
    std::vector<std::u16string> present_interfaces() override;
    std::vector<platform::ListedInterface> listed_interfaces() override;
    // Opens on the device that has the path; as one device does, null when
    // none has it or the device refuses (SetLastError tells why).
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return false; }
    // Every device's, in the order of the devices.
    std::vector<platform::UsbDevice> usb_devices() override;

    const std::vector<std::shared_ptr<SimulatedKest>> &kests() const { return devices; }

private:
    const std::vector<std::shared_ptr<SimulatedKest>> devices;
};

} // namespace sim
