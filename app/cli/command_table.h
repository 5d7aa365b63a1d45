#pragma once

#include <QStringList>

#include <memory>

class CommandOutput;
class CommandSession;
struct CommandRequest;

// The options that some commands take and others refuse; --wait, --json
// and --help go with every command.
enum CommandOption : unsigned {
    OPTION_YES = 1u << 0,
    OPTION_SERIAL = 1u << 1,
    OPTION_PATH = 1u << 2,
    OPTION_ALL = 1u << 3,
    OPTION_STATION = 1u << 4,
    OPTION_COUNT = 1u << 5,
};

// One command: what the parser accepts, what --help says of it, and what
// runs it: a session, or, for a command that reads its own arguments and
// runs at once, a function from the arguments to the exit code.
struct CommandRow {
    const char *name;
    // Its entry in --help, lines apart; %1 stands for the embedded firmware's version.
    const char *help;
    double wait_s;        // the wait for a device unless --wait says
    unsigned options;     // CommandOption, or-ed
    std::unique_ptr<CommandSession> (*session)(CommandOutput &output, const CommandRequest &request);
    int (*run_at_once)(const QStringList &arguments);

    bool takes(CommandOption option) const { return (options & option) != 0; }
};

// Every command, in the order --help lists them.
extern const CommandRow COMMANDS[];
extern const int COMMAND_COUNT;
