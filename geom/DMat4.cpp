/*
 * Builds, splits, multiplies and inverts 4x4 double matrices for row vectors, with the linear part
 * in the upper-left 3x3 and the translation in row 3. Compose and Decompose are counterparts that
 * both treat scale as belonging to the columns. There are two ways to invert: the general one uses
 * 2x2 minors shared with the determinant, while the affine ones invert only the 3x3 part and then
 * work out the translation. The in-place operations assign the finished result of their const
 * counterparts.
 */
#include "geom/DMat4.h"

#include <cmath>

namespace Geom {

namespace {

DMat4 Rotation4(const DVec3& axis, double degrees)
{
    return DMat4::FromMat3(DQuat::FromAxisAngle(degrees, axis).ToMat3());
}

// Inverse of the upper-left 3x3 by cofactors; no test for a zero determinant.
DMat3 InverseOfLinearPart(const DMat4& m) { return m.ToMat3().Inverted(); }

}  // namespace

DMat4 DMat4::FromMat3(const DMat3& m)
{
    // The zero w column and the last row (0, 0, 0, 1) keep a point's w at 1 and add no
    // translation.
    return {DVec4::FromDVec3(m.rows[0], 0.0), DVec4::FromDVec3(m.rows[1], 0.0), DVec4::FromDVec3(m.rows[2], 0.0),
            {0.0, 0.0, 0.0, 1.0}};
}

DMat4 DMat4::FromMat3Translation(const DMat3& m, const DVec3& t)
{
    DMat4 result = FromMat3(m);
    result.SetTranslation(t);
    return result;
}

DMat4 DMat4::FromAngles(double a, double b, double c)
{
    DMat4 m = Rotation4({0.0, 0.0, 1.0}, a);
    // Like DMat3::FromAngles, each further turn takes its axis from the rows turned so far, so a,
    // b and c must be applied in this order.
    if (b != 0.0)
        m = m.Mul(Rotation4(m.rows[1].Xyz(), -b));
    if (c != 0.0)
        m = m.Mul(Rotation4(m.rows[0].Xyz(), c));
    return m;
}

DMat4 DMat4::Compose(const DQuat& rotation, const DVec3& translation, const DVec3& scale)
{
    DMat3 r = rotation.ToMat3();
    DMat4 m;
    // Each scale factor multiplies a column, so for row vectors the rotation acts first and the
    // scale then stretches along the output axes. With scale (2, 1, 1) only the x of every rotated
    // point doubles.
    for (int32_t i = 0; i < 3; ++i)
        m.rows[i] = {r.rows[i].x * scale.x, r.rows[i].y * scale.y, r.rows[i].z * scale.z, 0.0};
    m.rows[3] = DVec4::FromDVec3(translation, 1.0);
    return m;
}

// Undoes Compose: the columns of a rotation have length 1, so after Compose the length of column j
// is the size of scale j. Lengths carry no sign, so a factor of -2 comes back as 2 and the
// mirroring stays in the matrix passed to DQuat::FromMat3.
void DMat4::Decompose(DQuat& rotation, DVec3& translation, DVec3& scale) const
{
    translation = rows[3].Xyz();
    DMat3 linear = ToMat3();
    for (int32_t column = 0; column < 3; ++column) {
        DVec3 c(linear.rows[0][column], linear.rows[1][column], linear.rows[2][column]);
        double length = c.Length();
        scale[column] = length;
        // A column flattened to zero reports scale 0 and is left alone, because dividing it would
        // fill it with NaNs.
        if (length == 0.0)
            continue;
        for (int32_t row = 0; row < 3; ++row)
            linear.rows[row][column] /= length;
    }
    rotation = DQuat::FromMat3(linear);
}

// Replaces the whole row, so whatever w it held becomes 1.
void DMat4::SetTranslation(const DVec3& t) { rows[3] = DVec4::FromDVec3(t, 1.0); }

DMat3 DMat4::ToMat3() const { return {rows[0].Xyz(), rows[1].Xyz(), rows[2].Xyz()}; }

DMat4 DMat4::Mul(const DMat4& b) const
{
    // Each row of this matrix goes through b, so the product applies this first and b second.
    return {rows[0].MulMat4(b), rows[1].MulMat4(b), rows[2].MulMat4(b), rows[3].MulMat4(b)};
}

DMat4& DMat4::MulAssign(const DMat4& b)
{
    *this = Mul(b);
    return *this;
}

DVec4 DMat4::MulColumn(const DVec4& v) const
{
    return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v), Dot(rows[3], v)};
}

DMat4 DMat4::Add(const DMat4& b) const
{
    return {rows[0] + b.rows[0], rows[1] + b.rows[1], rows[2] + b.rows[2], rows[3] + b.rows[3]};
}

DMat4& DMat4::AddAssign(const DMat4& b)
{
    *this = Add(b);
    return *this;
}

DMat4 DMat4::Sub(const DMat4& b) const
{
    return {rows[0] - b.rows[0], rows[1] - b.rows[1], rows[2] - b.rows[2], rows[3] - b.rows[3]};
}

DMat4& DMat4::SubAssign(const DMat4& b)
{
    *this = Sub(b);
    return *this;
}

DMat4& DMat4::Scale(double s)
{
    *this = Scaled(s);
    return *this;
}

DMat4 DMat4::Scaled(double s) const { return {rows[0] * s, rows[1] * s, rows[2] * s, rows[3] * s}; }

DMat4& DMat4::Divide(double s)
{
    // A zero divisor leaves the matrix unchanged, whereas Divided would produce infinities or
    // NaNs.
    if (s != 0.0)
        *this = Divided(s);
    return *this;
}

DMat4 DMat4::Divided(double s) const
{
    DMat4 m;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            m.rows[i][j] = rows[i][j] / s;
    return m;
}

DMat4& DMat4::Transpose()
{
    *this = Transposed();
    return *this;
}

DMat4 DMat4::Transposed() const
{
    DMat4 m;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            m.rows[j][i] = rows[i][j];
    return m;
}

namespace {

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) that both the determinant
// and the adjugate are built from.
struct DMinors {
    // Both arrays index the column pairs alike: 0 is xy, 1 xz, 2 xw, 3 yz, 4 yw, 5 zw. Pairs k and
    // 5 - k together cover all four columns, and Determinant relies on that.
    double s[6];
    double c[6];

    explicit DMinors(const DMat4& m)
    {
        const DVec4& a0 = m.rows[0];
        const DVec4& a1 = m.rows[1];
        const DVec4& a2 = m.rows[2];
        const DVec4& a3 = m.rows[3];
        s[0] = a0.x * a1.y - a1.x * a0.y;
        s[1] = a0.x * a1.z - a1.x * a0.z;
        s[2] = a0.x * a1.w - a1.x * a0.w;
        s[3] = a0.y * a1.z - a1.y * a0.z;
        s[4] = a0.y * a1.w - a1.y * a0.w;
        s[5] = a0.z * a1.w - a1.z * a0.w;
        c[5] = a2.z * a3.w - a3.z * a2.w;
        c[4] = a2.y * a3.w - a3.y * a2.w;
        c[3] = a2.y * a3.z - a3.y * a2.z;
        c[2] = a2.x * a3.w - a3.x * a2.w;
        c[1] = a2.x * a3.z - a3.x * a2.z;
        c[0] = a2.x * a3.y - a3.x * a2.y;
    }
};

}  // namespace

double DMat4::Determinant() const
{
    DMinors k(*this);
    // Laplace expansion over two row pairs: each minor of rows 0-1 meets the minor of rows 2-3 in
    // the other two columns, with signs + - + + - +. For the identity only s[0] and c[5] are
    // nonzero, giving 1.
    return k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] +
           k.s[5] * k.c[0];
}

double DMat4::Trace() const { return rows[0].x + rows[1].y + rows[2].z + rows[3].w; }

DMat4 DMat4::Adjugate() const
{
    DMinors k(*this);
    const double* s = k.s;
    const double* c = k.c;
    const DVec4& a0 = rows[0];
    const DVec4& a1 = rows[1];
    const DVec4& a2 = rows[2];
    const DVec4& a3 = rows[3];
    // Already in transposed order, so this matrix times the result is the determinant times the
    // identity. Columns 0 and 1 combine rows 1 and 0 with c; columns 2 and 3 combine rows 3 and 2
    // with s. For diag(2, 1, 1, 1) the diagonal is 1, 2, 2, 2, and dividing by the determinant 2
    // gives the inverse, 0.5, 1, 1, 1.
    return {{a1.y * c[5] - a1.z * c[4] + a1.w * c[3], -a0.y * c[5] + a0.z * c[4] - a0.w * c[3],
             a3.y * s[5] - a3.z * s[4] + a3.w * s[3], -a2.y * s[5] + a2.z * s[4] - a2.w * s[3]},
            {-a1.x * c[5] + a1.z * c[2] - a1.w * c[1], a0.x * c[5] - a0.z * c[2] + a0.w * c[1],
             -a3.x * s[5] + a3.z * s[2] - a3.w * s[1], a2.x * s[5] - a2.z * s[2] + a2.w * s[1]},
            {a1.x * c[4] - a1.y * c[2] + a1.w * c[0], -a0.x * c[4] + a0.y * c[2] - a0.w * c[0],
             a3.x * s[4] - a3.y * s[2] + a3.w * s[0], -a2.x * s[4] + a2.y * s[2] - a2.w * s[0]},
            {-a1.x * c[3] + a1.y * c[1] - a1.z * c[0], a0.x * c[3] - a0.y * c[1] + a0.z * c[0],
             -a3.x * s[3] + a3.y * s[1] - a3.z * s[0], a2.x * s[3] - a2.y * s[1] + a2.z * s[0]}};
}

// A zero determinant is not tested for and gives a result that is not finite.
DMat4 DMat4::Inverted() const { return Adjugate().Scaled(1.0 / Determinant()); }

DMat4& DMat4::Invert()
{
    *this = Inverted();
    return *this;
}

// From v' = v × A + t follows v = v' × A⁻¹ - t × A⁻¹, hence the negated translation. With a
// uniform scale of 2 and t = (4, 0, 0) the new translation is (-2, 0, 0): x = 1 goes to 6 and
// returns as 3 - 2 = 1. The w column is never read, so it must be (0, 0, 0, 1).
DMat4 DMat4::InvertedAffine() const
{
    DMat3 inverse = InverseOfLinearPart(*this);
    DVec3 t = rows[3].Xyz();
    DMat4 result = FromMat3(inverse);
    result.SetTranslation(-(t.MulMat3(inverse)));
    return result;
}

DMat4& DMat4::InvertAffine()
{
    *this = InvertedAffine();
    return *this;
}

DMat4 DMat4::InvertedAffineColumn() const
{
    DMat3 inverse = InverseOfLinearPart(*this);
    // Here the translation sits in the w of rows 0 to 2, as for column vectors, so it is
    // multiplied from the other side. Row 3 is not read and is taken to be (0, 0, 0, 1).
    DVec3 moved = inverse.MulColumn({rows[0].w, rows[1].w, rows[2].w});
    DMat4 result = FromMat3(inverse);
    result.rows[0].w = -moved.x;
    result.rows[1].w = -moved.y;
    result.rows[2].w = -moved.z;
    return result;
}

DMat4& DMat4::InvertAffineColumn()
{
    *this = InvertedAffineColumn();
    return *this;
}

bool DMat4::Read(Stream& stream)
{
    // Stops at the first row that fails; rows already read keep their new values.
    return rows[0].Read(stream) && rows[1].Read(stream) && rows[2].Read(stream) && rows[3].Read(stream);
}

bool DMat4::Write(Stream& stream) const
{
    return rows[0].Write(stream) && rows[1].Write(stream) && rows[2].Write(stream) && rows[3].Write(stream);
}

bool DMat4::operator==(const DMat4& b) const
{
    return rows[0] == b.rows[0] && rows[1] == b.rows[1] && rows[2] == b.rows[2] && rows[3] == b.rows[3];
}

}  // namespace Geom
