// CRC-32 by folding: 128-bit pieces of the message are multiplied (carry-
// less) by x^k mod P for the distance k they move forward and added in, four
// independent lanes of 16 bytes at a time; the last 128 bits are reduced to
// 32 by two more folds and a Barrett reduction. Everything is bit-reflected,
// like the CRC, so the constants below are reflected and shifted by one:
//   kFold4  x^(4·128+32) mod P, x^(4·128-32) mod P   one 64-byte step
//   kFold1  x^(128+32) mod P,   x^(128-32) mod P     one 16-byte step
//   kFold64 x^64 mod P                                128 -> 96 -> 64 bits
//   kBarrett P and the quotient floor(x^64 / P)
// P is the CRC-32 polynomial 0x104C11DB7.
#include "core/digest/Crc32Carryless.h"

#include <immintrin.h>

namespace {

#define CRC32_CARRYLESS [[gnu::target("sse2,pclmul")]]

struct FoldConstants {
    uint64_t low, high;
};

constexpr FoldConstants kFold4 = {0x154442bd4, 0x1c6e41596};
constexpr FoldConstants kFold1 = {0x1751997d0, 0x0ccaa009e};
constexpr uint64_t kFold64 = 0x163cd6124;
constexpr FoldConstants kBarrett = {0x1db710641, 0x1f7011641};

CRC32_CARRYLESS inline __m128i Pair(const FoldConstants& k)
{
    return _mm_set_epi32(int32_t(k.high >> 32), int32_t(k.high), int32_t(k.low >> 32), int32_t(k.low));
}

CRC32_CARRYLESS inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// x moved forward by the distance of k, with data added.
CRC32_CARRYLESS inline __m128i Fold(__m128i x, __m128i k, __m128i data)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

}  // namespace

CRC32_CARRYLESS uint32_t Crc32FoldCarryless(uint32_t crc, const uint8_t* p, uint32_t bytes)
{
    const uint8_t* const end = p + bytes;
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int32_t(crc)));
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += 64;
    const __m128i fold4 = Pair(kFold4);
    for (; end - p >= 64; p += 64) {
        x0 = Fold(x0, fold4, Load(p));
        x1 = Fold(x1, fold4, Load(p + 16));
        x2 = Fold(x2, fold4, Load(p + 32));
        x3 = Fold(x3, fold4, Load(p + 48));
    }
    const __m128i fold1 = Pair(kFold1);
    x0 = Fold(x0, fold1, x1);
    x0 = Fold(x0, fold1, x2);
    x0 = Fold(x0, fold1, x3);
    for (; p < end; p += 16)
        x0 = Fold(x0, fold1, Load(p));

    // 128 -> 96 bits (the low half times x^(128-32) mod P, shifted in), then 96 -> 64.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(fold1, x0, 0x01), _mm_srli_si128(x0, 8));
    const __m128i fold64 = _mm_set_epi32(0, 0, int32_t(kFold64 >> 32), int32_t(kFold64));
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), fold64, 0x00), _mm_srli_si128(x0, 4));
    // Barrett: the quotient's low 32 bits times P leave the remainder in bits 32..63.
    const __m128i barrett = Pair(kBarrett);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(t, x0), 4)));
}
