#pragma once
// The image library's float-to-byte rounding: half away from zero (add 0.5,
// or subtract it for a negative value, then truncate toward zero).
#include <algorithm>
#include <cstdint>

namespace Image {

inline int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

inline uint8_t RoundToByte(float v) { return uint8_t(std::clamp(RoundHalfAway(v), 0, 255)); }

// A unit value (clamped to 0..1) as a byte.
inline uint8_t UnitToByte(float v) { return RoundToByte(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

}  // namespace Image
