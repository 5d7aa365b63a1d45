/*
 * Picks the lock file path from the environment and, when there is one, gives the program's claims
 * a lock on that file.
 */
#include "app/program_lock_file.h"

#include "worker/program_lock.h"
#include "worker/unit_claims.h"

#include <QDir>
#include <QFileInfo>

QString program_lock_file(bool simulated_devices)
{
    const QString chosen = qEnvironmentVariable("VELANDRIX_LOCK_FILE");
    if (!chosen.isEmpty())
        return chosen;
    if (!simulated_devices)
        return ProgramLock::host_file();
    const QString state = qEnvironmentVariable("VELANDRIX_SIM_STATE");
    if (state.isEmpty())
        return QString();
    // A state folder holds the lock inside it, as sim/velandrix-kest.lock; a state file gets a
    // sibling, so sim.json gives sim.json.lock.
    if (QFileInfo(state).isDir())
        return QDir(state).filePath(QStringLiteral("velandrix-kest.lock"));
    return state + QStringLiteral(".lock");
}

void install_program_lock(bool simulated_devices)
{
    const QString file = program_lock_file(simulated_devices);
    if (!file.isEmpty())
        UnitClaims::of_program()->use_program_lock(std::make_unique<ProgramLock>(file));
}
