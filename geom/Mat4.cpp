/*
 * Builds 4x4 float transforms from rotations, translations and scales, takes them apart again and
 * does their elementwise arithmetic. FromMat3 pads a rotation to an affine matrix, and the
 * translation and angle builders start from it. Compose scales the columns of the rotation, and
 * Decompose measures those same columns, so a change to one must be matched in the other. Add, Sub
 * and Scaled run the in-place form on a copy, while Divided computes directly and so lacks the
 * zero test of Divide.
 */
#include "geom/Mat4.h"

#include <cmath>

#include "geom/Components.h"

namespace Geom {

Mat4 Mat4::FromMat3(const Mat3& m)
{
    return {Vec4::FromVec3(m.rows[0], 0.0f), Vec4::FromVec3(m.rows[1], 0.0f), Vec4::FromVec3(m.rows[2], 0.0f),
            {0.0f, 0.0f, 0.0f, 1.0f}};
}

Mat4 Mat4::FromMat3Translation(const Mat3& m, const Vec3& t)
{
    Mat4 out = FromMat3(m);
    out.SetTranslation(t);
    return out;
}

Mat4 Mat4::FromAngles(float a, float b, float c)
{
    auto rotation = [](const Vec4& axis, float degrees) {
        return FromMat3(Quat::FromAxisAngle(degrees, axis.Xyz()).ToMat3());
    };
    // Products append on the right, so this turn acts first. The later axes are rows of the matrix
    // built so far, which is why the order of the three steps cannot change.
    Mat4 m = rotation({0.0f, 0.0f, 1.0f, 0.0f}, a);
    if (b != 0.0f)
        m.MulAssign(rotation(m.rows[1], -b));
    if (c != 0.0f)
        m.MulAssign(rotation(m.rows[0], c));
    return m;
}

Mat4 Mat4::Compose(const Quat& rotation, const Vec3& translation, const Vec3& scale)
{
    const Mat3 r = rotation.ToMat3();
    Mat4 out;
    // Scale j multiplies column j, so with row vectors the scaling acts after the rotation, along
    // the output axes.
    for (int32_t i = 0; i < 3; ++i)
        out.rows[i] = {r.rows[i].x * scale.x, r.rows[i].y * scale.y, r.rows[i].z * scale.z, 0.0f};
    out.rows[3] = Vec4::FromVec3(translation, 1.0f);
    return out;
}

void Mat4::Decompose(Quat& rotation, Vec3& translation, Vec3& scale) const
{
    translation = rows[3].Xyz();
    Mat3 m = ToMat3();
    for (int32_t j = 0; j < 3; ++j) {
        // Column lengths undo the scaling of Compose. They are never negative, so the sign of a
        // mirroring scale is not recovered in scale.
        const float length = std::sqrt((m.rows[0][j] * m.rows[0][j] + m.rows[1][j] * m.rows[1][j])
                                       + m.rows[2][j] * m.rows[2][j]);
        scale[j] = length;
        // A column scaled to 0 stays zero instead of turning into NaN.
        if (length != 0.0f) {
            for (Vec3& row : m.rows)
                row[j] /= length;
        }
    }
    rotation = Quat::FromMat3(m);
}

void Mat4::SetTranslation(const Vec3& t)
{
    rows[3] = Vec4::FromVec3(t, 1.0f);
}

Mat3 Mat4::ToMat3() const
{
    return {rows[0].Xyz(), rows[1].Xyz(), rows[2].Xyz()};
}

Mat4& Mat4::MulAssign(const Mat4& b)
{
    *this = Mul(b);
    return *this;
}

Vec4 Mat4::MulColumn(const Vec4& v) const
{
    return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v), Dot(rows[3], v)};
}

Mat4 Mat4::Add(const Mat4& b) const
{
    Mat4 out = *this;
    return out.AddAssign(b);
}

Mat4& Mat4::AddAssign(const Mat4& b)
{
    for (int32_t i = 0; i < 4; ++i)
        rows[i] += b.rows[i];
    return *this;
}

Mat4 Mat4::Sub(const Mat4& b) const
{
    Mat4 out = *this;
    return out.SubAssign(b);
}

Mat4& Mat4::SubAssign(const Mat4& b)
{
    for (int32_t i = 0; i < 4; ++i)
        rows[i] -= b.rows[i];
    return *this;
}

Mat4& Mat4::Scale(float s)
{
    for (Vec4& row : rows)
        row *= s;
    return *this;
}

Mat4 Mat4::Scaled(float s) const
{
    Mat4 out = *this;
    return out.Scale(s);
}

Mat4& Mat4::Divide(float s)
{
    if (s != 0.0f) {
        for (Vec4& row : rows)
            row /= s;
    }
    return *this;
}

Mat4 Mat4::Divided(float s) const
{
    return {rows[0] / s, rows[1] / s, rows[2] / s, rows[3] / s};
}

Mat4& Mat4::Transpose()
{
    *this = Transposed();
    return *this;
}

Mat4 Mat4::Transposed() const
{
    // A separate result is needed, since writing in place would overwrite elements that are still
    // to be read.
    Mat4 out;
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j)
            out.rows[j][i] = rows[i][j];
    }
    return out;
}

float Mat4::Trace() const
{
    return rows[0].x + rows[1].y + rows[2].z + rows[3].w;
}

bool Mat4::Read(Stream& stream)
{
    // The elements are transferred row by row, so the translation comes as elements 12 to 14.
    return ReadFloats(stream, &rows[0].x, 16);
}

bool Mat4::Write(Stream& stream) const
{
    return WriteFloats(stream, &rows[0].x, 16);
}

bool Mat4::operator==(const Mat4& b) const
{
    return rows[0] == b.rows[0] && rows[1] == b.rows[1] && rows[2] == b.rows[2] && rows[3] == b.rows[3];
}

}  // namespace Geom
