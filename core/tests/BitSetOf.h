#pragma once
// BitSetOf: a bit set of count bits with the listed bits set, for tests.
#include <cstdint>
#include <initializer_list>

#include "core/containers/BitSet.h"

inline BitSet BitSetOf(int32_t count, std::initializer_list<int32_t> set)
{
    BitSet bits;
    bits.Resize(count);
    for (int32_t i : set)
        bits.Set(i);
    return bits;
}
