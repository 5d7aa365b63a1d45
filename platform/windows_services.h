#pragma once

// The Windows services the transport and the worker call. On Windows they are
// the SDK's own; elsewhere platform/ provides the same subset.
#ifdef _WIN32
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
// Keeps out the smart-card and other headers whose macros clash with our names.
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <setupapi.h>
extern "C" {
#  include <hidsdi.h>
}
#else
#  include "platform/win32_api.h"
#endif
