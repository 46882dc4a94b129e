/*
 * Arithmetic for 2x2 double matrices that act on row vectors. The in-place operations compute a
 * whole new matrix through their const counterpart and only then assign it, so no element is
 * overwritten while still needed and m.MulAssign(m) works. Inversion runs through the adjugate and
 * the determinant.
 */
#include "geom/DMat2.h"

#include <cmath>

#include "geom/Angle.h"

namespace Geom {

DMat2 DMat2::FromAngle(double degrees)
{
    // Gives the exact identity; the general path would put -0.0 in row 1 by negating sin(0).
    if (degrees == 0.0)
        return Identity;
    double radians = degrees * DDegToRad;
    double c = std::cos(radians);
    double s = std::sin(radians);
    // At 90 degrees the rows are about (0, 1) and (-1, 0), so the row vector (1, 0) turns to (0,
    // 1).
    return {{c, s}, {-s, c}};
}

DMat2 DMat2::FromDirection(const DVec2& dir)
{
    double length = dir.Length();
    // A zero direction stays zero instead of becoming NaN, and the matrix is then all zeros.
    DVec2 row0 = length != 0.0 ? dir / length : dir;
    return {row0, {-row0.y, row0.x}};
}

DMat2 DMat2::FromScale(const DVec2& s) { return {{s.x, 0.0}, {0.0, s.y}}; }

// Row i of the product is row i of this matrix sent through b, so the product applies this first,
// then b.
DMat2 DMat2::Mul(const DMat2& b) const { return {DVec2(rows[0]).MulMat2(b), DVec2(rows[1]).MulMat2(b)}; }

DMat2& DMat2::MulAssign(const DMat2& b)
{
    *this = Mul(b);
    return *this;
}

DVec2 DMat2::MulColumn(const DVec2& v) const { return {Dot(rows[0], v), Dot(rows[1], v)}; }

DMat2 DMat2::Add(const DMat2& b) const { return {rows[0] + b.rows[0], rows[1] + b.rows[1]}; }

DMat2& DMat2::AddAssign(const DMat2& b)
{
    *this = Add(b);
    return *this;
}

DMat2 DMat2::Sub(const DMat2& b) const { return {rows[0] - b.rows[0], rows[1] - b.rows[1]}; }

DMat2& DMat2::SubAssign(const DMat2& b)
{
    *this = Sub(b);
    return *this;
}

DMat2& DMat2::Scale(double s)
{
    *this = Scaled(s);
    return *this;
}

DMat2 DMat2::Scaled(double s) const { return {rows[0] * s, rows[1] * s}; }

DMat2& DMat2::Divide(double s)
{
    // Division by zero leaves the matrix unchanged here, whereas Divided carries it out and yields
    // infinities or NaNs.
    if (s != 0.0)
        *this = Divided(s);
    return *this;
}

DMat2 DMat2::Divided(double s) const { return {rows[0] / s, rows[1] / s}; }

double DMat2::Determinant() const { return rows[0].x * rows[1].y - rows[1].x * rows[0].y; }
double DMat2::Trace() const { return rows[0].x + rows[1].y; }

DMat2& DMat2::Transpose()
{
    *this = Transposed();
    return *this;
}

DMat2 DMat2::Transposed() const { return {{rows[0].x, rows[1].x}, {rows[0].y, rows[1].y}}; }

DMat2& DMat2::Adjugate()
{
    *this = Adjugated();
    return *this;
}

// Rows (1, 2), (3, 4) give (4, -2), (-3, 1); the product of the two is the determinant, -2, times
// the identity.
DMat2 DMat2::Adjugated() const { return {{rows[1].y, -rows[0].y}, {-rows[1].x, rows[0].x}}; }

DMat2& DMat2::Invert()
{
    *this = Inverted();
    return *this;
}

// A zero determinant is not tested for: the factor becomes infinite and the result is not finite.
DMat2 DMat2::Inverted() const { return Adjugated().Scaled(1.0 / Determinant()); }

DMat2 DMat2::Covariance(const DVec2* points, int32_t count)
{
    DVec2 mean(0.0, 0.0);
    for (int32_t i = 0; i < count; ++i)
        mean += points[i];
    mean = mean / double(count);
    DMat2 sums{{0.0, 0.0}, {0.0, 0.0}};
    for (int32_t i = 0; i < count; ++i) {
        DVec2 e = points[i] - mean;
        sums.rows[0] += DVec2(e.x * e.x, e.x * e.y);
        sums.rows[1] += DVec2(e.y * e.x, e.y * e.y);
    }
    // The sample estimator needs at least two points. For (0, 0) and (2, 2) the mean is (1, 1),
    // each sum is 2, and dividing by 1 leaves 2.
    return sums.Divided(double(count - 1));
}

bool DMat2::Read(Stream& stream) { return rows[0].Read(stream) && rows[1].Read(stream); }
bool DMat2::Write(Stream& stream) const { return rows[0].Write(stream) && rows[1].Write(stream); }

}  // namespace Geom
