/*
 * Brackets the arc cosine between two floats to decide whether a cheap double evaluation is
 * enough. The angle is moved down and up by a small relative margin and both ends are rounded; if
 * they agree, that float is returned, otherwise the library's acos decides.
 */
#include "engine/lightmap/LightmapArcCosine.h"

#include <cmath>

namespace {

// The classic rational approximation of (asin(x) - x) / x³ in x², split at
// |x| = 0.5; beyond it acos(x) = 2 asin(sqrt((1 - |x|) / 2)), mirrored for
// negative x.
double ArcCosineInDouble(double x)
{
    // Pi/2 is split in two because one double cannot hold it closely enough; the low part is added
    // to the small terms first, where its bits still count.
    constexpr double kHalfPiHigh = 1.57079632679489655800e+00, kHalfPiLow = 6.12323399573676603587e-17;
    constexpr double kPi = 3.14159265358979311600e+00;
    constexpr double p0 = 1.66666666666666657415e-01, p1 = -3.25565818622400915405e-01,
                     p2 = 2.01212532134862925881e-01, p3 = -4.00555345006794114027e-02,
                     p4 = 7.91534994289814532176e-04, p5 = 3.47933107596021167570e-05;
    constexpr double q1 = -2.40339491173441421878e+00, q2 = 2.02094576023350569471e+00,
                     q3 = -6.88283971605453293030e-01, q4 = 7.70381505559019352791e-02;
    const auto ratio = [](double z) {
        const double p = z * (p0 + z * (p1 + z * (p2 + z * (p3 + z * (p4 + z * p5)))));
        const double q = 1.0 + z * (q1 + z * (q2 + z * (q3 + z * q4)));
        return p / q;
    };
    if (x > -0.5 && x < 0.5)
        return kHalfPiHigh - (x - (kHalfPiLow - x * ratio(x * x)));
    if (x < 0.0) {
        const double z = (1.0 + x) * 0.5;
        const double s = std::sqrt(z);
        return kPi - 2.0 * (s + (ratio(z) * s - kHalfPiLow));
    }
    const double z = (1.0 - x) * 0.5;
    const double s = std::sqrt(z);
    return 2.0 * (s + ratio(z) * s);
}

constexpr double kArcCosineMargin = 0x1p-40;

}  // namespace

float LightmapArcCosine(float cosine)
{
    const double angle = ArcCosineInDouble(cosine);
    const double margin = angle * kArcCosineMargin;
    const float below = float(angle - margin), above = float(angle + margin);
    // A cosine of 1 gives angle 0 and margin 0, so both ends agree on 0. Outside [-1, 1] the
    // square root is NaN, which equals nothing, so acos answers.
    return below == above ? below : std::acos(cosine);
}
