#pragma once

#include "app/cli/command_request.h"

#include <QString>
#include <QStringList>

enum class ParseOutcome { Run, Help, UsageError };

// The command that reads its own arguments and runs at once (report), when
// the first argument names one; null otherwise.
const CommandRow *command_run_at_once(const QStringList &arguments);

// The arguments as QCoreApplication::arguments() gives them, program name
// first, read against the table of commands. *error names the mistake on a
// usage error; request->json is set then too, as far as the arguments say.
ParseOutcome parse_command_line(const QStringList &arguments, CommandRequest *request, QString *error);

// What --help prints.
QString help_text();
