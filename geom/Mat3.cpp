/*
 * Does 3x3 float matrix arithmetic on three row vectors and builds rotation frames from angles or
 * axes. Sums, products and scaling are done in place, with by-value versions working on a copy;
 * Transpose and Invert go the other way and assign a by-value result. Rotations about an axis are
 * made through Quat.
 */
#include "geom/Mat3.h"

#include "geom/Components.h"
#include "geom/Quat.h"

namespace Geom {

namespace {

Mat3 RotationAbout(const Vec3& axis, float degrees)
{
    return Quat::FromAxisAngle(degrees, axis).ToMat3();
}

}  // namespace

// Turns by a about z, then by -b about the resulting row 1, then by c about the resulting row 0.
// Each later axis is read from the matrix as turned so far, so the order of the steps matters.
// Angles are in degrees.
Mat3 Mat3::FromAngles(float a, float b, float c)
{
    Mat3 m = RotationAbout({0.0f, 0.0f, 1.0f}, a);
    if (b != 0.0f)
        m = m.Mul(RotationAbout(m.rows[1], -b));
    if (c != 0.0f)
        m = m.Mul(RotationAbout(m.rows[0], c));
    return m;
}

Mat3 Mat3::FromAxesXZ(const Vec3& xDir, const Vec3& zHint)
{
    Mat3 m;
    m.rows[0] = xDir;
    m.rows[0].Normalize();
    const Vec3& x = m.rows[0];
    // Removes the part of zHint along x; dividing by Dot(x, x) allows for rounding in x's length.
    // With x = (1, 0, 0) and zHint = (1, 0, 2) this leaves (0, 0, 2), and row 1 becomes (0, 1, 0).
    // zHint must not be parallel to xDir, or no direction remains.
    m.rows[2] = zHint - x * (Dot(x, zHint) / Dot(x, x));
    m.rows[2].Normalize();
    m.rows[1] = Cross(m.rows[2], m.rows[0]);
    return m;
}

Mat3 Mat3::FromScale(const Vec3& s)
{
    return {{s.x, 0.0f, 0.0f}, {0.0f, s.y, 0.0f}, {0.0f, 0.0f, s.z}};
}

Mat3 Mat3::Mul(const Mat3& b) const
{
    Mat3 out = *this;
    return out.MulAssign(b);
}

Mat3& Mat3::MulAssign(const Mat3& b)
{
    // Rows are replaced one after another, so b must not be this matrix.
    for (Vec3& row : rows)
        row.MulMat3(b);
    return *this;
}

Vec3 Mat3::MulColumn(const Vec3& v) const
{
    return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v)};
}

Mat3 Mat3::Add(const Mat3& b) const
{
    Mat3 out = *this;
    return out.AddAssign(b);
}

Mat3& Mat3::AddAssign(const Mat3& b)
{
    for (int32_t i = 0; i < 3; ++i)
        rows[i] += b.rows[i];
    return *this;
}

Mat3 Mat3::Sub(const Mat3& b) const
{
    Mat3 out = *this;
    return out.SubAssign(b);
}

Mat3& Mat3::SubAssign(const Mat3& b)
{
    for (int32_t i = 0; i < 3; ++i)
        rows[i] -= b.rows[i];
    return *this;
}

Mat3& Mat3::Scale(float s)
{
    for (Vec3& row : rows)
        row *= s;
    return *this;
}

Mat3 Mat3::Scaled(float s) const
{
    Mat3 out = *this;
    return out.Scale(s);
}

Mat3& Mat3::Divide(float s)
{
    if (s != 0.0f) {
        for (Vec3& row : rows)
            row /= s;
    }
    return *this;
}

Mat3 Mat3::Divided(float s) const
{
    return {rows[0] / s, rows[1] / s, rows[2] / s};
}

Mat3& Mat3::Transpose()
{
    *this = Transposed();
    return *this;
}

Mat3 Mat3::Transposed() const
{
    const Vec3* r = rows;
    return {{r[0].x, r[1].x, r[2].x}, {r[0].y, r[1].y, r[2].y}, {r[0].z, r[1].z, r[2].z}};
}

float Mat3::Determinant() const
{
    const Vec3* r = rows;
    // Expands along row 0; the minus sign of the middle cofactor is folded into its swapped terms.
    return r[0].x * (r[1].y * r[2].z - r[1].z * r[2].y)
         + r[0].y * (r[1].z * r[2].x - r[1].x * r[2].z)
         + r[0].z * (r[1].x * r[2].y - r[1].y * r[2].x);
}

float Mat3::Trace() const
{
    return rows[0].x + rows[1].y + rows[2].z;
}

Mat3 Mat3::Adjugate() const
{
    const Vec3* r = rows;
    // The columns are the cross products r1 × r2, r2 × r0 and r0 × r1, so this matrix times the
    // result is the determinant times the identity.
    return {{r[1].y * r[2].z - r[1].z * r[2].y, r[0].z * r[2].y - r[0].y * r[2].z, r[0].y * r[1].z - r[0].z * r[1].y},
            {r[1].z * r[2].x - r[1].x * r[2].z, r[0].x * r[2].z - r[0].z * r[2].x, r[0].z * r[1].x - r[0].x * r[1].z},
            {r[1].x * r[2].y - r[1].y * r[2].x, r[0].y * r[2].x - r[0].x * r[2].y, r[0].x * r[1].y - r[0].y * r[1].x}};
}

Mat3 Mat3::Inverted() const
{
    // A diagonal of 2, 4, 5 has determinant 40 and adjugate diagonal 20, 10, 8, which scales to
    // 0.5, 0.25, 0.2.
    return Adjugate().Scale(1.0f / Determinant());
}

Mat3& Mat3::Invert()
{
    *this = Inverted();
    return *this;
}

bool Mat3::Read(Stream& stream)
{
    // Nine consecutive floats, row by row, so the rows must be packed.
    return ReadFloats(stream, &rows[0].x, 9);
}

bool Mat3::Write(Stream& stream) const
{
    return WriteFloats(stream, &rows[0].x, 9);
}

}  // namespace Geom
