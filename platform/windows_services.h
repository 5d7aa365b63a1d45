#pragma once

// The Windows services the transport and the worker call. On Windows they are
// the SDK's own; elsewhere platform/ provides the same subset.
#ifdef _WIN32
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#  include <setupapi.h>
extern "C" {
#  include <hidsdi.h>
}
#else
#  include "platform/win32_api.h"
#endif
