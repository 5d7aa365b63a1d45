#pragma once

// Faults of the device-setup services that real hosts show now and then, so
// that tests can drive the transport's handling of them. Put under the
// layer's services at link time (--wrap), so the layer itself carries none.
// The index is the enumeration index within a device-information list.

#include "platform/win32_api.h"

namespace device_setup_faults {

// SetupDiGetClassDevsW returns INVALID_HANDLE_VALUE while set.
void fail_device_info_lists(bool fail);

// The detail query with a buffer fails for the interface at `index`.
void fail_interface_detail(DWORD index);

// The size query for the interface at `index` reports `size` bytes
// (0: no size at all) instead of the size the path needs.
void report_interface_detail_size(DWORD index, DWORD size);

// Every device-setup service behaves normally again.
void clear();

} // namespace device_setup_faults
