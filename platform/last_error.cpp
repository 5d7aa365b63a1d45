/*
 * Keeps each thread's last error separately, as Windows does.
 */
#include "platform/win32_api.h"

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

} // namespace

DWORD GetLastError()
{
    return last_error;
}

void SetLastError(DWORD error)
{
    last_error = error;
}
