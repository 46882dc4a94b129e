#pragma once
// NextFloatToward: the float next to from in the direction of toward, as
// std::nextafter(float, float) answers it (toward itself when the two are
// equal, so -0 and +0 step to each other's sign; NaN when either is NaN; the
// largest finite float steps to infinity and infinity back to it), but by
// stepping the bit pattern in place of a library call: a float's magnitude
// orders as its bits do, one unit in the last place a step of one.
#include <bit>
#include <cstdint>

namespace Geom {

inline float NextFloatToward(float from, float toward)
{
    if (from != from || toward != toward)
        return from + toward;
    if (from == toward)
        return toward;
    if (from == 0.0f)                            // the smallest denormal, signed as the step
        return toward > 0.0f ? std::bit_cast<float>(1u) : std::bit_cast<float>(0x80000001u);
    const uint32_t bits = std::bit_cast<uint32_t>(from);
    // Up in magnitude when the step leads away from zero.
    return std::bit_cast<float>((from < toward) == (from > 0.0f) ? bits + 1u : bits - 1u);
}

}  // namespace Geom
