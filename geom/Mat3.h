#pragma once
// Mat3: 3x3 float matrix stored as three rows; element mij is column j of
// row i. Vectors are rows (v × M), so the rows of a rotation are the images of
// the x, y and z axes, and A × B applies A first.
#include <cstdint>

#include "geom/Vec4.h"

class Stream;

namespace Geom {

struct Mat3 {
    Vec3 rows[3];

    static const Mat3 Identity;

    Mat3() = default;  // elements left unset
    constexpr Mat3(const Vec3& r0, const Vec3& r1, const Vec3& r2) : rows{r0, r1, r2} {}

    // Turn by a about z, then by -b about the turned y axis, then by c about the resulting x axis (degrees).
    static Mat3 FromAngles(float a, float b, float c);
    static Mat3 FromAxesXZ(const Vec3& xDir, const Vec3& zHint);  // orthonormal frame; row 1 = row 2 × row 0
    static Mat3 FromScale(const Vec3& s);

    Mat3 Mul(const Mat3& b) const;               // this × b
    Mat3& MulAssign(const Mat3& b);
    Vec3 MulColumn(const Vec3& v) const;         // M·v: component i is row i · v
    Mat3 Add(const Mat3& b) const;
    Mat3& AddAssign(const Mat3& b);
    Mat3 Sub(const Mat3& b) const;
    Mat3& SubAssign(const Mat3& b);
    Mat3& Scale(float s);
    Mat3 Scaled(float s) const;
    Mat3& Divide(float s);                       // a divisor of 0 leaves the matrix unchanged
    Mat3 Divided(float s) const;                 // no test for 0
    Mat3& Transpose();
    Mat3 Transposed() const;

    float Determinant() const;
    float Trace() const;
    Mat3 Adjugate() const;                       // transposed cofactors
    Mat3 Inverted() const;                       // adjugate / determinant; singular input gives inf or NaN
    Mat3& Invert();

    static Mat3 Covariance(const Vec3* points, int32_t count);        // sample covariance; count >= 2
    static Mat3 WeightedCovariance(const Vec4* points, int32_t count); // w is the weight
    Vec3 SymmetricEigenvalues() const;           // closed form, largest first; symmetric input
    int32_t SymmetricEigenvectors(const Vec3& values, Vec3* vectors) const;  // unit (or zero) vectors; returns 3

    bool Read(Stream& stream);                   // three rows, 36 bytes
    bool Write(Stream& stream) const;

    Vec3& operator[](int32_t i) { return rows[i]; }
    const Vec3& operator[](int32_t i) const { return rows[i]; }
    Mat3 operator*(const Mat3& b) const { return Mul(b); }
    Mat3& operator*=(const Mat3& b) { return MulAssign(b); }
    bool operator==(const Mat3& b) const { return rows[0] == b.rows[0] && rows[1] == b.rows[1] && rows[2] == b.rows[2]; }
    bool operator!=(const Mat3& b) const { return !(*this == b); }
};
static_assert(sizeof(Mat3) == 36 && alignof(Mat3) == 4);

inline constexpr Mat3 Mat3::Identity{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

inline Vec3 operator*(const Vec3& v, const Mat3& m) { return Vec3(v).MulMat3(m); }

}  // namespace Geom
