#pragma once
// Mat8: an 8x8 float matrix for block transforms, the toolkit of an 8x8 DCT
// codec (the XIM image codec quantises with DivideElements and reorders with
// Permute in the radial order).
//
// Element (i, j) is column j of row i; the 64 elements in row-major order are
// the block's natural order (index 8i + j). Row vectors as everywhere in
// Geom. A block X transforms as C x X x C^T with C from SetDctBasis, and back
// as C^T x Y x C. Neither type is registered with reflection.
#include <cstdint>

namespace Geom {

struct Vec8 {
    float v[8];

    float& operator[](int32_t i) { return v[i]; }
    float operator[](int32_t i) const { return v[i]; }
};

struct Mat8 {
    Vec8 rows[8];

    float& At(int32_t row, int32_t column) { return rows[row].v[column]; }
    float At(int32_t row, int32_t column) const { return rows[row].v[column]; }

    void Scale(float factor);
    Mat8 Scaled(float factor) const;
    void Divide(float divisor);                         // a divisor of 0 leaves the matrix unchanged
    Mat8 Divided(float divisor) const;                  // no test for 0
    Mat8 Add(const Mat8& other) const;
    void AddAssign(const Mat8& other);
    Mat8 Sub(const Mat8& other) const;
    void SubAssign(const Mat8& other);
    Mat8 Mul(const Mat8& other) const;                  // this x other
    void MulAssign(const Mat8& other);                  // this = this x other
    Vec8 MulColumn(const Vec8& v) const;                // M.v: component i is row i dot v
    void MulElements(const Mat8& other);                // element-wise product (dequantisation)
    void DivideElements(const Mat8& other);             // element-wise quotient (quantisation); no test for 0
    void Transpose();
    Mat8 Transposed() const;

    void SetDctBasis();                                 // the orthonormal DCT-II matrix C
    // The JPEG quantisation table (ITU-T T.81 Annex K) scaled for a quality in
    // [1, 100] (clamped); chrominance non-zero selects table K.2, else K.1.
    void SetQuantTable(int32_t quality, int32_t chrominance);

    // Reorder 64 32-bit words (float coefficients or integers, moved unchanged)
    // between natural order and a scan order: zigzag non-zero selects the JPEG
    // zigzag, zero the radial order (by row^2 + column^2, ties by index).
    static void Permute(const void* natural, void* scanned, int32_t zigzag);    // out[scan[n]] = in[n]
    static void Unpermute(const void* scanned, void* natural, int32_t zigzag);  // out[n] = in[scan[n]]
};

static_assert(sizeof(Vec8) == 32);
static_assert(sizeof(Mat8) == 256);

}  // namespace Geom
