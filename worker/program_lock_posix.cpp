// The lock between programs as flock(2) on a lock file: the kernel lets go
// of it when the last descriptor of its open closes, at the holder's death
// too. Each take opens the file anew, so two locks of one process exclude
// each other as two programs do.

#include "worker/program_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Readable by every user: flock needs no more than a read-only open, so the
// programs of all users share one file.
constexpr mode_t LOCK_FILE_MODE = 0644;

// The folder is one that every user may write, where someone else may have
// put something at the name: no symbolic link is followed, and only a
// regular file serves (the open of a FIFO would wait for a writer).
int open_lock_file(const QString &path, QString *problem)
{
    const int descriptor = open(QFile::encodeName(path).constData(),
                                O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, LOCK_FILE_MODE);
    if (descriptor < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        *problem = QStringLiteral("not a regular file");
        return -1;
    }
    // The creator's umask may have kept the others out.
    if (status.st_uid == geteuid() && (status.st_mode & 0444) != 0444)
        fchmod(descriptor, LOCK_FILE_MODE);
    return descriptor;
}

} // namespace

bool ProgramLock::try_take()
{
    if (taken)
        return true;
    QString problem;
    const int opened = open_lock_file(path, &problem);
    if (opened >= 0) {
        int result;
        do {
            result = flock(opened, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            descriptor = opened;
            taken = true;
            return true;
        }
        const int error = errno;
        close(opened);
        if (error == EWOULDBLOCK)
            return false;
        problem = QString::fromLocal8Bit(std::strerror(error));
    }
    warn_unusable(problem);
    taken = true;
    return true;
}

void ProgramLock::release()
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    taken = false;
}

QString ProgramLock::host_file()
{
    // The FHS's folder for lock files, open to every user (sticky) on Debian.
    const QString folder = QFileInfo(QStringLiteral("/run/lock")).isDir() ? QStringLiteral("/run/lock") : QDir::tempPath();
    return folder + QStringLiteral("/velandrix-kest.lock");
}
