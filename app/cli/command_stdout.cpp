/*
 * Sends the command's own lines through a duplicate of the standard output descriptor and points
 * the original descriptor at standard error, or at the null device when diagnostics are off.
 * Stdout is flushed first, so that text already buffered reaches the original destination.
 */
#include "app/cli/command_stdout.h"

#include "app/cli/standard_descriptors.h"

std::FILE *take_standard_output(bool diagnostics_shown)
{
    std::fflush(stdout);
    const int command_fd = descriptors::duplicate(descriptors::of(stdout));
    if (command_fd < 0)
        return nullptr;
    std::FILE *command_stream = descriptors::stream_on(command_fd);
    if (!command_stream) {
        descriptors::close(command_fd);
        return nullptr;
    }
    // If no diagnostics descriptor can be had, stdout keeps its old target. Only the null device's
    // descriptor is closed after the copy; standard error's stays open.
    const int diagnostics_fd = diagnostics_shown ? descriptors::of(stderr) : descriptors::open_null_device();
    if (diagnostics_fd >= 0) {
        descriptors::duplicate_onto(diagnostics_fd, descriptors::of(stdout));
        if (!diagnostics_shown)
            descriptors::close(diagnostics_fd);
    }
    // Each newline in its place among the other diagnostics.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return command_stream;
}
