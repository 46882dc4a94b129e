#pragma once
// DMat3: the double-precision twin of Mat3, three DVec3 rows; vectors are rows
// (v × M) and A × B applies A first.
#include <cstdint>

#include "geom/DVec4.h"

class Stream;

namespace Geom {

struct DMat3 {
    DVec3 rows[3];

    static const DMat3 Identity;

    DMat3() = default;  // elements left unset
    constexpr DMat3(const DVec3& r0, const DVec3& r1, const DVec3& r2) : rows{r0, r1, r2} {}

    // Turn by a about z, then by -b about the turned y axis, then by c about the resulting x axis (degrees).
    static DMat3 FromAngles(double a, double b, double c);
    static DMat3 FromAxesXZ(const DVec3& xDir, const DVec3& zHint);  // orthonormal frame; row 1 = row 2 × row 0
    static DMat3 FromScale(const DVec3& s);

    DMat3 Mul(const DMat3& b) const;             // this × b
    DMat3& MulAssign(const DMat3& b);
    DVec3 MulColumn(const DVec3& v) const;       // M·v: component i is row i · v
    DMat3 Add(const DMat3& b) const;
    DMat3& AddAssign(const DMat3& b);
    DMat3 Sub(const DMat3& b) const;
    DMat3& SubAssign(const DMat3& b);
    DMat3& Scale(double s);
    DMat3 Scaled(double s) const;
    DMat3& Divide(double s);                     // a divisor of 0 leaves the matrix unchanged
    DMat3 Divided(double s) const;               // no test for 0
    DMat3& Transpose();
    DMat3 Transposed() const;

    double Determinant() const;
    double Trace() const;
    DMat3 Adjugate() const;                      // transposed cofactors
    DMat3 Inverted() const;                      // adjugate / determinant; singular input gives inf or NaN
    DMat3& Invert();

    static DMat3 Covariance(const DVec3* points, int32_t count);        // sample covariance; count >= 2
    static DMat3 WeightedCovariance(const DVec4* points, int32_t count); // w is the weight
    DVec3 SymmetricEigenvalues() const;          // closed form, largest first; symmetric input
    int32_t SymmetricEigenvectors(const DVec3& values, DVec3* vectors) const;  // unit (or zero) vectors; returns 3

    bool Read(Stream& stream);                   // three rows, 72 bytes
    bool Write(Stream& stream) const;

    DVec3& operator[](int32_t i) { return rows[i]; }
    const DVec3& operator[](int32_t i) const { return rows[i]; }
    bool operator==(const DMat3& b) const { return rows[0] == b.rows[0] && rows[1] == b.rows[1] && rows[2] == b.rows[2]; }
    bool operator!=(const DMat3& b) const { return !(*this == b); }
};
static_assert(sizeof(DMat3) == 72 && alignof(DMat3) == 8);

inline constexpr DMat3 DMat3::Identity{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

}  // namespace Geom
