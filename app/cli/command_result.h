#pragma once

#include <QString>

// How a command ends: its exit code, and its name in the JSON output.
enum class CommandResult {
    Updated,        // 0
    UpToDate,       // 0
    Identified,     // 0, info
    Listed,         // 0, list: at least one device
    Failed,         // 1: the device stays in update mode; a new run finishes it
    NoDevice,       // 3: none within the wait
    NotSupported,   // 4: newer, of another type, or an unsupported bootloader
    Interrupted,    // 5
    Unchosen,       // 6: several Kest I and no choice, or a serial that several report
};

constexpr int USAGE_ERROR_EXIT = 2;

int exit_code(CommandResult result);
QString result_name(CommandResult result);
