#pragma once
// The block transform's constants and scan tables (internal to image/xim/),
// computed once by static initialisation from their defining values, and
// the one rounding rule its scalar and SSE forms share.
#include <algorithm>
#include <cstdint>

struct XimDctConstants {
    float aanScale[8];                                    // f[0] = 1, f[k] = sqrt(2) cos(k pi / 16)
    // Inverse: the IJG float arrangement.
    float sqrt2;                                          // 2 c4
    float twoCos1;                                        // 2 cos(pi/8)
    float twoCosDifference;                               // 2 (cos(pi/8) - cos(3pi/8))
    float minusTwoCosSum;                                 // -2 (cos(pi/8) + cos(3pi/8))
    // Forward: the Loeffler-Ligtenberg-Moschytz rotations and the scaling.
    float cos1, sin1, cos3, sin3;                         // of pi/16 and 3pi/16
    float sqrt2Cos6, sqrt2Sin6;                           // sqrt(2) cos(6pi/16), sqrt(2) sin(6pi/16)
    float outputScale;                                    // 1/sqrt(8)
    float oddOutputScale;                                 // sqrt(2)/sqrt(8), frequencies 3 and 5
    uint8_t naturalOfCoefficient[64];
    uint8_t coefficientOfNatural[64];
};

extern const XimDctConstants kXimDctConstants;

inline constexpr float kXimSampleMin = -32768.0f;
inline constexpr float kXimSampleMax = 32767.0f;
inline constexpr float kXimDcOffset = 128.0f;

// Saturates, then rounds half away from zero (adds +-0.5 and truncates).
inline int16_t XimRoundSample(float v)
{
    v = std::min(std::max(v, kXimSampleMin), kXimSampleMax);
    return int16_t(int32_t(v + (v < 0.0f ? -0.5f : 0.5f)));
}
