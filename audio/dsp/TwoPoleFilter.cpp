/*
 * Turns a filter type, a frequency, a pole radius and a sample rate into the coefficients of a
 * two-pole section; running the recurrence stays with the header.
 */
#include "audio/dsp/TwoPoleFilter.h"

#include <cmath>
#include <numbers>

void TwoPoleFilter::SetType(int32_t type, float frequency, float r, int32_t sampleRate)
{
    if (sampleRate <= 0 || type < kPassThrough || type > kNormalizedResonator)
        return;
    if (type == kPassThrough) {
        b0 = 1.0f;
        b1 = a1 = a2 = 0.0f;
        return;
    }
    const float w = frequency * 2.0f * std::numbers::pi_v<float> / float(sampleRate);
    const double cosW = std::cos(double(w));
    const double rr = double(r) * r;
    a1 = float(2.0 * r * cosW);
    a2 = float(-rr);
    if (type == kNormalizedResonator) {
        const double cos2 = cosW * cosW;
        const double numerator = (rr - 4.0 * r * cos2 + 2.0 * r + 1.0) * (r - 1.0) * (r - 1.0);
        const double gain = std::sqrt(numerator / (rr * cos2 - 2.0 * r * cos2 + 1.0));
        b0 = float(gain);
        b1 = float(-gain * r * cosW);
        return;
    }
    // 2 g equals 1 - a1 - a2, so kResonator, with b0 = b1 = g, has a gain of 1 at DC.
    const double g = (rr + 1.0) / 2.0 - r * cosW;
    b0 = float(g);
    b1 = float(type == kResonator ? g : -g);
}
