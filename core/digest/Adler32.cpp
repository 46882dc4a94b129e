#include "core/digest/Adler32.h"

#include <emmintrin.h>

namespace {

constexpr uint32_t kModulus = 65521;
// The most bytes after which b, starting below the modulus, cannot pass 2^32
// (a multiple of the 16 bytes of one vector step).
constexpr uint32_t kBlock = 5552;
static_assert(kBlock % 16 == 0);

uint32_t SumLanes(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(v));
}

// n bytes (a multiple of 16, at most kBlock) added to both sums, 16 at a
// time. Over 16 bytes p0..p15, a grows by their sum and b by 16 times the a
// before them plus the sum of (16 - k) p_k: the vector keeps the byte sums,
// the sum of the byte sums before each step, and the weighted sums.
void AddVectorBlocks(const uint8_t* p, uint32_t n, uint32_t& a, uint32_t& b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
    const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    __m128i byteSums = zero, earlierSums = zero, weighted = zero;
    for (const uint8_t* const end = p + n; p < end; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        earlierSums = _mm_add_epi32(earlierSums, byteSums);
        byteSums = _mm_add_epi32(byteSums, _mm_sad_epu8(bytes, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
    }
    // Every term is part of b's true new value, below 2^32, so wrapping
    // arithmetic gives it exactly.
    b += a * n + 16 * SumLanes(earlierSums) + SumLanes(weighted);
    a += SumLanes(byteSums);
}

}  // namespace

uint32_t Adler32(const void* data, uint32_t length, uint32_t previous)
{
    if (!data)
        return previous;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t a = previous & 0xFFFF;
    uint32_t b = previous >> 16;
    while (length >= 16) {
        const uint32_t n = length < kBlock ? length & ~15u : kBlock;
        AddVectorBlocks(p, n, a, b);
        a %= kModulus;
        b %= kModulus;
        p += n;
        length -= n;
    }
    while (length--) {
        a += *p++;
        b += a;
    }
    return (a % kModulus) | ((b % kModulus) << 16);
}
