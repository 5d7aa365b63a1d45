#pragma once

// The bus as the Windows services see it: the installed backend, and every
// interface this process has seen on it.

#include "platform/hid_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// The installed backend; null when the bus is empty.
std::shared_ptr<HidBackend> bus_backend();

// Every interface seen so far in first-seen order, the present ones marked,
// after taking in what the backend lists now.
std::vector<ListedInterface> seen_interfaces();

} // namespace platform
