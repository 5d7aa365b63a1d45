#pragma once

// What is plugged into this layer, and what it has open. Tests and tools only;
// the program itself goes through the Windows services alone.

#include "platform/hid_backend.h"

#include <memory>

namespace platform {

// Replaces the devices on the bus. Interfaces seen earlier in the process stay
// in the enumeration (and fail to open), as on Windows.
void install_backend(std::shared_ptr<HidBackend> backend);

// Chooses the backend from the environment: a simulated device when
// VELANDRIX_SIMULATOR is set, real devices otherwise (or, with
// VELANDRIX_STANDIN_ON_HIDAPI=1, devices faked below hidapi). Done once, on
// first use, unless install_backend came first.
void install_configured_backend();

// Forgets every interface seen so far (a fresh process, for tests).
void forget_seen_interfaces();

// Open objects by kind, for leak checks.
int open_device_handles();
int open_events();
int open_device_info_lists();

} // namespace platform
