/*
 * Stores blocks of sixteen, then fours, then one overlapping four, through unaligned stores, so
 * pixels needs only uint32_t alignment.
 */
#include "image/bitmap/PixelFill.h"

#include <emmintrin.h>

#include <algorithm>

void Image::FillPixelWords(uint32_t* pixels, int32_t count, uint32_t pixel)
{
    const __m128i four = _mm_set1_epi32(int32_t(pixel));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i* out = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(out, four);
        _mm_storeu_si128(out + 1, four);
        _mm_storeu_si128(out + 2, four);
        _mm_storeu_si128(out + 3, four);
    }
    // Here i is still 0, and a negative count fills nothing.
    if (count < 4) {
        std::fill_n(pixels + i, std::max(0, count - i), pixel);
        return;
    }
    // Four a step, the last four ending at count (over some already filled).
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), four);
    // At least four words exist, so count - 4 stays inside: 23 fills 0..15, 16..19, then 19..22.
    if (i < count)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + count - 4), four);
}
