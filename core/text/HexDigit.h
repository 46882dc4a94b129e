#pragma once
// The value of one hexadecimal digit character, either case; -1 for anything else.
#include <cstdint>

constexpr int32_t HexDigitValue(int32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
