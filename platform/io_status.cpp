#include "platform/io_status.h"

namespace platform {

namespace {

struct StatusOfError {
    DWORD error;
    ULONG_PTR status;
};

// The statuses Windows reports for the errors a HID transfer can end with.
constexpr StatusOfError kKnownStatuses[] = {
    {ERROR_OPERATION_ABORTED, 0xC0000120u},    // STATUS_CANCELLED
    {ERROR_DEVICE_NOT_CONNECTED, 0xC000009Du}, // STATUS_DEVICE_NOT_CONNECTED
    {ERROR_GEN_FAILURE, 0xC0000001u},          // STATUS_UNSUCCESSFUL
};

// Any other error travels as an NTSTATUS of the Win32 facility.
constexpr ULONG_PTR kWin32Facility = 0xC0070000u;

} // namespace

ULONG_PTR status_for_error(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return kStatusSuccess;
    for (const StatusOfError &known : kKnownStatuses) {
        if (known.error == error)
            return known.status;
    }
    return kWin32Facility | (error & 0xFFFFu);
}

DWORD error_for_status(ULONG_PTR status)
{
    if (status == kStatusSuccess)
        return ERROR_SUCCESS;
    for (const StatusOfError &known : kKnownStatuses) {
        if (known.status == status)
            return known.error;
    }
    return static_cast<DWORD>(status & 0xFFFFu);
}

} // namespace platform
