#pragma once

#include "platform/win32_api.h"

#include <cstring>

namespace platform {

// The HID device interface class, {4D1E55B2-F16F-11CF-88CB-001111000030}.
constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

inline bool is_hid_interface_class(const GUID *guid)
{
    return guid && std::memcmp(guid, &kHidInterfaceClass, sizeof(GUID)) == 0;
}

} // namespace platform
