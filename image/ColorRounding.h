#pragma once
// The image library's rounding, half away from zero: for colours, add 0.5
// (or subtract it for a negative value) and truncate toward zero; for pixel
// positions and widths, exactly.
#include <algorithm>
#include <cstdint>

namespace Image {

inline int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

// The nearest integer, halves away from zero, as std::lround gives it, for
// |v| below 2^31: the fraction that truncation leaves is exact there, where
// adding 0.5 first can round the sum (0.49999997f would give 1).
template <typename S>
inline int32_t RoundHalfAwayExact(S v)
{
    const int32_t whole = int32_t(v);
    const S fraction = v - S(whole);
    return whole + (fraction >= S(0.5) ? 1 : fraction <= S(-0.5) ? -1 : 0);
}

// Rounded, then clamped to 0..255. The clamp is decided in floating point:
// far values (and NaN, taken as 0) have no integer conversion.
inline uint8_t RoundToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? uint8_t(255) : uint8_t(std::min(255.0f, v + 0.5f));
}

// A unit value (clamped to 0..1) as a byte.
inline uint8_t UnitToByte(float v) { return RoundToByte(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

}  // namespace Image
