/*
 * Arithmetic for 3x3 double matrices that act on row vectors, with builders for rotations, scales
 * and axis frames and two covariance estimators. The in-place operations go through their const
 * counterparts and assign the finished result, so an operand may be the matrix itself. Inversion
 * combines the adjugate with the determinant. Covariance supplies the matrix whose eigenvectors
 * DPlane3::FitPoints uses to find a normal.
 */
#include "geom/DMat3.h"

#include <cmath>

#include "geom/DQuat.h"

namespace Geom {

namespace {

DMat3 Rotation(const DVec3& axis, double degrees) { return DQuat::FromAxisAngle(degrees, axis).ToMat3(); }

DVec3 NormalizedUnlessZero(const DVec3& v)
{
    // A zero vector is returned as it is, because dividing by its length would give NaNs.
    double length = v.Length();
    return length != 0.0 ? v / length : v;
}

}  // namespace

DMat3 DMat3::FromAngles(double a, double b, double c)
{
    DMat3 m = Rotation({0.0, 0.0, 1.0}, a);
    // The axis is the y row as already turned by a, so the steps cannot be reordered. It is
    // expressed in the outer space, which is why the new turn is multiplied on the right. A zero
    // angle skips the product and its rounding.
    if (b != 0.0)
        m = m.Mul(Rotation(m.rows[1], -b));
    // Here the axis is the x row left by both earlier turns.
    if (c != 0.0)
        m = m.Mul(Rotation(m.rows[0], c));
    return m;
}

DMat3 DMat3::FromAxesXZ(const DVec3& xDir, const DVec3& zHint)
{
    DMat3 m;
    m.rows[0] = NormalizedUnlessZero(xDir);
    const DVec3& x = m.rows[0];
    // Removes from the hint its part along x, leaving a perpendicular z. With x = (1, 0, 0) the
    // hint (1, 0, 1) becomes (0, 0, 1), while (2, 0, 0) leaves nothing, so rows 2 and 1 are zero.
    m.rows[2] = NormalizedUnlessZero(zHint - x * (Dot(x, zHint) / Dot(x, x)));
    // z cross x, in this order, gives y and keeps the frame right-handed.
    m.rows[1] = Cross(m.rows[2], m.rows[0]);
    return m;
}

DMat3 DMat3::FromScale(const DVec3& s) { return {{s.x, 0.0, 0.0}, {0.0, s.y, 0.0}, {0.0, 0.0, s.z}}; }

DMat3 DMat3::Mul(const DMat3& b) const
{
    return {DVec3(rows[0]).MulMat3(b), DVec3(rows[1]).MulMat3(b), DVec3(rows[2]).MulMat3(b)};
}

DMat3& DMat3::MulAssign(const DMat3& b)
{
    *this = Mul(b);
    return *this;
}

DVec3 DMat3::MulColumn(const DVec3& v) const { return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v)}; }

DMat3 DMat3::Add(const DMat3& b) const { return {rows[0] + b.rows[0], rows[1] + b.rows[1], rows[2] + b.rows[2]}; }

DMat3& DMat3::AddAssign(const DMat3& b)
{
    *this = Add(b);
    return *this;
}

DMat3 DMat3::Sub(const DMat3& b) const { return {rows[0] - b.rows[0], rows[1] - b.rows[1], rows[2] - b.rows[2]}; }

DMat3& DMat3::SubAssign(const DMat3& b)
{
    *this = Sub(b);
    return *this;
}

DMat3& DMat3::Scale(double s)
{
    *this = Scaled(s);
    return *this;
}

DMat3 DMat3::Scaled(double s) const { return {rows[0] * s, rows[1] * s, rows[2] * s}; }

DMat3& DMat3::Divide(double s)
{
    // A zero divisor leaves the matrix unchanged, unlike Divided.
    if (s != 0.0)
        *this = Divided(s);
    return *this;
}

DMat3 DMat3::Divided(double s) const { return {rows[0] / s, rows[1] / s, rows[2] / s}; }

DMat3& DMat3::Transpose()
{
    *this = Transposed();
    return *this;
}

DMat3 DMat3::Transposed() const
{
    return {{rows[0].x, rows[1].x, rows[2].x}, {rows[0].y, rows[1].y, rows[2].y}, {rows[0].z, rows[1].z, rows[2].z}};
}

double DMat3::Determinant() const
{
    const DVec3& r0 = rows[0];
    const DVec3& r1 = rows[1];
    const DVec3& r2 = rows[2];
    // Expansion along row 0: this is r0 · (r1 × r2), the signed volume spanned by the rows.
    return r0.x * (r1.y * r2.z - r1.z * r2.y) + r0.y * (r1.z * r2.x - r1.x * r2.z) + r0.z * (r1.x * r2.y - r1.y * r2.x);
}

double DMat3::Trace() const { return rows[0].x + rows[1].y + rows[2].z; }

DMat3 DMat3::Adjugate() const
{
    // Column i of the adjugate is the cross product of the two other rows.
    return DMat3(Cross(rows[1], rows[2]), Cross(rows[2], rows[0]), Cross(rows[0], rows[1])).Transposed();
}

// A zero determinant is not tested for and gives a result that is not finite.
DMat3 DMat3::Inverted() const { return Adjugate().Scaled(1.0 / Determinant()); }

DMat3& DMat3::Invert()
{
    *this = Inverted();
    return *this;
}

DMat3 DMat3::Covariance(const DVec3* points, int32_t count)
{
    DVec3 mean(0.0, 0.0, 0.0);
    for (int32_t i = 0; i < count; ++i)
        mean += points[i];
    mean = mean / double(count);
    DMat3 sums{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int32_t i = 0; i < count; ++i) {
        DVec3 e = points[i] - mean;
        // Adds the outer product of e with itself: for e = (1, 2, 0), row 1 gains (2, 4, 0). The
        // sums therefore stay symmetric, as the eigenvalue solver requires.
        for (int32_t r = 0; r < 3; ++r)
            sums.rows[r] += e * e[r];
    }
    // One degree of freedom went into the mean, so at least two points are needed.
    return sums.Divided(double(count - 1));
}

DMat3 DMat3::WeightedCovariance(const DVec4* points, int32_t count)
{
    double total = 0.0;
    for (int32_t i = 0; i < count; ++i)
        total += points[i].w;
    DVec3 mean(0.0, 0.0, 0.0);
    double sumSq = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        // Only the ratios of the weights matter, and their total must not be zero. Two points at x
        // = 0 and 2 with equal weights have f = 0.5 each: the xx sum is 1, sumSq is 0.5, and 1 /
        // 0.5 = 2 matches Covariance. If one point holds all the weight, the final divisor is 0.
        double f = points[i].w / total;
        mean += points[i].Xyz() * f;
        sumSq += f * f;
    }
    DMat3 sums{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int32_t i = 0; i < count; ++i) {
        double f = points[i].w / total;
        DVec3 e = points[i].Xyz() - mean;
        for (int32_t r = 0; r < 3; ++r)
            sums.rows[r] += e * (e[r] * f);
    }
    // The unbiased estimator for normalised weights.
    return sums.Divided(1.0 - sumSq);
}

bool DMat3::Read(Stream& stream) { return rows[0].Read(stream) && rows[1].Read(stream) && rows[2].Read(stream); }
bool DMat3::Write(Stream& stream) const
{
    return rows[0].Write(stream) && rows[1].Write(stream) && rows[2].Write(stream);
}

}  // namespace Geom
