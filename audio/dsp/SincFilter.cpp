/*
 * Builds the taps of a low-pass or high-pass in Design, which the constructor and the setters all
 * run after storing their values.
 */
#include "audio/dsp/SincFilter.h"

#include <cmath>
#include <numbers>

namespace {

int32_t SincTapCount(int32_t sampleRate, int32_t cutoff)
{
    if (cutoff <= 0 || sampleRate <= 0)
        return 1;
    const float n = float(sampleRate) * 4.0f / float(cutoff);
    if (n >= float(SincFilter::kSincMaxTaps))
        return SincFilter::kSincMaxTaps;
    // An odd count gives a centre tap: 96000 Hz with a cutoff of 16000 gives n = 24, and 24 | 1 =
    // 25.
    return int32_t(n + 0.5f) | 1;
}

}  // namespace

SincFilter::SincFilter(int32_t sampleRate, int32_t cutoff, bool highPass)
    : sampleRate_(sampleRate), cutoff_(cutoff), highPass_(highPass)
{
    Design();
}

bool SincFilter::SetSampleRate(int32_t sampleRate)
{
    sampleRate_ = sampleRate;
    return Design();
}

bool SincFilter::SetCutoff(int32_t cutoff)
{
    cutoff_ = cutoff;
    return Design();
}

bool SincFilter::SetHighPass()
{
    highPass_ = true;
    return Design();
}

bool SincFilter::SetLowPass()
{
    highPass_ = false;
    return Design();
}

bool SincFilter::Design()
{
    const int32_t n = SincTapCount(sampleRate_, cutoff_);
    if (!SetLength(n))
        return false;
    constexpr double kPi = std::numbers::pi;
    const double m = n - 1;
    const double fc = sampleRate_ > 0 ? double(cutoff_) / sampleRate_ : 0.0;
    float* taps = MutableTaps();
    const int32_t centre = (n - 1) / 2;
    for (int32_t i = 0; i < n; ++i) {
        // Handled apart so that a single tap, where m is 0, does not reach the divisions by m.
        if (i == centre) {
            taps[i] = float(2.0 * fc);
            continue;
        }
        const double x = (i - m / 2.0) * 2.0 * fc;
        const double sinc = std::fabs(x) <= 1e-37 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double window = 0.42659 - 0.49656 * std::cos(2.0 * kPi * i / m) + 0.076849 * std::cos(4.0 * kPi * i / m);
        taps[i] = float(2.0 * fc * sinc * window);
    }
    Normalize();
    // Inverting needs the unit sum from Normalize: negated it is -1, and the added 1 brings it to
    // 0.
    if (highPass_) {
        for (int32_t i = 0; i < n; ++i)
            taps[i] = -taps[i];
        taps[centre] += 1.0f;
    }
    // SetLength returns early for an unchanged length, so the history is cleared here.
    Reset();
    return true;
}
