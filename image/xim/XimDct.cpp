// The block transform: constants, scan tables, prescaling, the scalar
// inverse (the SSE one's reference) and the forward transform. The SSE
// inverse is in XimDctSse.cpp, the block encoder in XimEncode.cpp.
#include "image/xim/XimDct.h"

#include <cmath>
#include <numbers>

#include "geom/Mat8.h"
#include "image/xim/XimDctConstants.h"

namespace {

// Holds the scalar arithmetic of the 8x8 transform in both directions, with its factors and scan
// tables computed once into kXimDctConstants. For decoding, a quantisation table goes through
// PrescaleTable once, and InverseScalar then dequantises with it and runs XimInverse1D over
// columns and rows. The forward side needs no prescaling, as ForwardRow applies its output scales
// itself. Both scan tables come from one permutation, so they stay inverses of each other.
XimDctConstants MakeXimDctConstants()
{
    constexpr double pi = std::numbers::pi;
    XimDctConstants k{};
    k.aanScale[0] = 1.0f;
    for (int32_t i = 1; i < 8; ++i)
        k.aanScale[i] = float(std::numbers::sqrt2 * std::cos(i * pi / 16.0));
    k.sqrt2 = float(std::numbers::sqrt2);
    k.twoCos1 = float(2.0 * std::cos(pi / 8.0));
    k.twoCosDifference = float(2.0 * (std::cos(pi / 8.0) - std::cos(3.0 * pi / 8.0)));
    k.minusTwoCosSum = float(-2.0 * (std::cos(pi / 8.0) + std::cos(3.0 * pi / 8.0)));
    k.cos1 = float(std::cos(pi / 16.0));
    k.sin1 = float(std::sin(pi / 16.0));
    k.cos3 = float(std::cos(3.0 * pi / 16.0));
    k.sin3 = float(std::sin(3.0 * pi / 16.0));
    k.sqrt2Cos6 = float(std::numbers::sqrt2 * std::cos(6.0 * pi / 16.0));
    k.sqrt2Sin6 = float(std::numbers::sqrt2 * std::sin(6.0 * pi / 16.0));
    k.outputScale = float(1.0 / std::sqrt(8.0));
    k.oddOutputScale = float(std::numbers::sqrt2 / std::sqrt(8.0));
    // The radial order as geom defines it: scanned[k] is the natural
    // position of coefficient k.
    int32_t natural[64];
    // For example, coefficient 2 is position (1,0), so scanned[2] is 8, naturalOfCoefficient[2] is
    // 8 and coefficientOfNatural[8] is 2.
    int32_t scanned[64];
    for (int32_t i = 0; i < 64; ++i)
        natural[i] = i;
    Geom::Mat8::Permute(natural, scanned, 0);
    for (int32_t index = 0; index < 64; ++index) {
        k.naturalOfCoefficient[index] = uint8_t(scanned[index]);
        k.coefficientOfNatural[scanned[index]] = uint8_t(index);
    }
    return k;
}

// The 1-D inverse over data[0], data[stride], ...: even part from 0, 2, 4, 6
// with the sqrt(2) rotation, odd part through z13, z10, z11, z12.
void XimInverse1D(float* d, int32_t stride)
{
    const XimDctConstants& k = kXimDctConstants;
    float* const p[8] = {d, d + stride, d + 2 * stride, d + 3 * stride,
                         d + 4 * stride, d + 5 * stride, d + 6 * stride, d + 7 * stride};
    // Negative zero also compares equal to 0. Blocks with few coefficients have many such columns,
    // and the full computation would give the same eight values.
    if (*p[1] == 0.0f && *p[2] == 0.0f && *p[3] == 0.0f && *p[4] == 0.0f && *p[5] == 0.0f && *p[6] == 0.0f &&
        *p[7] == 0.0f) {
        const float dc = *p[0];
        for (float* out : p)
            *out = dc;
        return;
    }
    // All inputs are copied to locals before any output is written, which lets the pass work in
    // place. Regrouping the sums or products changes float rounding and can break the equality
    // with the SSE inverse.
    float tmp0 = *p[0], tmp1 = *p[2], tmp2 = *p[4], tmp3 = *p[6];
    float tmp10 = tmp0 + tmp2;
    float tmp11 = tmp0 - tmp2;
    float tmp13 = tmp1 + tmp3;
    float tmp12 = (tmp1 - tmp3) * k.sqrt2 - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;

    float tmp4 = *p[1], tmp5 = *p[3], tmp6 = *p[5], tmp7 = *p[7];
    const float z13 = tmp6 + tmp5;
    const float z10 = tmp6 - tmp5;
    const float z11 = tmp4 + tmp7;
    const float z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    // The even part's results already sit in tmp0 to tmp3, so tmp10 to tmp12 are free for reuse.
    tmp11 = (z11 - z13) * k.sqrt2;
    const float z5 = (z10 + z12) * k.twoCos1;
    tmp10 = k.twoCosDifference * z12 - z5;
    tmp12 = k.minusTwoCosSum * z10 + z5;
    // These three build on each other, tmp6 from tmp7, tmp5 from tmp6 and tmp4 from tmp5, so their
    // order is fixed.
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;

    *p[0] = tmp0 + tmp7;
    *p[7] = tmp0 - tmp7;
    *p[1] = tmp1 + tmp6;
    *p[6] = tmp1 - tmp6;
    *p[2] = tmp2 + tmp5;
    *p[5] = tmp2 - tmp5;
    *p[4] = tmp3 + tmp4;
    *p[3] = tmp3 - tmp4;
}

}  // namespace

// Filled by a function call at start-up. C++ leaves the order between source files open, so static
// initialisers elsewhere must not run the transforms.
const XimDctConstants kXimDctConstants = MakeXimDctConstants();

int32_t XimDct::NaturalPosition(int32_t k) { return kXimDctConstants.naturalOfCoefficient[k]; }

int32_t XimDct::CoefficientIndex(int32_t naturalPosition)
{
    return kXimDctConstants.coefficientOfNatural[naturalPosition];
}

// Works in place and must run exactly once per table, since a second call would scale it again. A
// DC step of 16 becomes 16 * 1 * 1 / 8 = 2.
void XimDct::PrescaleTable(float (&table)[kBlockValues])
{
    const float* f = kXimDctConstants.aanScale;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            table[8 * r + c] = table[8 * r + c] * f[r] * f[c] / 8.0f;
}

void XimDct::Dequantize(const int16_t (&coefficients)[kBlockValues], const float (&prescaled)[kBlockValues],
                        float (&out)[kBlockValues])
{
    // Walks natural positions and looks up the coefficient for each: position 8 takes
    // coefficients[2].
    for (int32_t p = 0; p < kBlockValues; ++p)
        out[p] = float(coefficients[kXimDctConstants.coefficientOfNatural[p]]) * prescaled[p];
}

void XimDct::InverseColumn(float* data) { XimInverse1D(data, 8); }

void XimDct::InverseRow(float* data) { XimInverse1D(data, 1); }

void XimDct::InverseScalar(const int16_t (&coefficients)[kBlockValues], int16_t (&out)[kBlockValues],
                           const float (&prescaled)[kBlockValues])
{
    float block[kBlockValues];
    Dequantize(coefficients, prescaled, block);
    // DC passes through both passes with gain 1, so one addition here shifts all 64 samples. With
    // a prescaled step of 2, a lone DC of 10 gives 20 + 128 = 148 everywhere.
    block[0] += kXimDcOffset;
    for (int32_t c = 0; c < 8; ++c)
        InverseColumn(block + c);
    for (int32_t r = 0; r < 8; ++r)
        InverseRow(block + 8 * r);
    for (int32_t i = 0; i < kBlockValues; ++i)
        out[i] = XimRoundSample(block[i]);
}

void XimDct::ForwardRow(const float (&in)[8], float (&out)[8])
{
    const XimDctConstants& k = kXimDctConstants;
    // Sums of mirrored samples feed the even frequencies and differences the odd ones. A flat row
    // leaves all differences 0, so only out[0] is nonzero.
    const float s07 = in[0] + in[7], d07 = in[0] - in[7];
    const float s16 = in[1] + in[6], d16 = in[1] - in[6];
    const float s25 = in[2] + in[5], d25 = in[2] - in[5];
    const float s34 = in[3] + in[4], d34 = in[3] - in[4];

    const float a0 = s07 + s34, a3 = s07 - s34;
    const float a1 = s16 + s25, a2 = s16 - s25;
    out[0] = (a0 + a1) * k.outputScale;
    out[4] = (a0 - a1) * k.outputScale;
    out[2] = (a2 * k.sqrt2Cos6 + a3 * k.sqrt2Sin6) * k.outputScale;
    out[6] = (a3 * k.sqrt2Cos6 - a2 * k.sqrt2Sin6) * k.outputScale;

    // Rotations by 3pi/16 and pi/16, then butterflies: 3 and 5 come out at
    // the plain DCT's scale, 1 and 7 at sqrt(2) times it, like the even part.
    const float v0 = d07 * k.cos3 - d34 * k.sin3;
    const float v3 = d07 * k.sin3 + d34 * k.cos3;
    const float w1 = d16 * k.sin1 + d25 * k.cos1;
    const float w2 = d16 * k.cos1 - d25 * k.sin1;
    const float p = v0 + w1, q = v3 + w2;
    // oddOutputScale is sqrt(2) / sqrt(8) = 0.5, which brings 3 and 5 level with the other
    // outputs.
    out[3] = (v0 - w1) * k.oddOutputScale;
    out[5] = (v3 - w2) * k.oddOutputScale;
    out[1] = (p + q) * k.outputScale;
    out[7] = (p - q) * k.outputScale;
}

void XimDct::Forward(const float (&in)[kBlockValues], float (&out)[kBlockValues])
{
    // The row results go to a separate buffer, and out is written only after all of in has been
    // read. A flat block of 10 gives 80 at position 0 and zeros elsewhere, up to rounding.
    float rows[kBlockValues];
    for (int32_t r = 0; r < 8; ++r) {
        float line[8], transformed[8];
        for (int32_t c = 0; c < 8; ++c)
            line[c] = in[8 * r + c];
        ForwardRow(line, transformed);
        for (int32_t c = 0; c < 8; ++c)
            rows[8 * r + c] = transformed[c];
    }
    for (int32_t c = 0; c < 8; ++c) {
        float line[8], transformed[8];
        for (int32_t r = 0; r < 8; ++r)
            line[r] = rows[8 * r + c];
        ForwardRow(line, transformed);
        for (int32_t r = 0; r < 8; ++r)
            out[8 * r + c] = transformed[r];
    }
}
