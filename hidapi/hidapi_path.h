#pragma once

// hidapi device paths (/dev/hidraw3) presented as Windows HID interface paths
// (\\?\hid#vid_04d8&pid_003c#&dev&hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}),
// lower case like Windows' own, so the transport's search runs unchanged.

#include <cstdint>
#include <optional>
#include <string>

namespace hidapi {

std::u16string hidapi_interface_path(uint16_t vendor_id, uint16_t product_id, const std::string &hidapi_path);

// The hidapi path inside an interface path, in any letter case; nullopt for a
// path not made by hidapi_interface_path.
std::optional<std::string> hidapi_path_from_interface(const std::u16string &interface_path);

} // namespace hidapi
