/*
 * Packs a bitmap's alpha into single bits, 32 to a word, the rows following each other without
 * padding. Resize sets the dimensions from which Test and Set work out a bit index, so it has to
 * succeed before the first Set. ToBitMask fills a local mask this way and swaps it into the
 * caller's at the end.
 */
#include "image/bitmap/BitMask.h"

#include <cstddef>
#include <utility>

#include "image/bitmap/Bitmap.h"
#include "image/bitmap/PixelWord.h"

namespace {

constexpr int32_t kBitMaskWordBits = 32;
constexpr uint32_t kBitMaskAlphaThreshold = 128;   // a pixel at least half opaque sets its bit

}  // namespace

BitMask::BitMask()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(void*) != 4 || (sizeof(RefCountedRecord<BitMask>) == 8 && offsetof(BitMask, width_) == 8 &&
                                         offsetof(BitMask, height_) == 12 && offsetof(BitMask, words_) == 16 &&
                                         offsetof(BitMask, bitCount_) == 28),
                  "strong and weak count at 0 and 4, then width, height, words, bit count");
#pragma GCC diagnostic pop
}

bool BitMask::Resize(int32_t w, int32_t h)
{
    if (w < 0 || h < 0)
        return false;
    const int64_t bits = int64_t(w) * h;
    // Rounds up to whole words: 33 x 1 needs (33 + 31) / 32 = 2.
    if (bits > INT32_MAX || !words_.Resize(int32_t((bits + kBitMaskWordBits - 1) / kBitMaskWordBits)))
        return false;
    words_.Fill(0);
    width_ = w;
    height_ = h;
    bitCount_ = int32_t(bits);
    return true;
}

void BitMask::Swap(BitMask& other)
{
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    words_.Swap(other.words_);
    std::swap(bitCount_, other.bitCount_);
}

bool BitMask::Test(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    // With width 10, (5, 3) is index 35, so word 1, bit 3.
    const int32_t index = y * width_ + x;
    return (words_[index / kBitMaskWordBits] >> (index % kBitMaskWordBits) & 1) != 0;
}

// Does no bounds check: x equal to the width would mark the first pixel of the next row.
void BitMask::Set(int32_t x, int32_t y)
{
    const int32_t index = y * width_ + x;
    words_[index / kBitMaskWordBits] |= 1u << (index % kBitMaskWordBits);
}

bool Bitmap::ToBitMask(BitMask& mask) const
{
    // Only the final swap touches the caller's mask, so a failed Resize leaves it as it was.
    BitMask made;
    if (!made.Resize(width_, height_))
        return false;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            if (Image::PixelAlpha(rows_[y].pixels[x]) >= kBitMaskAlphaThreshold)
                made.Set(x, y);
    mask.Swap(made);
    return true;
}
