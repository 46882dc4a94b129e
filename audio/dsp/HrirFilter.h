#pragma once
// HrirFilter: one input filtered by a left and a right impulse response of n
// taps each, over one shared history (FilterRing): the mixer's spatialised
// voices. As in FirFilter the newest input is weighted by the last tap (the
// caller reverses measured responses).
//
// A response usually starts with zeros (the sound's delay to that ear) and
// may end with them: each side multiplies only its span, from its first to
// its last non-zero tap; a side without one outputs 0 and costs nothing.
//
// ProcessBlock gives a block's outputs bit for bit as Process would, four
// at a time (DotProductsOfFourWindows over the spans' taps spread for it).
#include <cstdint>

#include "audio/dsp/DotProduct.h"
#include "audio/dsp/FilterRing.h"
#include "core/containers/Array.h"

struct StereoSample {
    float left;
    float right;
};

class HrirFilter {
public:
    // Nothing when n is the current length; else 2n zero taps, zero history.
    bool SetLength(int32_t n);
    // n left taps, then n right taps; unless keepHistory, clears the history.
    // The mixer keeps it, so a new pair changes the sound without a gap.
    void SetTaps(const float* values, bool keepHistory);
    StereoSample Process(float x) { return ProcessWith(x, DotProduct); }
    // count outputs of each side for count inputs, as count Process calls
    // give them; the history then moves on by the first advance inputs only
    // (0 <= advance <= count: the mixer filters a look-ahead and goes on from
    // its block's end). line is the caller's scratch. False, changing
    // nothing, when the scratch cannot grow.
    bool ProcessBlock(const float* inputs, int32_t count, int32_t advance, AlignedArray<float>& line, float* left,
                      float* right);
    // Process with another dot product of DotProduct's signature (the tests count products).
    template <typename Dot>
    StereoSample ProcessWith(float x, Dot&& dot);
    bool SaveHistory(FilterHistory& scratch) const { return history_.Save(scratch); }
    void RestoreHistory(const FilterHistory& scratch) { history_.Restore(scratch); }

    int32_t GetLength() const { return history_.GetLength(); }
    int32_t GetLeftSpan() const { return leftSpan_; }
    int32_t GetRightSpan() const { return rightSpan_; }

private:
    Array<float> taps_;                          // n left, then n right
    AlignedArray<float> spreadTaps_;             // the left span, then the right one, each tap 4 times (8n)
    FilterRing history_;
    int32_t leftFirst_ = 0;                      // first non-zero tap of each side
    int32_t rightFirst_ = 0;
    int32_t leftSpan_ = 0;                       // taps from the first to the last non-zero one, 0 when none
    int32_t rightSpan_ = 0;
};

template <typename Dot>
StereoSample HrirFilter::ProcessWith(float x, Dot&& dot)
{
    const int32_t n = GetLength();
    if (n == 0)
        return {0.0f, 0.0f};
    const float* window = history_.Window();
    StereoSample out{0.0f, 0.0f};
    if (leftSpan_ > 0)
        out.left = dot(taps_.items + leftFirst_, window + leftFirst_, leftSpan_);
    if (rightSpan_ > 0)
        out.right = dot(taps_.items + n + rightFirst_, window + rightFirst_, rightSpan_);
    history_.Push(x);
    return out;
}
