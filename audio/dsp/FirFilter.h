#pragma once
// FirFilter: a finite impulse response filter of n float taps over the last n
// inputs (a FilterRing). Each output weighs the n inputs before the current
// one, the newest by the last tap, so taps (0, 0, 1) delay by one sample.
//
// Storage failures leave the filter as it was (false results).
#include <cstdint>

#include "audio/dsp/FilterRing.h"
#include "core/containers/Array.h"

class FirFilter {
public:
    // Nothing when n is the current length; else n zero taps, zero history, position 0.
    bool SetLength(int32_t n);
    // Copies GetLength() taps; unless keepHistory, clears the history and the position.
    void SetCoefficients(const float* taps, bool keepHistory);
    float ProcessSample(float x);
    // The same with x entered first: the newest of the n inputs weighed is x
    // itself, so one tap of 1 passes the input through undelayed.
    float ProcessSampleWithInput(float x);
    void Reset() { history_.Clear(); }           // the taps stay
    // Divides every tap by their sum (accumulated in double) unless |sum| <= 1e-307.
    void Normalize();
    bool SaveHistory(FilterHistory& scratch) const { return history_.Save(scratch); }
    void RestoreHistory(const FilterHistory& scratch) { history_.Restore(scratch); }

    int32_t GetLength() const { return history_.GetLength(); }
    const float* GetTaps() const { return taps_.items; }

protected:
    float* MutableTaps() { return taps_.items; }

private:
    Array<float> taps_;
    FilterRing history_;
};
