#include "audio/kwl/Mdct.h"

#include <cmath>
#include <numbers>

// Quarters of the 2N samples are Q = N/2 long. With z = w x, the DCT-IV
// input is u[n] = -z[3Q-1-n] - z[3Q+n] for n < Q and z[n-Q] - z[3Q-1-n] for
// n >= Q; the inverse spreads its DCT-IV back by the transpose of that fold.

Mdct::Mdct(int32_t size, float forwardScale, float inverseScale) : fft_(size >= 4 ? size / 4 : 0)
{
    if (size < 4 || (size & (size - 1)) != 0 || !fft_.IsValid())
        return;
    const int32_t n = size / 2, quarter = size / 4;
    forwardScale_ = forwardScale < 0.0f ? 1.0f : forwardScale;
    inverseScale_ = inverseScale < 0.0f ? 2.0f / float(size) : inverseScale;
    if (!twiddleRe_.Resize(quarter) || !twiddleIm_.Resize(quarter) || !work_.Resize(n) || !fftRe_.Resize(quarter) ||
        !fftIm_.Resize(quarter) || !window_.Resize(size, 1.0f))
        return;
    for (int32_t m = 0; m < quarter; ++m) {
        const float angle = 2.0f * std::numbers::pi_v<float> * (float(m) + 0.125f) / float(size);
        twiddleRe_[m] = std::cos(angle);
        twiddleIm_[m] = -std::sin(angle);
    }
    size_ = size;
}

bool Mdct::SetSinePowerWindow()
{
    if (!IsValid())
        return false;
    const float pi = std::numbers::pi_v<float>;
    for (int32_t i = 0; i < size_; ++i) {
        const float inner = std::sin(pi * (float(i) + 0.5f) / float(size_));
        window_[i] = std::sin(pi * 0.5f * inner * inner);
    }
    return true;
}

void Mdct::Forward(const float* input, float* output)
{
    Fold(input);
    RunDctIV(work_.items, output, 1.0f, forwardScale_);
}

void Mdct::Inverse(const float* input, float* output)
{
    RunDctIV(input, work_.items, -2.0f, inverseScale_);
    Unfold(output);
}

void Mdct::OverlapAdd(const float* current, const float* previous, float* output) const
{
    const int32_t n = size_ / 2;
    for (int32_t j = 0; j < n; ++j)
        output[j] = current[j] + previous[n + j];
}

void Mdct::Fold(const float* input)
{
    const int32_t n = size_ / 2, quarter = size_ / 4, three = 3 * quarter;
    const float* w = window_.items;
    float* u = work_.items;
    for (int32_t i = 0; i < quarter; ++i)
        u[i] = -(w[three - 1 - i] * input[three - 1 - i]) - w[three + i] * input[three + i];
    for (int32_t i = quarter; i < n; ++i)
        u[i] = w[i - quarter] * input[i - quarter] - w[three - 1 - i] * input[three - 1 - i];
}

void Mdct::Unfold(float* output) const
{
    const int32_t quarter = size_ / 4, three = 3 * quarter;
    const float* w = window_.items;
    const float* v = work_.items;
    for (int32_t j = 0; j < quarter; ++j)
        output[j] = -(w[j] * v[j + quarter]);
    for (int32_t j = quarter; j < three; ++j)
        output[j] = w[j] * v[three - 1 - j];
    for (int32_t j = three; j < size_; ++j)
        output[j] = w[j] * v[j - three];
}

// Pairs (u[2m], u[N-1-2m]) as complex values: with t[m] on both sides of an
// N/2-point DFT, the phase of term m in output p is
// -(pi / 4N)(4m + 1)(4p + 1), the DCT-IV kernel for n = 2m, k = 2p; the
// imaginary parts carry the mirrored indices.
void Mdct::RunDctIV(const float* input, float* output, float factor, float scale)
{
    const int32_t n = size_ / 2, quarter = size_ / 4;
    const float* tr = twiddleRe_.items;
    const float* ti = twiddleIm_.items;
    float* re = fftRe_.items;
    float* im = fftIm_.items;
    for (int32_t m = 0; m < quarter; ++m) {
        const float a = input[2 * m] * factor, b = input[n - 1 - 2 * m] * factor;
        re[m] = a * tr[m] - b * ti[m];
        im[m] = a * ti[m] + b * tr[m];
    }
    fft_.Run(re, im);
    for (int32_t p = 0; p < quarter; ++p) {
        const float yr = (re[p] * tr[p] - im[p] * ti[p]) * scale;
        const float yi = (re[p] * ti[p] + im[p] * tr[p]) * scale;
        output[2 * p] = yr;
        output[n - 1 - 2 * p] = -yi;
    }
}
