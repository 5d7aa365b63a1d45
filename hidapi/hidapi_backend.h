#pragma once

// Real HID devices through hidapi, presented as Windows HID interfaces.

#include "platform/hid_backend.h"
#include "hidapi/hidapi_library.h"
#include "hidapi/report_descriptor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace hidapi {

// What sits below hidapi: real devices, or devices faked there for tests.
enum class HidapiDevices { Real, Faked };

// The ids of the device the program speaks frames to.
struct FrameDeviceIds {
    unsigned short vendor_id;
    unsigned short product_id;
};

class HidapiBackend final : public platform::HidBackend {
public:
    // Only devices whose descriptor declares frame reports are presented; one
    // of `frame_device`'s ids that declares none is not one, and is told once
    // in a debug line.
    HidapiBackend(std::shared_ptr<HidapiLibrary> library, FrameDeviceIds frame_device,
                  HidapiDevices devices = HidapiDevices::Real);

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return devices == HidapiDevices::Real; }
    // udev's, beside hidapi's.
    std::vector<platform::UsbDevice> usb_devices() override;

private:
    // The device's frame reports, from its descriptor.
    std::optional<FrameReports> frame_reports_of(const hid_device_info &info);

    const std::shared_ptr<HidapiLibrary> library;
    const FrameDeviceIds frame_device;
    const HidapiDevices devices;
    std::mutex mutex;
    std::set<std::string> told_passed_by;
};

// The backend over the installed libhidapi.
std::shared_ptr<platform::HidBackend> make_hidapi_backend(FrameDeviceIds frame_device, HidapiDevices devices);

} // namespace hidapi
