#pragma once
// Bitmaps whose every pixel tells where it was made: pixel (x, y) is opaque
// with red y and green x, so a moved or scrambled pixel shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "image/bitmap/Bitmap.h"
#include "image/bitmap/PixelWord.h"

inline uint32_t PatternPixel(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(y) << 16 | uint32_t(x) << 8; }

inline Bitmap PatternBitmap(int32_t w, int32_t h)
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = PatternPixel(x, y);
    return bitmap;
}

// The logical picture, read through the row table.
inline void ExpectPattern(const Bitmap& bitmap, int32_t w, int32_t h)
{
    ASSERT_EQ(bitmap.Width(), w);
    ASSERT_EQ(bitmap.Height(), h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(bitmap.Row(y)[x], PatternPixel(x, y)) << x << ", " << y;
}
