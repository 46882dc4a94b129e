#pragma once
// BitMask: a one-bit-per-pixel picture, made from a bitmap's alpha
// (Bitmap::ToBitMask) for coverage tests.
//
// Record, in this order (32 bytes on the 32-bit target): the shared-record
// counts (core/object/RefCounted.h), width, height, the words, the bit count
// (width x height). Bit y * width + x lives in word index / 32 at bit
// index % 32. Swap never touches the counts.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"

class BitMask : public RefCountedRecord<BitMask> {
public:
    BitMask();
    ~BitMask() = default;

    // All bits clear, (w x h + 31) / 32 words. False, with the mask
    // unchanged, for negative sizes, a bit count beyond int32 or no storage.
    bool Resize(int32_t w, int32_t h);
    void Swap(BitMask& other);                            // size, words and bit count

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitCount() const { return bitCount_; }
    const Array<uint32_t>& Words() const { return words_; }

    bool Test(int32_t x, int32_t y) const;                // false outside the mask
    void Set(int32_t x, int32_t y);                       // inside only

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    Array<uint32_t> words_;
    int32_t bitCount_ = 0;
};

static_assert(sizeof(void*) != 4 || sizeof(BitMask) == 32, "counts, width, height, words, bit count");
