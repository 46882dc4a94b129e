#pragma once
// Mdct: the modified discrete cosine transform of the compressed audio codec
// (audio/kwl/KwlFile.h), between 2N windowed samples and N coefficients:
//
//   forward  X[k] = sF sum over n of w[n] x[n] cos(pi/N (n + 1/2 + N/2)(k + 1/2)),  k = 0..N-1
//   inverse  y[n] = 2 sI w[n] sum over k of X[k] cos(pi/N (n + 1/2 + N/2)(k + 1/2)),  n = 0..2N-1
//
// With sF x 2 sI = 2/N and a window with w[n]^2 + w[n + N]^2 = 1 (the
// sine-power window below), adding the second half of one inverse output to
// the first half of the next reproduces the input exactly (time-domain alias
// cancellation). The codec's scale pairs are (2/N, 1/2) and (1, 1/N).
//
// The fast algorithm: the 2N inputs fold into N values of a DCT-IV, whose N/2
// complex pairs are pre-rotated by t[m] = exp(-i 2 pi (m + 1/8) / (2N)) (the
// inverse also multiplies by -2, the 2 of its definition and a sign its
// unfolding takes back), run through an N/2-point FFT (audio/kwl/Fft.h),
// post-rotated by the same twiddles and the scale, and unfolded into 2N
// windowed outputs (inverse). The twiddle angles are single precision.
//
// Inputs and outputs of Forward and Inverse may be any float arrays of the
// stated lengths; the work array inside makes an object single-threaded.
#include <cstdint>

#include "audio/kwl/Fft.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"

class Mdct : public RefCounted {
public:
    // size = 2N, N a power of two of at least 2. A negative scale selects the
    // default: forward 1, inverse 2 / size. The window starts as all ones
    // (no window).
    Mdct(int32_t size, float forwardScale, float inverseScale);

    bool IsValid() const { return size_ > 0; }   // false for a bad size or when allocation failed
    // w[n] = sin(pi/2 sin^2(pi (n + 1/2) / (2N))), in single precision.
    bool SetSinePowerWindow();

    void Forward(const float* input, float* output);   // 2N samples to N coefficients
    void Inverse(const float* input, float* output);   // N coefficients to 2N samples
    // output[j] = current[j] + previous[N + j], j = 0..N-1: the overlap of two
    // consecutive inverse outputs.
    void OverlapAdd(const float* current, const float* previous, float* output) const;

    int32_t GetSize() const { return size_; }
    float GetForwardScale() const { return forwardScale_; }
    float GetInverseScale() const { return inverseScale_; }
    const float* GetWindow() const { return window_.items; }   // 2N values

private:
    void Fold(const float* input);               // windowed input into the DCT-IV values (work)
    void Unfold(float* output) const;            // the negated DCT-IV (work) into windowed output
    // The DCT-IV of N values: pre-rotation with factor, the FFT, post-rotation
    // with scale. input and output may be the same array.
    void RunDctIV(const float* input, float* output, float factor, float scale);

    int32_t size_ = 0;                           // 2N
    float forwardScale_ = 1.0f;
    float inverseScale_ = 1.0f;
    Fft fft_;                                    // N/2 points
    AlignedArray<float> twiddleRe_;              // t[m], m = 0..N/2-1
    AlignedArray<float> twiddleIm_;
    AlignedArray<float> work_;                   // N values: folded input, or the inverse's DCT-IV
    AlignedArray<float> fftRe_;
    AlignedArray<float> fftIm_;
    AlignedArray<float> window_;
};
