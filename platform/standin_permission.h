#pragma once

// Whether the stand-in firmware image, a pattern that no device can run, may
// be installed on the device behind an open handle: only on one that is not
// real hardware. Every device on Windows is real.

#include "platform/windows_services.h"

namespace platform {

#ifdef _WIN32
inline bool standin_may_be_installed(HANDLE)
{
    return false;
}
#else
bool standin_may_be_installed(HANDLE device);
#endif

} // namespace platform
