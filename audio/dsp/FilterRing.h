#pragma once
// FilterRing: the input history of the FIR filters (FirFilter, HrirFilter),
// the last n inputs stored twice.
//
// Each input is written at the ring position and at position + n, and the
// position then moves on (wrapping at n), so the n values from the position
// on are always the last n inputs, oldest first, in one contiguous run: each
// filter output is one DotProduct without wrap-around tests.
#include <cstdint>

#include "core/containers/Array.h"

// A ring set aside and put back (the mixer filters a look-ahead and then
// rewinds): its n values and its position.
struct FilterHistory {
    Array<float> values;
    int32_t position = 0;
};

class FilterRing {
public:
    bool SetLength(int32_t n);                   // n zero inputs, position 0; false when storage fails
    int32_t GetLength() const { return length_; }
    // The last n inputs, oldest first (n > 0).
    const float* Window() const { return values_.items + position_; }
    void Push(float x)                           // n > 0
    {
        values_[position_] = x;
        values_[position_ + length_] = x;
        position_ = position_ + 1 == length_ ? 0 : position_ + 1;
    }
    void Clear();                                // zero inputs, position 0
    void Replace(const float* inputs);           // the last n inputs, oldest first; position 0
    bool Save(FilterHistory& scratch) const;     // the first n values and the position
    void Restore(const FilterHistory& scratch);  // into both halves; a scratch of another length is ignored

private:
    Array<float> values_;                        // 2n
    int32_t position_ = 0;
    int32_t length_ = 0;
};
