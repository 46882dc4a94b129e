#pragma once
// BitSet: a fixed number of bits in 32-bit words; bit i is bit (i mod 32) of
// word i / 32. Bits at and above the bit count are kept clear, so a set grown
// again reads its new bits as 0.
#include <cstdint>

#include "core/containers/Array.h"

class BitSet {
public:
    // n bits in (n + 31) / 32 words; new bits are 0. False when storage
    // fails (the set is then unchanged).
    bool Resize(int32_t n);
    int32_t BitCount() const { return bitCount_; }
    const Array<uint32_t>& Words() const { return words_; }

    bool Test(int32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1; }
    void Set(int32_t i) { words_[i >> 5] |= 1u << (i & 31); }
    void Clear(int32_t i) { words_[i >> 5] &= ~(1u << (i & 31)); }
    void ClearAll();
    void Or(const BitSet& other);               // sets of equal size; extra words of either are ignored
    int32_t FindNext(int32_t from) const;       // smallest set bit >= from, or -1

private:
    Array<uint32_t> words_;
    int32_t bitCount_ = 0;
};
