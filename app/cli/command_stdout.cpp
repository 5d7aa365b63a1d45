#include "app/cli/command_stdout.h"

#include <fcntl.h>

#ifdef _WIN32
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char *const NULL_DEVICE = "NUL";
int descriptor_of(std::FILE *stream) { return _fileno(stream); }
int duplicate(int fd) { return _dup(fd); }
void duplicate_onto(int fd, int onto) { _dup2(fd, onto); }
void close_descriptor(int fd) { _close(fd); }
int open_for_writing(const char *path) { return _open(path, _O_WRONLY); }
std::FILE *stream_on(int fd) { return _fdopen(fd, "w"); }
#else
const char *const NULL_DEVICE = "/dev/null";
int descriptor_of(std::FILE *stream) { return fileno(stream); }
int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }
void duplicate_onto(int fd, int onto) { dup2(fd, onto); }
void close_descriptor(int fd) { close(fd); }
int open_for_writing(const char *path) { return open(path, O_WRONLY | O_CLOEXEC); }
std::FILE *stream_on(int fd) { return fdopen(fd, "w"); }
#endif

} // namespace

std::FILE *take_standard_output(bool diagnostics_shown)
{
    std::fflush(stdout);
    const int command_fd = duplicate(descriptor_of(stdout));
    if (command_fd < 0)
        return nullptr;
    std::FILE *command_stream = stream_on(command_fd);
    if (!command_stream) {
        close_descriptor(command_fd);
        return nullptr;
    }
    const int diagnostics_fd = diagnostics_shown ? descriptor_of(stderr) : open_for_writing(NULL_DEVICE);
    if (diagnostics_fd >= 0) {
        duplicate_onto(diagnostics_fd, descriptor_of(stdout));
        if (!diagnostics_shown)
            close_descriptor(diagnostics_fd);
    }
    // Each newline in its place among the other diagnostics.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return command_stream;
}
