#pragma once

// What is plugged into this layer, and what it has open. The program plugs in
// its devices once at start; everything else of it goes through the Windows
// services alone.

#include "platform/hid_backend.h"

#include <memory>

namespace platform {

// Replaces the devices on the bus (null: none, as before the first call).
// Interfaces seen earlier in the process stay in the enumeration (and fail to
// open), as on Windows.
void install_backend(std::shared_ptr<HidBackend> backend);

// Forgets every interface seen so far (a fresh process, for tests).
void forget_seen_interfaces();

// Open objects by kind, for leak checks.
int open_device_handles();
int open_events();
int open_device_info_lists();
// Transfers started on any device and not completed yet.
int pending_transfers();

} // namespace platform
