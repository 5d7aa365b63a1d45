/*
 * True only when the handle resolves to a HidDevice built as not real hardware; a handle that
 * find_as does not resolve gives false.
 */
#include "platform/standin_permission.h"

#include "platform/handle_table.h"
#include "platform/hid_device.h"

namespace platform {

bool standin_may_be_installed(HANDLE device)
{
    const std::shared_ptr<HidDevice> open_device = handles::find_as<HidDevice>(device);
    return open_device && !open_device->is_real_hardware();
}

} // namespace platform
