#pragma once
// XimDct: the 8x8 block transform of the XIM image codec (XimRead.h).
//
// Blocks are 64 values; "natural order" is row-major (index 8r + c: vertical
// frequency r, horizontal frequency c); "coefficient order" sorts the 64
// positions by r^2 + c^2, ties to the smaller r: (0,0), (0,1), (1,0), (1,1),
// (0,2), (2,0), ... (7,7) (Geom::Mat8::Permute with flag 0).
//
// Decoding is the scaled inverse transform of Arai, Agui and Nakajima in the
// floating-point arrangement of the IJG decoder: the AAN scale factors
// f[0] = 1, f[k] = sqrt(2) cos(k pi / 16) and the 1/8 of the 2-D transform go
// into the quantisation table once (PrescaleTable), so that a block is
// dequantised, passed through its columns and rows, and rounded. The result
// is the orthonormal 2-D inverse DCT of coefficient x step, plus 128, up to
// float rounding.
//
// Encoding is the orthonormal 2-D DCT-II (JPEG's forward scaling) in the
// Loeffler-Ligtenberg-Moschytz factorisation, then quantisation, with an
// optional refinement that tries +-1 on single coefficients.
//
// Inverse runs on SSE, four columns (then four rows) at once with each lane's
// operations in the scalar order; InverseScalar is its reference, built from
// InverseColumn and InverseRow, and XimDctTest holds the two equal. All
// functions are pure; any thread.
#include <cstdint>

class XimDct {
public:
    static constexpr int32_t kBlockValues = 64;

    // Natural position of coefficient index k, and the reverse.
    static int32_t NaturalPosition(int32_t k);
    static int32_t CoefficientIndex(int32_t naturalPosition);

    // Entry (r, c) becomes q x f[r] x f[c] / 8.
    static void PrescaleTable(float (&table)[kBlockValues]);
    // Natural position p gets coefficient CoefficientIndex(p) times table[p].
    static void Dequantize(const int16_t (&coefficients)[kBlockValues], const float (&prescaled)[kBlockValues],
                           float (&out)[kBlockValues]);

    // Coefficients in coefficient order to samples in natural order: dequantise,
    // add 128 to the DC value, columns, rows, then saturate to -32768..32767
    // and round half away from zero.
    static void Inverse(const int16_t (&coefficients)[kBlockValues], int16_t (&out)[kBlockValues],
                        const float (&prescaled)[kBlockValues]);
    static void InverseScalar(const int16_t (&coefficients)[kBlockValues], int16_t (&out)[kBlockValues],
                              const float (&prescaled)[kBlockValues]);
    // One dimension in place over data[0], data[stride], ... data[7 * stride];
    // when the seven AC inputs are zero (of either sign) all eight outputs are
    // the DC input, as the full computation gives them.
    static void InverseColumn(float* data);                       // stride 8
    static void InverseRow(float* data);                          // stride 1

    // The orthonormal 2-D DCT-II of 64 samples in natural order: rows, then
    // columns, each pass scaled by 1/sqrt(8) (frequencies 3 and 5 by
    // sqrt(2)/sqrt(8), which the factorisation leaves unscaled).
    static void Forward(const float (&in)[kBlockValues], float (&out)[kBlockValues]);
    static void ForwardRow(const float (&in)[8], float (&out)[8]);

    // Samples times scale, minus 128, transformed, divided by the plain (not
    // prescaled) table of positive steps, put in coefficient order and
    // rounded half away from zero, saturating. With refine, then the one
    // change of +-1 to one coefficient that most lowers the squared error
    // between the scaled samples and their reconstruction (-1 tried before
    // +1, each in index order; only a strictly lower error counts). Returns
    // the index of the changed coefficient, 0 when nothing improved.
    static int32_t EncodeBlock16(const int16_t (&samples)[kBlockValues], float scale, const float (&table)[kBlockValues],
                                 bool refine, int16_t (&out)[kBlockValues]);
    static int32_t EncodeBlock32(const int32_t (&samples)[kBlockValues], float scale, const float (&table)[kBlockValues],
                                 bool refine, int16_t (&out)[kBlockValues]);
};
