#include "geom/Half.h"

#include <bit>
#include <cmath>

namespace Geom {

namespace {

constexpr uint16_t kHalfSign = 0x8000;
constexpr uint16_t kHalfInfinity = 0x7C00;
constexpr uint16_t kHalfNan = 0x7FFF;
constexpr uint32_t kFloatQuietNan = 0x7FC00000u;
constexpr float kLargestHalf = 65504.0f;
constexpr float kSmallestNormalHalf = 6.103515625e-05f;  // 2^-14
constexpr int32_t kExponentBias = 15;

}  // namespace

float HalfToFloat(uint16_t half)
{
    float sign = (half & kHalfSign) ? -1.0f : 1.0f;
    int32_t exponent = (half >> 10) & 0x1F;
    int32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F)
        return mantissa != 0 ? std::bit_cast<float>(kFloatQuietNan) : sign * INFINITY;
    // Every half is exactly representable as a float, so these products are exact.
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -14 - 10);
    return sign * std::ldexp(float(1024 + mantissa), exponent - kExponentBias - 10);
}

uint16_t FloatToHalf(float value)
{
    if (std::isnan(value))
        return kHalfNan;
    float magnitude = std::fabs(value);
    uint16_t sign = value < 0.0f ? kHalfSign : 0;  // -0 is not below 0, so it encodes as +0
    if (magnitude > kLargestHalf)
        return sign | kHalfInfinity;
    if (magnitude < kSmallestNormalHalf)
        return sign;
    int32_t exponent = 0;
    float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent, fraction in [0.5, 1)
    float scaled = (2.0f * fraction - 1.0f) * 1024.0f + 0.5f;
    int32_t mantissa = int32_t(scaled);
    if (mantissa <= 1023)
        return uint16_t(sign | ((exponent - 1 + kExponentBias) << 10) | mantissa);
    // The rounding carried into the exponent.
    if (exponent <= 15)
        return uint16_t(sign | ((exponent + kExponentBias) << 10));
    return sign | kHalfInfinity;
}

}  // namespace Geom
