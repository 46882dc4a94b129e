/*
 * Computes an in-place forward Fourier transform of a power-of-two length on separate real and
 * imaginary arrays. The constructor prepares the index swaps and the rotations; Run reorders the
 * input, does the first two stages without multiplications and the rest four butterflies at a
 * time. The result is not scaled by the length. From 8 points on, re and im must lie on 16-byte
 * boundaries because the later stages use aligned loads and stores.
 */
#include "audio/kwl/Fft.h"

#include <xmmintrin.h>

#include <cmath>
#include <numbers>

namespace {

// With 3 bits, 1 (001) becomes 4 (100) and 6 (110) becomes 3 (011).
int32_t ReverseFftIndexBits(int32_t i, int32_t bits)
{
    int32_t reversed = 0;
    for (int32_t b = 0; b < bits; ++b)
        reversed |= ((i >> b) & 1) << (bits - 1 - b);
    return reversed;
}

}  // namespace

Fft::Fft(int32_t points)
{
    // One point passes: there is nothing to swap and no stage runs.
    if (points < 1 || (points & (points - 1)) != 0)
        return;
    int32_t bits = 0;
    while ((1 << bits) < points)
        ++bits;
    for (int32_t i = 0; i < points; ++i) {
        const int32_t partner = ReverseFftIndexBits(i, bits);
        // Keeps each pair once, since swapping it twice would undo it; indices equal to their own
        // reversal are left out. Eight points give (1, 4) and (3, 6).
        if (i < partner && swaps_.Add({i, partner}) < 0)
            return;
    }
    if (!rotationRe_.Resize(points) || !rotationIm_.Resize(points))
        return;
    // The stage of size half keeps its rotations at half to 2 * half - 1, so one table serves all
    // stages: for 8 points they lie at 1, 2 to 3 and 4 to 7. Each is the previous one turned by
    // -pi / half.
    for (int32_t half = 1; half < points; half *= 2) {
        const float angle = std::numbers::pi_v<float> / float(half);
        const float factorRe = std::cos(angle), factorIm = -std::sin(angle);
        float re = 1.0f, im = 0.0f;
        for (int32_t j = 0; j < half; ++j) {
            rotationRe_[half + j] = re;
            rotationIm_[half + j] = im;
            const float nextRe = re * factorRe - im * factorIm;
            im = re * factorIm + im * factorRe;
            re = nextRe;
        }
    }
    // Set last, so the length is stored only once all the tables are complete.
    points_ = points;
}

void Fft::Run(float* re, float* im) const
{
    Permute(re, im);
    RunFirstStages(re, im);
    for (int32_t half = 4; half < points_; half *= 2)
        RunStage(re, im, half);
}

void Fft::Permute(float* re, float* im) const
{
    for (const SwapPair& pair : swaps_) {
        const float r = re[pair.a], i = im[pair.a];
        re[pair.a] = re[pair.b];
        im[pair.a] = im[pair.b];
        re[pair.b] = r;
        im[pair.b] = i;
    }
}

// The first two stages rotate by 1 and by -i only: one radix-4 pass over
// groups of four (or the single radix-2 stage of a two-point transform).
void Fft::RunFirstStages(float* re, float* im) const
{
    if (points_ == 2) {
        const float r = re[1], i = im[1];
        // The differences are stored first because they need the old values at index 0.
        re[1] = re[0] - r, im[1] = im[0] - i;
        re[0] += r, im[0] += i;
        return;
    }
    for (int32_t k = 0; k + 4 <= points_; k += 4) {
        // Stage half = 1: (0, 1) and (2, 3).
        const float r0 = re[k] + re[k + 1], i0 = im[k] + im[k + 1];
        const float r1 = re[k] - re[k + 1], i1 = im[k] - im[k + 1];
        const float r2 = re[k + 2] + re[k + 3], i2 = im[k + 2] + im[k + 3];
        const float r3 = re[k + 2] - re[k + 3], i3 = im[k + 2] - im[k + 3];
        // Stage half = 2: (0, 2) by 1 and (1, 3) by -i, where (r + i im) (-i) = im - i r.
        re[k] = r0 + r2, im[k] = i0 + i2;
        re[k + 2] = r0 - r2, im[k + 2] = i0 - i2;
        re[k + 1] = r1 + i3, im[k + 1] = i1 - r3;
        re[k + 3] = r1 - i3, im[k + 3] = i1 + r3;
    }
}

// Four butterflies per step: half is a multiple of four here, and every
// group starts on a 16-byte boundary.
void Fft::RunStage(float* re, float* im, int32_t half) const
{
    // half is also the offset of this stage's rotations in the table.
    const float* rotRe = rotationRe_.items + half;
    const float* rotIm = rotationIm_.items + half;
    for (int32_t group = 0; group < points_; group += 2 * half) {
        float* aRe = re + group;
        float* aIm = im + group;
        float* bRe = aRe + half;
        float* bIm = aIm + half;
        for (int32_t j = 0; j < half; j += 4) {
            const __m128 wr = _mm_load_ps(rotRe + j), wi = _mm_load_ps(rotIm + j);
            const __m128 xr = _mm_load_ps(bRe + j), xi = _mm_load_ps(bIm + j);
            // The complex product of the upper half's value and its rotation; the sum with the
            // lower half's value goes to a, the difference to b.
            const __m128 tr = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
            const __m128 ti = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
            const __m128 ar = _mm_load_ps(aRe + j), ai = _mm_load_ps(aIm + j);
            _mm_store_ps(aRe + j, _mm_add_ps(ar, tr));
            _mm_store_ps(aIm + j, _mm_add_ps(ai, ti));
            _mm_store_ps(bRe + j, _mm_sub_ps(ar, tr));
            _mm_store_ps(bIm + j, _mm_sub_ps(ai, ti));
        }
    }
}
