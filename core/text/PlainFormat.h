#pragma once
// printf for the plain conversions that log lines mostly use: %d, %i, %u,
// %x, %X, %c, %s and %%, without flags, width, precision or length. Such a
// format is written here, byte for byte as vsnprintf writes it ("(null)" for
// a null %s included), without the C library's general machinery; any other
// format goes to vsnprintf as it is.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// vsnprintf's contract: at most size - 1 bytes and a NUL written (nothing for
// size 0); the length the whole output has, or vsnprintf's result for a
// format written by vsnprintf.
int32_t FormatPlain(char* out, size_t size, const char* format, va_list args);
