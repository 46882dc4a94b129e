/*
 * Runs the taps over the history ring; the order of pushing and multiplying decides whether an
 * output includes the current input.
 */
#include "audio/dsp/FirFilter.h"

#include <cmath>
#include <cstring>

#include "audio/dsp/DotProduct.h"

bool FirFilter::SetLength(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n == GetLength())
        return true;
    Array<float> taps;
    // taps_ is swapped in after the history has its new length, so a failure of either leaves both
    // as they were.
    if (!taps.Resize(n) || !history_.SetLength(n))
        return false;
    taps_.Swap(taps);
    return true;
}

void FirFilter::SetCoefficients(const float* taps, bool keepHistory)
{
    if (GetLength() > 0)
        memcpy(taps_.items, taps, size_t(GetLength()) * sizeof(float));
    if (!keepHistory)
        Reset();
}

float FirFilter::ProcessSample(float x)
{
    const int32_t n = GetLength();
    if (n == 0)
        return 0.0f;
    const float y = DotProduct(taps_.items, history_.Window(), n);
    // x enters after the product, so it first counts in the next output.
    history_.Push(x);
    return y;
}

float FirFilter::ProcessSampleWithInput(float x)
{
    const int32_t n = GetLength();
    if (n == 0)
        return 0.0f;
    history_.Push(x);
    return DotProduct(taps_.items, history_.Window(), n);
}

void FirFilter::Normalize()
{
    double sum = 0.0;
    for (float tap : taps_)
        sum += tap;
    // Taps that cancel out, or are all zero, stay unscaled.
    if (std::fabs(sum) <= 1e-307)
        return;
    for (float& tap : taps_)
        tap = float(tap / sum);
}
