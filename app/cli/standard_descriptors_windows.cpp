/*
 * Windows C runtime versions of the descriptor calls, through the underscore-named io.h functions.
 * No inheritance flag is passed here.
 */
#include "app/cli/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

namespace descriptors {

int of(std::FILE *stream)
{
    return _fileno(stream);
}

int duplicate(int fd)
{
    return _dup(fd);
}

void duplicate_onto(int fd, int onto)
{
    _dup2(fd, onto);
}

void close(int fd)
{
    _close(fd);
}

int open_null_device()
{
    return _open("NUL", _O_WRONLY);
}

std::FILE *stream_on(int fd)
{
    return _fdopen(fd, "w");
}

} // namespace descriptors
