#pragma once
// Mat2: 2D linear map (texture-space frames, chart layout), two Vec2 rows,
// applied to row vectors as v × M.
#include <cstdint>

#include "geom/Vec2.h"

class Stream;

namespace Geom {

struct Mat2 {
    Vec2 rows[2];

    static const Mat2 Identity;

    Mat2() = default;  // elements left unset
    constexpr Mat2(const Vec2& r0, const Vec2& r1) : rows{r0, r1} {}

    static Mat2 FromAngle(float degrees);        // counter-clockwise for v × M; exactly 0 gives the identity
    static Mat2 FromDirection(const Vec2& dir);  // row 0 the unit direction, row 1 it turned by 90 degrees
    static Mat2 FromScale(const Vec2& s);

    Mat2 Mul(const Mat2& b) const;               // this × b
    Mat2& MulAssign(const Mat2& b);
    Vec2 MulColumn(const Vec2& v) const;         // M·v
    Mat2 Add(const Mat2& b) const;
    Mat2& AddAssign(const Mat2& b);
    Mat2 Sub(const Mat2& b) const;
    Mat2& SubAssign(const Mat2& b);
    Mat2& Scale(float s);
    Mat2 Scaled(float s) const;
    Mat2& Divide(float s);                       // a divisor of 0 leaves the matrix unchanged
    Mat2 Divided(float s) const;                 // no test for 0
    float Determinant() const;
    float Trace() const;
    Mat2& Transpose();
    Mat2 Transposed() const;
    Mat2& Adjugate();
    Mat2 Adjugated() const;
    Mat2& Invert();                              // no test for a zero determinant
    Mat2 Inverted() const;
    static Mat2 Covariance(const Vec2* points, int32_t count);  // sample covariance; count >= 2

    bool Read(Stream& stream);                   // two rows, 16 bytes
    bool Write(Stream& stream) const;

    Vec2& operator[](int32_t i) { return rows[i]; }
    const Vec2& operator[](int32_t i) const { return rows[i]; }
    Mat2 operator*(const Mat2& b) const { return Mul(b); }
    bool operator==(const Mat2& b) const { return rows[0] == b.rows[0] && rows[1] == b.rows[1]; }
    bool operator!=(const Mat2& b) const { return !(*this == b); }
};
static_assert(sizeof(Mat2) == 16 && alignof(Mat2) == 4);

inline constexpr Mat2 Mat2::Identity{{1.0f, 0.0f}, {0.0f, 1.0f}};

inline Vec2 operator*(const Vec2& v, const Mat2& m) { return Vec2(v).MulMat2(m); }

}  // namespace Geom
