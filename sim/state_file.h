#pragma once

// The simulated device's flash and mode kept in a file between runs: the
// 32 768 flash bytes by address, then a small versioned trailer.

#include "sim/flash_contents.h"

#include <optional>
#include <string>

namespace sim {

struct PersistedState {
    Flash flash{};
    bool validity_mark = false;
    bool bootloader = false;   // the mode it comes back in
};

// nullopt with an empty *problem when there is no such file; nullopt with a
// one-line *problem when the file is unreadable, short or corrupt.
std::optional<PersistedState> load_state(const std::string &path, std::string *problem);

// Replaces the file atomically (temporary file in the same folder, then a
// rename), so a reader never sees half a state. False, with *problem, on failure.
bool save_state(const std::string &path, const PersistedState &state, std::string *problem);

} // namespace sim
