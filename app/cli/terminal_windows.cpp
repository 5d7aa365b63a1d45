/*
 * Windows side: the console's output code page becomes UTF-8, and standard error, when it is a
 * console, gets virtual terminal processing for ANSI cursor moves.
 */
#include "app/cli/terminal.h"

#include <io.h>
#include <windows.h>

bool is_terminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void prepare_console()
{
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(errors, &mode))
        SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
