#pragma once

#include <cstdio>

// Takes standard output for the command's own lines and returns a stream on
// it. The device search writes a bare newline to the C runtime's standard
// output per device it opens; from now on that goes to standard error with
// the other diagnostics, or nowhere when they are off. Null if it cannot be
// taken, and standard output is left as it was.
std::FILE *take_standard_output(bool diagnostics_shown);
