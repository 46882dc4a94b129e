#pragma once
// DMat2: the double-precision twin of Mat2, two DVec2 rows applied to row
// vectors as v × M.
#include <cstdint>

#include "geom/DVec2.h"

class Stream;

namespace Geom {

struct DMat2 {
    DVec2 rows[2];

    static const DMat2 Identity;

    DMat2() = default;  // elements left unset
    constexpr DMat2(const DVec2& r0, const DVec2& r1) : rows{r0, r1} {}

    static DMat2 FromAngle(double degrees);      // counter-clockwise for v × M; exactly 0 gives the identity
    static DMat2 FromDirection(const DVec2& dir);  // row 0 the unit direction, row 1 it turned by 90 degrees
    static DMat2 FromScale(const DVec2& s);

    DMat2 Mul(const DMat2& b) const;             // this × b
    DMat2& MulAssign(const DMat2& b);
    DVec2 MulColumn(const DVec2& v) const;       // M·v
    DMat2 Add(const DMat2& b) const;
    DMat2& AddAssign(const DMat2& b);
    DMat2 Sub(const DMat2& b) const;
    DMat2& SubAssign(const DMat2& b);
    DMat2& Scale(double s);
    DMat2 Scaled(double s) const;
    DMat2& Divide(double s);                     // a divisor of 0 leaves the matrix unchanged
    DMat2 Divided(double s) const;               // no test for 0
    double Determinant() const;
    double Trace() const;
    DMat2& Transpose();
    DMat2 Transposed() const;
    DMat2& Adjugate();
    DMat2 Adjugated() const;
    DMat2& Invert();                             // no test for a zero determinant
    DMat2 Inverted() const;
    static DMat2 Covariance(const DVec2* points, int32_t count);  // sample covariance; count >= 2

    bool Read(Stream& stream);                   // two rows, 32 bytes
    bool Write(Stream& stream) const;

    DVec2& operator[](int32_t i) { return rows[i]; }
    const DVec2& operator[](int32_t i) const { return rows[i]; }
    bool operator==(const DMat2& b) const { return rows[0] == b.rows[0] && rows[1] == b.rows[1]; }
    bool operator!=(const DMat2& b) const { return !(*this == b); }
};
static_assert(sizeof(DMat2) == 32 && alignof(DMat2) == 8);

inline constexpr DMat2 DMat2::Identity{{1.0, 0.0}, {0.0, 1.0}};

}  // namespace Geom
