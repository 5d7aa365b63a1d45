/*
 * Keeps the lock file's path and a warning given at most once per lock; the platform files take
 * and release the lock, and the destructor releases it.
 */
#include "worker/program_lock.h"

#include <QDebug>

ProgramLock::ProgramLock(const QString &file) : path(file) {}

ProgramLock::~ProgramLock()
{
    release();
}

void ProgramLock::warn_unusable(const QString &problem)
{
    if (warned)
        return;
    warned = true;
    qWarning().noquote() << "The lock between programs cannot be used (" + path + ": " + problem +
                                "); another program may talk to the same Kest I";
}
