#pragma once

#include <cstdio>

// The C runtime's file descriptors, as each system names its calls. What
// these make is not inherited by the programs this one starts, where the
// system lets a program say so.
namespace descriptors {

int of(std::FILE *stream);
int duplicate(int fd);
void duplicate_onto(int fd, int onto);
void close(int fd);
// The null device, for writing; negative when it cannot be opened.
int open_null_device();
std::FILE *stream_on(int fd);

} // namespace descriptors
