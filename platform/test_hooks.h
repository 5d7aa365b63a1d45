#pragma once

// Faults of the device-setup services that real hosts show now and then, so
// that tests can drive the transport's handling of them, and the settings that
// let tests see Windows' slower corners. The index is the enumeration index
// within a device-information list.

#include "platform/clock.h"
#include "platform/win32_api.h"

namespace platform::test_hooks {

// SetupDiGetClassDevsW returns INVALID_HANDLE_VALUE while set.
void fail_device_info_lists(bool fail);

// The detail query with a buffer fails for the interface at `index`.
void fail_interface_detail(DWORD index);

// The size query for the interface at `index` reports `size` bytes
// (0: no size at all) instead of the size the path needs.
void report_interface_detail_size(DWORD index, DWORD size);

// Every device-setup service behaves normally again.
void clear_device_setup_faults();

// Cancelled transfers complete `delay` of clock time after CancelIo,
// CancelIoEx or CloseHandle asked for it (0: as soon as the backend gets to it).
void delay_cancellations(Micros delay);

// GetOverlappedResult(..., TRUE) on a transfer that never started waits for
// good, as on Windows. With a limit it gives up after `limit` of clock time
// instead, with a line on stderr, and counts it (0: no limit).
void limit_endless_waits(Micros limit);
int endless_waits_given_up();

} // namespace platform::test_hooks
