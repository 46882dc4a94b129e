#pragma once
// printf for the plain conversions that log lines and readouts mostly use:
// %d, %i, %u, %x, %X, %c, %s and %%, without flags, width, precision or
// length, and fixed-point numbers with 0 to 3 decimals (%.3f, and %0.3lf,
// where the flag and the length change nothing). Such a format is written
// here, byte for byte as vsnprintf writes it ("(null)" for a null %s, "-0.000"
// and exact halves rounded to even included), without the C library's general
// machinery; any other format goes to vsnprintf as it is, and so does a
// number past 2^63 or not finite.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// vsnprintf's contract: at most size - 1 bytes and a NUL written (nothing for
// size 0); the length the whole output has, or vsnprintf's result for a
// format written by vsnprintf.
int32_t FormatPlain(char* out, size_t size, const char* format, va_list args);
