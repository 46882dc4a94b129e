// XimDct::Inverse on SSE: the columns four at a time, then the rows four at a
// time after a transposition. Each lane runs the scalar InverseColumn/InverseRow
// operations in their order; the scalar all-zero-AC shortcut gives what the
// full computation gives (up to the sign of a zero, which rounding drops), so
// the output equals InverseScalar's (XimDctTest compares them).
//
// Blocks of one shape skip the work those shortcuts make trivial: values in
// row 0 alone need one row transform, values in column 0 alone one column
// transform (a flat block is both), columns 4 to 7 without values no column
// transform. Only present coefficients are dequantised; the others are the
// +0 a multiplication by 0 gives.
#include <emmintrin.h>

#include <cstring>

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

// Columns c0 .. c0 + 3 of the block, written transposed (element (r, c) at
// 8c + r) so that the rows pass loads four rows of one element as one
// vector. The transposition is plain 32-bit moves: emulated processors run
// those far faster than shuffles, and natively they cost little.
inline void XimInverseColumnsSse(const float* block, int32_t c0, uint32_t* transposed, const XimSseConstants& k)
{
    __m128 v[8];
    for (int32_t r = 0; r < 8; ++r)
        v[r] = _mm_load_ps(block + 8 * r + c0);
    XimInverse1DSse(v, k);
    alignas(16) uint32_t lanes[4];
    for (int32_t r = 0; r < 8; ++r) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_castps_si128(v[r]));
        for (int32_t j = 0; j < 4; ++j)
            transposed[8 * (c0 + j) + r] = lanes[j];
    }
}

// The rounded values of a vector as four int32 lanes: +-0.5 and truncation.
// Every value a block can reach lies far inside the int32 range (at most
// 64 x 32768 x 255 times the transform's gain), so saturating to 16 bits
// afterwards gives what saturating first gives.
inline __m128i XimRoundSse(__m128 v)
{
    const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_add_ps(v, half));
}

inline int16_t XimSaturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Rows r0 .. r0 + 3: vector i holds element i of the four rows; rounded and
// stored back in row order.
inline void XimInverseRowsSse(const uint32_t* transposed, int32_t r0, int16_t* out, const XimSseConstants& k)
{
    __m128 v[8];
    for (int32_t i = 0; i < 8; ++i)
        v[i] = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(transposed + 8 * i + r0)));
    XimInverse1DSse(v, k);
    alignas(16) int32_t lanes[4];
    for (int32_t i = 0; i < 8; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), XimRoundSse(v[i]));
        for (int32_t j = 0; j < 4; ++j)
            out[8 * (r0 + j) + i] = XimSaturate16(lanes[j]);
    }
}

// Which natural positions of a dequantised block hold a value.
struct XimBlockShape {
    uint8_t rowsOfColumn[8] = {};                         // bit r: row r of that column
    uint32_t columns = 0;                                 // bit c: column c holds some value
};

// The DC term and the values present, the rest +0 as Dequantize makes them.
inline XimBlockShape XimDequantizePresent(const int16_t (&coefficients)[XimDct::kBlockValues],
                                          const float (&prescaled)[XimDct::kBlockValues],
                                          float (&block)[XimDct::kBlockValues])
{
    const uint8_t* natural = kXimDctConstants.naturalOfCoefficient;
    XimBlockShape shape;
    std::memset(block, 0, sizeof(block));
    block[0] = float(coefficients[0]) * prescaled[0] + kXimDcOffset;
    for (int32_t k = 1; k < XimDct::kBlockValues; ++k) {
        if (coefficients[k] == 0)
            continue;
        const int32_t p = natural[k];
        block[p] = float(coefficients[k]) * prescaled[p];
        shape.rowsOfColumn[p & 7] = uint8_t(shape.rowsOfColumn[p & 7] | 1 << (p >> 3));
        shape.columns |= 1u << (p & 7);
    }
    return shape;
}

// Every column holds row 0 alone: the columns pass each value down
// unchanged, so all rows are row 0's transform.
void XimInverseSingleRow(float (&block)[XimDct::kBlockValues], int16_t (&out)[XimDct::kBlockValues])
{
    XimDct::InverseRow(block);
    for (int32_t c = 0; c < 8; ++c)
        out[c] = XimRoundSample(block[c]);
    for (int32_t r = 1; r < 8; ++r)
        std::memcpy(out + 8 * r, out, 8 * sizeof(int16_t));
}

// Column 0 alone holds values: the other columns stay 0, so every row is
// the constant its first value gives.
void XimInverseSingleColumn(float (&block)[XimDct::kBlockValues], int16_t (&out)[XimDct::kBlockValues])
{
    XimDct::InverseColumn(block);
    for (int32_t r = 0; r < 8; ++r) {
        const int16_t value = XimRoundSample(block[8 * r]);
        for (int32_t c = 0; c < 8; ++c)
            out[8 * r + c] = value;
    }
}

}  // namespace

void XimDct::Inverse(const int16_t (&coefficients)[kBlockValues], int16_t (&out)[kBlockValues],
                     const float (&prescaled)[kBlockValues])
{
    alignas(16) float block[kBlockValues];
    const XimBlockShape shape = XimDequantizePresent(coefficients, prescaled, block);
    bool singleRow = true;
    for (const uint8_t rows : shape.rowsOfColumn)
        singleRow &= rows <= 1;
    if (singleRow)
        return XimInverseSingleRow(block, out);
    if (shape.columns == 1)
        return XimInverseSingleColumn(block, out);
    const XimDctConstants& constants = kXimDctConstants;
    const XimSseConstants k{_mm_set1_ps(constants.sqrt2), _mm_set1_ps(constants.twoCos1),
                            _mm_set1_ps(constants.twoCosDifference), _mm_set1_ps(constants.minusTwoCosSum)};
    alignas(16) uint32_t transposed[kBlockValues];
    XimInverseColumnsSse(block, 0, transposed, k);
    // Columns 4 to 7 without values stay zero (up to the sign of a zero).
    if (shape.columns & 0xF0u)
        XimInverseColumnsSse(block, 4, transposed, k);
    else
        std::memset(transposed + 32, 0, 32 * sizeof(uint32_t));
    XimInverseRowsSse(transposed, 0, out, k);
    XimInverseRowsSse(transposed, 4, out, k);
}
