#pragma once

#include <cstdio>

// Whether the stream is a terminal (rather than a file or a pipe).
bool is_terminal(std::FILE *stream);

// The Windows console shows the UTF-8 output as it is, and takes the ANSI
// sequences that move the cursor between progress rows; elsewhere nothing to do.
void prepare_console();
