// XimDct::Inverse on SSE: the columns four at a time, then the rows four at a
// time after a transpose. Each lane runs the scalar InverseColumn/InverseRow
// operations in their order; the scalar all-zero-AC shortcut gives what the
// full computation gives (up to the sign of a zero, which rounding drops), so
// the output equals InverseScalar's (XimDctTest compares them).
#include <emmintrin.h>

#include "image/xim/XimDct.h"
#include "image/xim/XimDctConstants.h"

namespace {

struct XimSseConstants {
    __m128 sqrt2, twoCos1, twoCosDifference, minusTwoCosSum;
};

// v[0..7] are the eight inputs of four independent 1-D transforms.
inline void XimInverse1DSse(__m128 (&v)[8], const XimSseConstants& k)
{
    __m128 tmp0 = v[0], tmp1 = v[2], tmp2 = v[4], tmp3 = v[6];
    __m128 tmp10 = _mm_add_ps(tmp0, tmp2);
    __m128 tmp11 = _mm_sub_ps(tmp0, tmp2);
    __m128 tmp13 = _mm_add_ps(tmp1, tmp3);
    __m128 tmp12 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(tmp1, tmp3), k.sqrt2), tmp13);
    tmp0 = _mm_add_ps(tmp10, tmp13);
    tmp3 = _mm_sub_ps(tmp10, tmp13);
    tmp1 = _mm_add_ps(tmp11, tmp12);
    tmp2 = _mm_sub_ps(tmp11, tmp12);

    __m128 tmp4 = v[1], tmp5 = v[3], tmp6 = v[5], tmp7 = v[7];
    const __m128 z13 = _mm_add_ps(tmp6, tmp5);
    const __m128 z10 = _mm_sub_ps(tmp6, tmp5);
    const __m128 z11 = _mm_add_ps(tmp4, tmp7);
    const __m128 z12 = _mm_sub_ps(tmp4, tmp7);
    tmp7 = _mm_add_ps(z11, z13);
    tmp11 = _mm_mul_ps(_mm_sub_ps(z11, z13), k.sqrt2);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z10, z12), k.twoCos1);
    tmp10 = _mm_sub_ps(_mm_mul_ps(k.twoCosDifference, z12), z5);
    tmp12 = _mm_add_ps(_mm_mul_ps(k.minusTwoCosSum, z10), z5);
    tmp6 = _mm_sub_ps(tmp12, tmp7);
    tmp5 = _mm_sub_ps(tmp11, tmp6);
    tmp4 = _mm_add_ps(tmp10, tmp5);

    v[0] = _mm_add_ps(tmp0, tmp7);
    v[7] = _mm_sub_ps(tmp0, tmp7);
    v[1] = _mm_add_ps(tmp1, tmp6);
    v[6] = _mm_sub_ps(tmp1, tmp6);
    v[2] = _mm_add_ps(tmp2, tmp5);
    v[5] = _mm_sub_ps(tmp2, tmp5);
    v[4] = _mm_add_ps(tmp3, tmp4);
    v[3] = _mm_sub_ps(tmp3, tmp4);
}

// Columns c0 .. c0 + 3 of the block, in place.
inline void XimInverseColumnsSse(float* block, int32_t c0, const XimSseConstants& k)
{
    __m128 v[8];
    for (int32_t r = 0; r < 8; ++r)
        v[r] = _mm_load_ps(block + 8 * r + c0);
    XimInverse1DSse(v, k);
    for (int32_t r = 0; r < 8; ++r)
        _mm_store_ps(block + 8 * r + c0, v[r]);
}

// The saturated, rounded values of a vector as four int32 lanes.
inline __m128i XimRoundSse(__m128 v)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(kXimSampleMin)), _mm_set1_ps(kXimSampleMax));
    const __m128 half = _mm_or_ps(_mm_and_ps(v, signBit), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_add_ps(v, half));
}

// Rows r0 .. r0 + 3: transposed so that each vector holds one element of
// four rows, transformed, transposed back, rounded and stored.
inline void XimInverseRowsSse(const float* block, int32_t r0, int16_t* out, const XimSseConstants& k)
{
    __m128 v[8];
    for (int32_t half = 0; half < 2; ++half) {
        __m128 a = _mm_load_ps(block + 8 * r0 + 4 * half);
        __m128 b = _mm_load_ps(block + 8 * (r0 + 1) + 4 * half);
        __m128 c = _mm_load_ps(block + 8 * (r0 + 2) + 4 * half);
        __m128 d = _mm_load_ps(block + 8 * (r0 + 3) + 4 * half);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        v[4 * half] = a;
        v[4 * half + 1] = b;
        v[4 * half + 2] = c;
        v[4 * half + 3] = d;
    }
    XimInverse1DSse(v, k);
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    _MM_TRANSPOSE4_PS(v[4], v[5], v[6], v[7]);
    for (int32_t j = 0; j < 4; ++j) {
        const __m128i row = _mm_packs_epi32(XimRoundSse(v[j]), XimRoundSse(v[4 + j]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * (r0 + j)), row);
    }
}

}  // namespace

void XimDct::Inverse(const int16_t (&coefficients)[kBlockValues], int16_t (&out)[kBlockValues],
                     const float (&prescaled)[kBlockValues])
{
    const XimDctConstants& constants = kXimDctConstants;
    const XimSseConstants k{_mm_set1_ps(constants.sqrt2), _mm_set1_ps(constants.twoCos1),
                            _mm_set1_ps(constants.twoCosDifference), _mm_set1_ps(constants.minusTwoCosSum)};
    alignas(16) float block[kBlockValues];
    Dequantize(coefficients, prescaled, block);
    block[0] += kXimDcOffset;
    XimInverseColumnsSse(block, 0, k);
    XimInverseColumnsSse(block, 4, k);
    XimInverseRowsSse(block, 0, out, k);
    XimInverseRowsSse(block, 4, out, k);
}
