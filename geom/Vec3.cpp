/*
 * Transforms, projects, measures and streams a Vec3, and turns a direction into yaw and pitch.
 * ToAngles and Normalize both divide by Length and both skip the division when it is 0. Hash, Read
 * and Write work on three floats from &x, so x, y and z must stay adjacent and in that order.
 */
#include "geom/Vec3.h"

#include <cmath>

#include "geom/Angle.h"
#include "geom/Components.h"
#include "geom/Mat3.h"
#include "geom/Vec4.h"

namespace Geom {

Vec3& Vec3::Assign(const Vec3& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

Vec3 Vec3::FromVec2(const Vec2& v, float z)
{
    return {v.x, v.y, z};
}

Vec3 Vec3::FromVec4(const Vec4& v)
{
    return {v.x, v.y, v.z};
}

Vec3& Vec3::MulMat3(const Mat3& m)
{
    const Vec3* r = m.rows;
    const float nx = (x * r[0].x + y * r[1].x) + z * r[2].x;
    const float ny = (x * r[0].y + y * r[1].y) + z * r[2].y;
    const float nz = (x * r[0].z + y * r[1].z) + z * r[2].z;
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

Vec3& Vec3::operator*=(const Mat3& m)
{
    return MulMat3(m);
}

Vec2 Vec3::DropAxis(int32_t axis) const
{
    switch (axis) {
    case 0: return {y, z};
    case 1: return {x, z};
    default: return {x, y};
    }
}

Vec2 Vec3::ToAngles() const
{
    const float yaw = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))) * RadToDeg;
    const float length = Length();
    float zn = length != 0.0f ? z / length : z;
    // Rounding can leave z / length slightly outside [-1, 1], where acos would return NaN.
    if (zn < -1.0f)
        zn = -1.0f;
    else if (zn > 1.0f)
        zn = 1.0f;
    // Straight up, (0, 0, 2) gives zn = 1, acos 0 and pitch 90; a level or zero vector gives zn =
    // 0 and a pitch of about 0.
    const float pitch = 90.0f - static_cast<float>(std::acos(static_cast<double>(zn))) * RadToDeg;
    return {yaw, pitch};
}

uint32_t Vec3::Hash() const
{
    return HashFloats(&x, 3);
}

bool Vec3::Read(Stream& stream)
{
    return ReadFloats(stream, &x, 3);
}

bool Vec3::Write(Stream& stream) const
{
    return WriteFloats(stream, &x, 3);
}

float Vec3::Length() const
{
    return std::sqrt(LengthSq());
}

float Vec3::Normalize()
{
    const float length = Length();
    if (length != 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    return length;
}

Vec3 Vec3::Normalized() const
{
    Vec3 v = *this;
    v.Normalize();
    return v;
}

Vec3 Abs(const Vec3& v)
{
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

}  // namespace Geom
