#pragma once
// The fixed buffer behind every printf-style entry point of the text modules.
//
// Output longer than the buffer is cut without notice; the last byte is always
// a NUL. Format strings use the portable forms (%lld, %zu, %p), which print
// what the Windows forms (%I64d, %Iu, %p) print.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/text/PlainFormat.h"

inline constexpr int32_t kFormatBufferSize = 64000;

// Returns the bytes kept (at most kFormatBufferSize - 1), up to the first NUL.
inline int32_t FormatInto(char (&buffer)[kFormatBufferSize], const char* format, va_list args)
{
    buffer[0] = 0;
    if (format)
        FormatPlain(buffer, sizeof(buffer), format, args);
    buffer[kFormatBufferSize - 1] = 0;
    return int32_t(std::strlen(buffer));
}
