#pragma once
// StrLen: the length of NUL-terminated text in units, 0 for a null pointer,
// for the callers that may hold either.
#include <cstdint>

inline int32_t StrLen(const char* text)
{
    int32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

inline int32_t StrLen(const char16_t* text)
{
    int32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}
