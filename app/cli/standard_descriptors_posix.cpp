/*
 * POSIX versions of the descriptor calls. New descriptors get close-on-exec, so programs this one
 * starts do not inherit them.
 */
#include "app/cli/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace descriptors {

int of(std::FILE *stream)
{
    return fileno(stream);
}

int duplicate(int fd)
{
    // Lowest free descriptor at 0 or above, with close-on-exec set in the same call.
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void duplicate_onto(int fd, int onto)
{
    dup2(fd, onto);
}

void close(int fd)
{
    ::close(fd);
}

int open_null_device()
{
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

std::FILE *stream_on(int fd)
{
    return fdopen(fd, "w");
}

} // namespace descriptors
