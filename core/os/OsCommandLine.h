#pragma once
// The process's own command line, read from the operating system rather than
// taken from main's argv, so that any part of the program can ask for it.
#include <cstdint>

#include "core/containers/Array.h"

// The arguments as the operating system holds them (the program path first),
// each followed by a NUL; false when they cannot be read.
bool OsReadCommandLine(Array<char>& out);
