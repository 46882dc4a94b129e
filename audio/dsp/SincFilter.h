#pragma once
// SincFilter: a windowed-sinc FIR filter designed for a sample rate and a
// cutoff frequency: the resamplers' low-pass for converting down.
//
// Design: n = rate x 4 / cutoff (nearest integer, made odd; 1 for a cutoff of
// 0 or below, at most kSincMaxTaps), fc = cutoff / rate, centre c = (n - 1) / 2;
// tap c = 2 fc, every other tap i = 2 fc x sinc((i - c) x 2 fc) x the exact
// Blackman window 0.42659 - 0.49656 cos(2 pi i / (n - 1)) + 0.076849 cos(4 pi i / (n - 1));
// then normalised to a unit sum (in double) and the history cleared. At a
// rate of D x f with cutoff f / 2 this gives 8D + 1 taps with the -6 dB point
// at f / 2.
//
// The high-pass is the spectral inversion of the normalised low-pass (every
// tap negated, 1 added to the centre tap): unit gain at the Nyquist frequency
// and exactly 0 at DC. (Normalising the inverted kernel to a unit sum, as the
// low-pass is, would divide by a sum near 0.)
#include <cstdint>

#include "audio/dsp/FirFilter.h"

class SincFilter : public FirFilter {
public:
    static constexpr int32_t kSincMaxTaps = (1 << 20) + 1;

    SincFilter() = default;                      // no taps: outputs 0 until designed
    SincFilter(int32_t sampleRate, int32_t cutoff, bool highPass);

    // Each setter designs the filter again.
    bool SetSampleRate(int32_t sampleRate);
    bool SetCutoff(int32_t cutoff);
    bool SetHighPass();
    bool SetLowPass();
    bool Design();                               // false when storage fails

    int32_t GetSampleRate() const { return sampleRate_; }
    int32_t GetCutoff() const { return cutoff_; }
    bool IsHighPass() const { return highPass_; }

private:
    int32_t sampleRate_ = 0;
    int32_t cutoff_ = 0;                         // Hz
    bool highPass_ = false;
};
