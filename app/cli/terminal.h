#pragma once

#include <cstdio>

// Whether the stream is a terminal (rather than a file or a pipe).
bool is_terminal(std::FILE *stream);

// The Windows console shows the UTF-8 output as it is; elsewhere nothing to do.
void use_utf8_console();
