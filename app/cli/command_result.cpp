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

QString result_text(CommandResult result)
{
    switch (result) {
    case CommandResult::Updated:
        return QString::fromUtf8("mis à jour");
    case CommandResult::UpToDate:
        return QString::fromUtf8("déjà à jour");
    case CommandResult::Identified:
        return QString::fromUtf8("identifié");
    case CommandResult::Listed:
        return QString::fromUtf8("listé");
    case CommandResult::Failed:
        return QString::fromUtf8("échec de la mise à jour");
    case CommandResult::NoDevice:
        return QString::fromUtf8("absent");
    case CommandResult::NotSupported:
        return QString::fromUtf8("non mis à jour");
    case CommandResult::Interrupted:
        return QString::fromUtf8("interrompu");
    case CommandResult::Unchosen:
        return QString::fromUtf8("impossible à suivre");
    }
    return QString::fromUtf8("échec de la mise à jour");
}

namespace {

// Higher is worse.
int severity(CommandResult result)
{
    switch (result) {
    case CommandResult::Failed:
        return 5;
    case CommandResult::Unchosen:
        return 4;
    case CommandResult::NoDevice:
        return 3;
    case CommandResult::Interrupted:
        return 2;
    case CommandResult::NotSupported:
        return 1;
    default:
        return 0;
    }
}

} // namespace

CommandResult worse(CommandResult a, CommandResult b)
{
    return severity(b) > severity(a) ? b : a;
}
