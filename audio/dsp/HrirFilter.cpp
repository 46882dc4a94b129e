#include "audio/dsp/HrirFilter.h"

#include <algorithm>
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

// One side of a block: its span's taps against the window of every output,
// four outputs at a time (line holds three values past the last window).
void FilterSide(const float* spreadTaps, int32_t first, int32_t span, const float* line, int32_t count,
                float* outputs)
{
    if (span == 0) {
        std::fill(outputs, outputs + count, 0.0f);
        return;
    }
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        DotProductsOfFourWindows(spreadTaps, line + i + first, span, outputs + i);
    if (i < count) {
        float sums[4];
        DotProductsOfFourWindows(spreadTaps, line + i + first, span, sums);
        std::copy(sums, sums + (count - i), outputs + i);
    }
}

}  // namespace

bool HrirFilter::SetLength(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n == GetLength())
        return true;
    Array<float> taps;
    AlignedArray<float> spreadTaps;
    if (!taps.Resize(int32_t(int64_t(n) * 2)) || !spreadTaps.Resize(int32_t(int64_t(n) * 8)) ||
        !history_.SetLength(n))
        return false;
    taps_.Swap(taps);
    spreadTaps_.Swap(spreadTaps);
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
    SpreadTaps(taps_.items + leftFirst_, leftSpan_, spreadTaps_.items);
    SpreadTaps(taps_.items + n + rightFirst_, rightSpan_, spreadTaps_.items + 4 * leftSpan_);
    if (!keepHistory)
        history_.Clear();
}

bool HrirFilter::ProcessBlock(const float* inputs, int32_t count, int32_t advance, AlignedArray<float>& line,
                              float* left, float* right)
{
    const int32_t n = GetLength();
    if (count <= 0)
        return true;
    if (n == 0) {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return true;
    }
    // Output i weighs the n values from line + i: the history, then the
    // inputs, then zeros up to a whole group of four outputs.
    const int64_t padded = (int64_t(count) + 3) / 4 * 4;
    if (n + padded > INT32_MAX || !line.SetCount(int32_t(n + padded)))
        return false;
    memcpy(line.items, history_.Window(), size_t(n) * sizeof(float));
    memcpy(line.items + n, inputs, size_t(count) * sizeof(float));
    memset(line.items + n + count, 0, size_t(padded - count) * sizeof(float));
    FilterSide(spreadTaps_.items, leftFirst_, leftSpan_, line.items, count, left);
    FilterSide(spreadTaps_.items + 4 * leftSpan_, rightFirst_, rightSpan_, line.items, count, right);
    history_.Replace(line.items + advance);
    return true;
}
