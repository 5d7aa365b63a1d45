/*
 * Holds the table that the parser and --help read, and the factories that turn a parsed request
 * into a session. Each row fills exactly one of its two pointers: a session factory, or, for
 * report alone, a function run at once on the raw arguments. The wait column is in seconds. A zero
 * options mask, as list and report have, refuses every per-command option.
 */
#include "app/cli/command_table.h"

#include "app/cli/all_units_session.h"
#include "app/cli/command_request.h"
#include "app/cli/info_session.h"
#include "app/cli/list_session.h"
#include "app/cli/report_command.h"
#include "app/cli/station_session.h"
#include "app/cli/update_session.h"

#include <iterator>

namespace {

std::unique_ptr<CommandSession> list_session(CommandOutput &output, const CommandRequest &request)
{
    return std::make_unique<ListSession>(output, request.wait_ms);
}

std::unique_ptr<CommandSession> info_session(CommandOutput &output, const CommandRequest &request)
{
    return std::make_unique<InfoSession>(output, request.wait_ms, request.choice);
}

// --all takes precedence over --station, and with neither the session serves one unit chosen by
// serial, path or default. Only the station session receives the count.
std::unique_ptr<CommandSession> update_session(CommandOutput &output, const CommandRequest &request)
{
    if (request.all)
        return std::make_unique<AllUnitsSession>(output, request.yes, request.wait_ms);
    if (request.station)
        return std::make_unique<StationSession>(output, request.yes, request.wait_ms, request.count);
    return std::make_unique<UpdateSession>(output, request.yes, request.wait_ms, request.choice);
}

} // namespace

// The update help keeps %1 for the embedded firmware's version. Report's wait of 0 and null
// session mark it as run at once rather than waited on.
const CommandRow COMMANDS[] = {
    {"list",
     "affiche chaque Kest I branché, une ligne chacun : chemin, mode:, bootloader:,\n"
     "firmware:, type:, revision:, serial: ; ne leur envoie que la requête d'identification",
     2, 0, list_session, nullptr},
    {"info",
     "attend un Kest I, l'identifie et affiche mode:, bootloader:, firmware:, type:,\n"
     "revision:, serial: ; ne lui envoie que la requête d'identification",
     10, OPTION_SERIAL | OPTION_PATH, info_session, nullptr},
    {"update",
     "identifie le Kest I, le passe en mode de mise à jour, demande confirmation,\n"
     "installe le firmware v%1 et attend qu'il redémarre à jour",
     60, OPTION_YES | OPTION_SERIAL | OPTION_PATH | OPTION_ALL | OPTION_STATION | OPTION_COUNT, update_session,
     nullptr},
    {"report",
     "écrit un rapport pour le support (les journaux et le trafic des dernières\n"
     "exécutions, list --json, les versions) dans un zip : --out FICHIER, par défaut\n"
     "velandrix-report-<date>.zip ici ; affiche son chemin",
     0, 0, nullptr, ReportCommand::run},
};

// The size is taken here, where the array's bound is known, because files that see only the extern
// declaration cannot compute it.
const int COMMAND_COUNT = static_cast<int>(std::size(COMMANDS));
