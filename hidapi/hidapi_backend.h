#pragma once

// Real HID devices through hidapi, presented as Windows HID interfaces.

#include "platform/hid_backend.h"
#include "hidapi/hidapi_library.h"

#include <memory>

namespace hidapi {

// What sits below hidapi: real devices, or devices faked there for tests.
enum class HidapiDevices { Real, Faked };

class HidapiBackend final : public platform::HidBackend {
public:
    explicit HidapiBackend(std::shared_ptr<HidapiLibrary> library, HidapiDevices devices = HidapiDevices::Real);

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return devices == HidapiDevices::Real; }
    // udev's, beside hidapi's.
    std::vector<platform::UsbDevice> usb_devices() override;

private:
    const std::shared_ptr<HidapiLibrary> library;
    const HidapiDevices devices;
};

// The backend over the installed libhidapi.
std::shared_ptr<platform::HidBackend> make_hidapi_backend(HidapiDevices devices);

} // namespace hidapi
