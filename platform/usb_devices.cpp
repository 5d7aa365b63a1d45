/*
 * Asks the current bus backend for its USB list; with no backend installed the list is empty.
 */
#include "platform/usb_device.h"

#include "platform/bus_state.h"

namespace platform {

std::vector<UsbDevice> usb_devices()
{
    const std::shared_ptr<HidBackend> backend = bus_backend();
    return backend ? backend->usb_devices() : std::vector<UsbDevice>{};
}

} // namespace platform
