/*
 * Does 2x2 float matrix arithmetic on two row vectors. For most operations the in-place method
 * holds the arithmetic, and the by-value one copies the matrix and calls it on the copy; Divided
 * computes its rows directly. Inversion chains Determinant, Adjugate and Scale.
 */
#include "geom/Mat2.h"

#include <cmath>

#include "geom/Angle.h"
#include "geom/Components.h"

namespace Geom {

Mat2 Mat2::FromAngle(float degrees)
{
    // Returning Identity keeps its zeros positive; the general path would negate a zero sine and
    // store -0.
    if (degrees == 0.0f)
        return Identity;
    // The product is rounded to float before widening, then cosine and sine run in double and are
    // rounded once each. 90 degrees gives rows close to (0, 1) and (-1, 0).
    const double radians = static_cast<double>(degrees * DegToRad);
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    return {{c, s}, {-s, c}};
}

Mat2 Mat2::FromDirection(const Vec2& dir)
{
    const Vec2 x = dir.Normalized();
    return {x, {-x.y, x.x}};
}

Mat2 Mat2::FromScale(const Vec2& s)
{
    return {{s.x, 0.0f}, {0.0f, s.y}};
}

Mat2 Mat2::Mul(const Mat2& b) const
{
    Mat2 out = *this;
    return out.MulAssign(b);
}

Mat2& Mat2::MulAssign(const Mat2& b)
{
    // Row 0 is already replaced when row 1 is multiplied, so b must be a different matrix. Mul
    // works on a copy and can take its own matrix as b.
    rows[0].MulMat2(b);
    rows[1].MulMat2(b);
    return *this;
}

Vec2 Mat2::MulColumn(const Vec2& v) const
{
    return {rows[0].x * v.x + rows[0].y * v.y, rows[1].x * v.x + rows[1].y * v.y};
}

Mat2 Mat2::Add(const Mat2& b) const
{
    Mat2 out = *this;
    return out.AddAssign(b);
}

Mat2& Mat2::AddAssign(const Mat2& b)
{
    rows[0] += b.rows[0];
    rows[1] += b.rows[1];
    return *this;
}

Mat2 Mat2::Sub(const Mat2& b) const
{
    Mat2 out = *this;
    return out.SubAssign(b);
}

Mat2& Mat2::SubAssign(const Mat2& b)
{
    rows[0] -= b.rows[0];
    rows[1] -= b.rows[1];
    return *this;
}

Mat2& Mat2::Scale(float s)
{
    rows[0] *= s;
    rows[1] *= s;
    return *this;
}

Mat2 Mat2::Scaled(float s) const
{
    Mat2 out = *this;
    return out.Scale(s);
}

Mat2& Mat2::Divide(float s)
{
    // Also catches -0. The caller gets no sign that the division was skipped.
    if (s != 0.0f) {
        rows[0] /= s;
        rows[1] /= s;
    }
    return *this;
}

Mat2 Mat2::Divided(float s) const
{
    return {rows[0] / s, rows[1] / s};
}

float Mat2::Determinant() const
{
    return rows[0].x * rows[1].y - rows[1].x * rows[0].y;
}

float Mat2::Trace() const
{
    return rows[0].x + rows[1].y;
}

Mat2& Mat2::Transpose()
{
    const float t = rows[0].y;
    rows[0].y = rows[1].x;
    rows[1].x = t;
    return *this;
}

Mat2 Mat2::Transposed() const
{
    Mat2 out = *this;
    return out.Transpose();
}

Mat2& Mat2::Adjugate()
{
    const float t = rows[0].x;
    rows[0].x = rows[1].y;
    rows[1].y = t;
    rows[0].y = -rows[0].y;
    rows[1].x = -rows[1].x;
    return *this;
}

Mat2 Mat2::Adjugated() const
{
    Mat2 out = *this;
    return out.Adjugate();
}

Mat2& Mat2::Invert()
{
    // For rows (1, 2), (3, 4) the determinant is -2, the adjugate (4, -2), (-3, 1) and the inverse
    // (-2, 1), (1.5, -0.5).
    const float inv = 1.0f / Determinant();
    return Adjugate().Scale(inv);
}

Mat2 Mat2::Inverted() const
{
    Mat2 out = *this;
    return out.Invert();
}

Mat2 Mat2::Covariance(const Vec2* points, int32_t count)
{
    Vec2 sum(0.0f, 0.0f);
    for (int32_t k = 0; k < count; ++k)
        sum += points[k];
    const Vec2 mean = sum / static_cast<float>(count);
    // Points (0, 0) and (2, 4) have mean (1, 2) and divisor 1, giving rows (2, 4), (4, 8). A
    // single point would divide 0 by 0.
    const float divisor = static_cast<float>(count - 1);
    Mat2 out;
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
            float s = 0.0f;
            for (int32_t k = 0; k < count; ++k)
                s += (points[k][i] - mean[i]) * (points[k][j] - mean[j]);
            out.rows[i][j] = s / divisor;
        }
    }
    return out;
}

bool Mat2::Read(Stream& stream)
{
    // Reads on from rows[0].x into rows[1], which relies on the two rows being packed without
    // padding.
    return ReadFloats(stream, &rows[0].x, 4);
}

bool Mat2::Write(Stream& stream) const
{
    return WriteFloats(stream, &rows[0].x, 4);
}

}  // namespace Geom
