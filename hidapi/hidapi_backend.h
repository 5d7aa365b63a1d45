#pragma once

// Real HID devices through hidapi, presented as Windows HID interfaces.

#include "platform/hid_backend.h"
#include "hidapi/hidapi_library.h"

#include <memory>

namespace hidapi {

class HidapiBackend final : public platform::HidBackend {
public:
    explicit HidapiBackend(std::shared_ptr<HidapiLibrary> library);

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;

private:
    const std::shared_ptr<HidapiLibrary> library;
};

// The backend over the installed libhidapi.
std::shared_ptr<platform::HidBackend> make_hidapi_backend();

} // namespace hidapi
