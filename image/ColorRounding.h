#pragma once
// The image library's float-to-byte rounding: half away from zero (add 0.5,
// or subtract it for a negative value, then truncate toward zero).
#include <algorithm>
#include <cstdint>

namespace Image {

inline int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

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
