#pragma once

// Whether the stand-in firmware image, a pattern that no device can run, may
// be installed on the device behind an open handle: only on one that is not
// real hardware. Windows cannot tell a faked device from a real one, so there
// every device is real unless the program's entry was told otherwise (tests
// on faked devices only).

#include "platform/windows_services.h"

#include <atomic>

namespace platform {

#ifdef _WIN32
namespace detail {
inline std::atomic<bool> standin_permitted{false};
}

inline void permit_standin_on_every_device()
{
    detail::standin_permitted = true;
}

inline bool standin_may_be_installed(HANDLE)
{
    return detail::standin_permitted;
}
#else
bool standin_may_be_installed(HANDLE device);
#endif

} // namespace platform
