#include "audio/dsp/HrirFilter.h"

#include <cstring>

namespace {

// The first non-zero tap and the span up to the last one (0 when there is none).
void FindHrirSpan(const float* taps, int32_t n, int32_t& first, int32_t& span)
{
    int32_t begin = 0;
    while (begin < n && taps[begin] == 0.0f)
        ++begin;
    int32_t end = n;
    while (end > begin && taps[end - 1] == 0.0f)
        --end;
    first = begin < n ? begin : 0;
    span = end - begin;
}

}  // namespace

bool HrirFilter::SetLength(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n == GetLength())
        return true;
    Array<float> taps;
    if (!taps.Resize(int32_t(int64_t(n) * 2)) || !history_.SetLength(n))
        return false;
    taps_.Swap(taps);
    leftFirst_ = rightFirst_ = leftSpan_ = rightSpan_ = 0;
    return true;
}

void HrirFilter::SetTaps(const float* values, bool keepHistory)
{
    const int32_t n = GetLength();
    if (n > 0)
        memcpy(taps_.items, values, size_t(n) * 2 * sizeof(float));
    FindHrirSpan(taps_.items, n, leftFirst_, leftSpan_);
    FindHrirSpan(taps_.items + n, n, rightFirst_, rightSpan_);
    if (!keepHistory)
        history_.Clear();
}
