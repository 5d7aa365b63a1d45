#include "app/cli/command_result.h"

#include <algorithm>
#include <iterator>

namespace {

// One row per result: its exit code, its JSON name, its text after a unit's
// label and after a count above one in a summary, and how bad it is among
// several units' results (higher is worse: a failed update first, since that
// unit waits for a new run).
struct ResultRow {
    CommandResult result;
    int exit_code;
    const char *name;
    const char *text;
    const char *plural;
    int severity;
};

constexpr ResultRow RESULTS[] = {
    {CommandResult::Updated, 0, "updated", "mis à jour", "mis à jour", 0},
    {CommandResult::UpToDate, 0, "up-to-date", "déjà à jour", "déjà à jour", 0},
    // Needs nothing either, as the window says; the summary keeps it apart.
    {CommandResult::Newer, 0, "newer", "déjà plus récent", "déjà plus récents", 0},
    {CommandResult::Identified, 0, "identified", "identifié", "identifiés", 0},
    {CommandResult::Listed, 0, "listed", "listé", "listés", 0},
    {CommandResult::Failed, 1, "failed", "échec de la mise à jour", "échecs de la mise à jour", 5},
    {CommandResult::NoDevice, 3, "no-device", "absent", "absents", 3},
    {CommandResult::NotSupported, 4, "not-supported", "non mis à jour", "non mis à jour", 1},
    {CommandResult::Interrupted, 5, "interrupted", "interrompu", "interrompus", 2},
    {CommandResult::Unchosen, 6, "not-chosen", "impossible à suivre", "impossibles à suivre", 4},
    // The command's alone, before any unit: never among several units' results.
    {CommandResult::UsageError, 2, "usage-error", "erreur d'usage", "erreurs d'usage", 0},
};

constexpr int FAILED_ROW = 5;
static_assert(RESULTS[FAILED_ROW].result == CommandResult::Failed, "the row an unknown value reads as");

const ResultRow &row_of(CommandResult result)
{
    const auto row = std::find_if(std::begin(RESULTS), std::end(RESULTS),
                                  [result](const ResultRow &candidate) { return candidate.result == result; });
    // Every result has its row; an unknown value reads as a failure (the row of Failed).
    return row != std::end(RESULTS) ? *row : RESULTS[FAILED_ROW];
}

} // namespace

int exit_code(CommandResult result)
{
    return row_of(result).exit_code;
}

QString result_name(CommandResult result)
{
    return QString::fromUtf8(row_of(result).name);
}

QString result_text(CommandResult result)
{
    return QString::fromUtf8(row_of(result).text);
}

QString counted_result_text(CommandResult result, int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count > 1 ? row_of(result).plural : row_of(result).text));
}

CommandResult worse(CommandResult a, CommandResult b)
{
    return row_of(b).severity > row_of(a).severity ? b : a;
}
