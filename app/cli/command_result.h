#pragma once

#include <QString>

// How a command ends: its exit code, and its name in the JSON output.
enum class CommandResult {
    Updated,        // 0
    UpToDate,       // 0
    Newer,          // 0: its firmware is newer than the one offered; nothing installed
    Identified,     // 0, info
    Listed,         // 0, list: at least one device
    Failed,         // 1: the device stays in update mode; a new run finishes it
    NoDevice,       // 3: none within the wait
    NotSupported,   // 4: of another type, or an unsupported bootloader
    Interrupted,    // 5
    Unchosen,       // 6: several Kest I and no choice, or a serial that several report
    UsageError,     // 2: the command line, before any device
};

// Every result, in the order a summary counts them.
constexpr CommandResult RESULTS_IN_ORDER[] = {
    CommandResult::Updated,      CommandResult::UpToDate,    CommandResult::Newer,
    CommandResult::Identified,   CommandResult::Listed,      CommandResult::Failed,
    CommandResult::NoDevice,     CommandResult::NotSupported, CommandResult::Interrupted,
    CommandResult::Unchosen,     CommandResult::UsageError,
};

int exit_code(CommandResult result);
QString result_name(CommandResult result);
// For the user, after a unit's serial: "mis à jour", "échec"...
QString result_text(CommandResult result);
// In a summary: "1 interrompu", "2 interrompus".
QString counted_result_text(CommandResult result, int count);
// Of several units' results, the one whose exit code the command ends with:
// a failed update first, since that unit waits for a new run.
CommandResult worse(CommandResult a, CommandResult b);
