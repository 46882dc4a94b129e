/*
 * Sets, saves and restores the doubled ring, keeping its two halves equal so that a window from
 * any position stays contiguous.
 */
#include "audio/dsp/FilterRing.h"

#include <cstring>

bool FilterRing::SetLength(int32_t n)
{
    Array<float> values;
    if (!values.Resize(int32_t(int64_t(n) * 2)))
        return false;
    values_.Swap(values);
    position_ = 0;
    length_ = n;
    return true;
}

void FilterRing::Clear()
{
    values_.Fill(0.0f);
    position_ = 0;
}

void FilterRing::Replace(const float* inputs)
{
    if (length_ > 0) {
        memcpy(values_.items, inputs, size_t(length_) * sizeof(float));
        memcpy(values_.items + length_, inputs, size_t(length_) * sizeof(float));
    }
    position_ = 0;
}

bool FilterRing::Save(FilterHistory& scratch) const
{
    if (!scratch.values.SetCount(length_))
        return false;
    // One half is enough, since the other repeats it; the values are in storage order, so they
    // need the position to be read oldest first.
    if (length_ > 0)
        memcpy(scratch.values.items, values_.items, size_t(length_) * sizeof(float));
    scratch.position = position_;
    return true;
}

void FilterRing::Restore(const FilterHistory& scratch)
{
    if (scratch.values.count != length_)
        return;
    Replace(scratch.values.items);
    // Set after Replace, which moves the position to 0.
    position_ = scratch.position;
}
