#pragma once
// Fft: the complex forward discrete Fourier transform of n points (n a power
// of two, n >= 1), in place, on split real and imaginary arrays:
//
//   X[p] = sum over m of x[m] exp(-i 2 pi m p / n)
//
// Radix-2 decimation in time: the bit-reversal swaps first, then log2(n)
// stages; stage s combines pairs half = 2^s apart, and butterfly j of the
// stage rotates by the stage factor exp(-i pi / 2^s) raised to j. The powers
// come by repeated multiplication in single precision, so their error grows
// with j (about j ulp at the last stage, j < n/2); they are computed once, at
// construction, stage by stage in one table.
//
// Not thread-safe: one thread at a time per object (it keeps no state between
// runs, but the MDCT that owns it does).
#include <cstdint>

#include "core/containers/Array.h"

class Fft {
public:
    explicit Fft(int32_t points);                // a power of two, at least 1
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    bool IsValid() const { return points_ > 0; } // false when the tables could not be allocated
    int32_t GetPoints() const { return points_; }

    // re and im hold n values each; both are 16-byte aligned.
    void Run(float* re, float* im) const;

private:
    struct SwapPair {
        int32_t a, b;                            // a below its bit-reversed partner b
    };

    void Permute(float* re, float* im) const;
    void RunFirstStages(float* re, float* im) const;   // half = 1 and 2: rotations 1 and -i
    void RunStage(float* re, float* im, int32_t half) const;

    int32_t points_ = 0;
    Array<SwapPair> swaps_;
    // Stage with pairs half apart: entries half .. 2 half - 1 hold the factor
    // exp(-i pi / half) to the powers 0 .. half - 1.
    AlignedArray<float> rotationRe_;
    AlignedArray<float> rotationIm_;
};
