/*
 * POSIX side: isatty answers whether a stream is a terminal, and the console needs no preparation.
 */
#include "app/cli/terminal.h"

#include <unistd.h>

bool is_terminal(std::FILE *stream)
{
    return isatty(fileno(stream)) != 0;
}

void prepare_console()
{
}
