#pragma once
// TwoPoleFilter: the coefficients and history of one two-pole section,
//
//   y = b0 x + b1 x1 + a1 y1 + a2 y2,   then x1 = x, y2 = y1, y1 = y,
//
// which its users (the runtime's water filter and reverb) run themselves,
// reading the fields. SetType computes the coefficients of four types from a
// frequency (Hz), a pole radius r and a sample rate, with w = 2 pi frequency /
// rate (float) and cos w in double:
//
//   0  pass-through: b0 = 1, b1 = a1 = a2 = 0
//   1  resonator: g = (r^2 + 1) / 2 - r cos w; b0 = b1 = g, a1 = 2 r cos w, a2 = -r^2
//   2  as 1 with b1 = -g (a zero at DC instead of at the Nyquist frequency)
//   3  b0 = sqrt(((r^2 - 4 r cos^2 w + 2 r + 1) (r - 1)^2) / (r^2 cos^2 w - 2 r cos^2 w + 1)),
//      b1 = -b0 r cos w, a1 = 2 r cos w, a2 = -r^2
//
// Any other type, and a rate of 0 or below, leave the coefficients as they
// are. Setting coefficients never touches the history.
#include <cstdint>

class TwoPoleFilter {
public:
    static constexpr int32_t kPassThrough = 0;
    static constexpr int32_t kResonator = 1;
    static constexpr int32_t kDcBlockingResonator = 2;
    static constexpr int32_t kNormalizedResonator = 3;

    float b0 = 1.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;

    void Reset() { x1 = y1 = y2 = 0.0f; }        // the history
    void SetType(int32_t type, float frequency, float r, int32_t sampleRate);
    void SetPassThrough() { SetType(kPassThrough, 0.0f, 0.0f, 1); }
    void SetResonator(float frequency, float r, int32_t sampleRate) { SetType(kResonator, frequency, r, sampleRate); }
    void SetDcBlockingResonator(float frequency, float r, int32_t sampleRate)
    {
        SetType(kDcBlockingResonator, frequency, r, sampleRate);
    }
    void SetNormalizedResonator(float frequency, float r, int32_t sampleRate)
    {
        SetType(kNormalizedResonator, frequency, r, sampleRate);
    }
    float ProcessSample(float x)                 // one step of the recurrence
    {
        const float y = b0 * x + b1 * x1 + a1 * y1 + a2 * y2;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
