/*
 * Carries a Vec2 through matrix products, axis insertion, hashing, streaming and scaling to unit
 * length. Hashing and streaming pass &x with a count of 2, so y has to follow x directly in
 * memory. Normalized works on a copy through Normalize, which takes its divisor from Length.
 */
#include "geom/Vec2.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/Mat2.h"
#include "geom/Vec3.h"

namespace Geom {

Vec2& Vec2::Assign(const Vec2& v)
{
    x = v.x;
    y = v.y;
    return *this;
}

Vec2& Vec2::MulMat2(const Mat2& m)
{
    // Both results are formed before x is overwritten, because ny still needs the old x.
    const float nx = x * m.rows[0].x + y * m.rows[1].x;
    const float ny = x * m.rows[0].y + y * m.rows[1].y;
    x = nx;
    y = ny;
    return *this;
}

Vec2& Vec2::operator*=(const Mat2& m)
{
    return MulMat2(m);
}

Vec3 Vec2::InsertAxis(int32_t axis, float value) const
{
    switch (axis) {
    case 0: return {value, x, y};
    case 1: return {x, value, y};
    default: return {x, y, value};
    }
}

uint32_t Vec2::Hash() const
{
    return HashFloats(&x, 2);
}

bool Vec2::Read(Stream& stream)
{
    return ReadFloats(stream, &x, 2);
}

bool Vec2::Write(Stream& stream) const
{
    return WriteFloats(stream, &x, 2);
}

float Vec2::Length() const
{
    return std::sqrt(LengthSq());
}

float Vec2::Normalize()
{
    const float length = Length();
    if (length != 0.0f) {
        x /= length;
        y /= length;
    }
    return length;
}

Vec2 Vec2::Normalized() const
{
    Vec2 v = *this;
    v.Normalize();
    return v;
}

}  // namespace Geom
