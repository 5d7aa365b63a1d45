#pragma once

#include "worker/device_choice.h"

#include <QString>
#include <QStringList>

struct CommandRequest {
    enum class Command { Info, Update, List };

    Command command = Command::Info;
    bool yes = false;    // update without asking
    bool json = false;
    bool all = false;    // update: every Kest I at once
    bool station = false;   // update: each Kest I as it is plugged in
    int count = 0;          // station: units to update, 0 for no end but Ctrl-C
    int wait_ms = 0;     // how long to wait for the device
    // info and update: the one Kest I unless --serial or --path says which.
    DeviceChoice choice{DeviceChoice::Kind::Only, QString(), QString()};
};

enum class ParseOutcome { Run, Help, UsageError };

// The arguments as QCoreApplication::arguments() gives them, program name first.
// *error names the mistake on a usage error.
ParseOutcome parse_command_line(const QStringList &arguments, CommandRequest *request, QString *error);

// What --help prints.
QString help_text();
