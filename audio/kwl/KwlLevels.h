#pragma once
// Level conversions in the codec's own constants: amplitude to decibels as
// ln(x) x 8.685889, decibels to amplitude as exp(x x 0.115129255), and a
// fader law that maps a position 0..1 onto a range of r dB below full level.
// The encoder's threshold curve uses the second in double precision.
#include <cmath>

template <typename Real>
Real AmplitudeToDecibels(Real amplitude)
{
    return std::log(amplitude) * Real(8.685889);
}

template <typename Real>
Real DecibelsToAmplitude(Real decibels)
{
    return std::exp(decibels * Real(0.115129255));
}

// position clamped to 0..1; 0 (within 1e-37) is silence, 1 full level, and
// between the level is 10^((p r - r) / 20).
inline float FaderToAmplitude(float position, float rangeDecibels)
{
    const float p = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    if (std::fabs(p) <= 1e-37f)
        return 0.0f;
    return DecibelsToAmplitude(p * rangeDecibels - rangeDecibels);
}
