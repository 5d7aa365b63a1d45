#pragma once

// OVERLAPPED::Internal holds the completion status as an NTSTATUS, as on
// Windows; GetOverlappedResult turns it back into a Windows error code.

#include "platform/win32_api.h"

namespace platform {

constexpr ULONG_PTR kStatusSuccess = 0;

ULONG_PTR status_for_error(DWORD error);
DWORD error_for_status(ULONG_PTR status);

} // namespace platform
