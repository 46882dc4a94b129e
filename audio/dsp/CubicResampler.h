#pragma once
// CubicResampler: 4-point, 4th-order polynomial interpolation in float (the
// sound stream's high-quality choice). The frames x[-1], x0, x1, x2 around the
// position, as floats in the nominal range, and t = f / 65536 - 0.5 give
// y = Interpolate4; integer outputs convert back by the rule of
// audio/files/SampleValues.h. Converting down, the D values are summed in
// floats (each through its channel's SincFilter when filtering).
//
// One frame of history stays before the position (position 1 after a reset,
// with a frame of silence there), so every setter restarts from silence.
#include "audio/dsp/SteppedResampler.h"

// The optimal 4-point, 4th-order polynomial interpolator for twice-oversampled
// input, t measured from the middle of the interval (-0.5 at x0, 0.5 at x1).
inline float Interpolate4(float xm1, float x0, float x1, float x2, float t)
{
    const float even1 = x0 + x1;
    const float odd1 = x1 - x0;
    const float even2 = xm1 + x2;
    const float odd2 = x2 - xm1;
    const float c0 = even1 * 0.4564592f + even2 * 0.04354174f;
    const float c1 = odd1 * 0.47236675f + odd2 * 0.17686613f;
    const float c2 = -even1 * 0.2536748f + even2 * 0.25371918f;
    const float c3 = -odd1 * 0.37917092f + odd2 * 0.11952966f;
    const float c4 = even1 * 0.042521644f - even2 * 0.04289144f;
    return (((c4 * t + c3) * t + c2) * t + c1) * t + c0;
}

class CubicResampler : public SteppedResampler {
public:
    CubicResampler() : SteppedResampler(1) {}

private:
    void ConvertUp(uint8_t* out, int32_t frames) override;
    void ConvertDown(uint8_t* out, int32_t frames) override;
};
