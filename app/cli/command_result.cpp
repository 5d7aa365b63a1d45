#include "app/cli/command_result.h"

int exit_code(CommandResult result)
{
    switch (result) {
    case CommandResult::Updated:
    case CommandResult::UpToDate:
    case CommandResult::Identified:
    case CommandResult::Listed:
        return 0;
    case CommandResult::Failed:
        return 1;
    case CommandResult::NoDevice:
        return 3;
    case CommandResult::NotSupported:
        return 4;
    case CommandResult::Interrupted:
        return 5;
    case CommandResult::Unchosen:
        return 6;
    }
    return 1;
}

QString result_name(CommandResult result)
{
    switch (result) {
    case CommandResult::Updated:
        return QStringLiteral("updated");
    case CommandResult::UpToDate:
        return QStringLiteral("up-to-date");
    case CommandResult::Identified:
        return QStringLiteral("identified");
    case CommandResult::Listed:
        return QStringLiteral("listed");
    case CommandResult::Failed:
        return QStringLiteral("failed");
    case CommandResult::NoDevice:
        return QStringLiteral("no-device");
    case CommandResult::NotSupported:
        return QStringLiteral("not-supported");
    case CommandResult::Interrupted:
        return QStringLiteral("interrupted");
    case CommandResult::Unchosen:
        return QStringLiteral("not-chosen");
    }
    return QStringLiteral("failed");
}
