/*
 * Tests blocks of sixteen words with SSE2 and the rest singly, returning at the first block or
 * word that is not opaque.
 */
#include "image/bitmap/PixelOpacity.h"

#include <emmintrin.h>

#include "image/bitmap/PixelWord.h"

bool Image::ArePixelsOpaque(const uint32_t* pixels, int32_t count)
{
    // The words are ANDed together: the alpha byte stays 255 only when it is
    // 255 in every one.
    const __m128i alphas = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(pixels + i);
        const __m128i all = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)),
                                          _mm_and_si128(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)));
        // The mask has one bit a byte, so 0xFFFF means all four lanes kept alpha 255.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphas), alphas)) != 0xFFFF)
            return false;
    }
    // A count of 0 or less skips both loops.
    for (; i < count; ++i)
        if (PixelAlpha(pixels[i]) != 255)
            return false;
    return true;
}
