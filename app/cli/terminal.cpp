/*
 * Picks the Windows or the POSIX calls at compile time, to tell whether a stream is a terminal
 * and, on Windows, to set the console to UTF-8 with ANSI sequences on standard error.
 */
#include "app/cli/terminal.h"

#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

bool is_terminal(std::FILE *stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

void prepare_console()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // When standard error is not a console, GetConsoleMode fails and the mode is left alone.
    if (GetConsoleMode(errors, &mode))
        SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
}
