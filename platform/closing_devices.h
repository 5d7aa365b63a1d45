#pragma once

// Devices whose handle was closed while transfers were still pending. Windows
// keeps a file object until its last transfer has completed, and so does this
// layer: the device lives on until then, and is let go of on a thread of its
// own, never inside a backend's completion (the thread that would have to
// stop when the device's connection goes).

#include <memory>

namespace platform {

class HidDevice;

// Keeps `device` until it has no transfer pending.
void keep_until_idle(std::shared_ptr<HidDevice> device);

// A closed device's last transfer has completed.
void closed_device_went_idle();

} // namespace platform
