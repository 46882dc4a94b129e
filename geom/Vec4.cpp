/*
 * Builds a Vec4 from smaller vectors, hashes and streams its four floats, and scales its x, y, z
 * part to unit length. The two normalizing methods measure through Xyz() and leave w alone, while
 * Length counts w too.
 */
#include "geom/Vec4.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/Mat4.h"

namespace Geom {

Vec4 Vec4::FromVec2(const Vec2& v, float z, float w)
{
    return {v.x, v.y, z, w};
}

Vec4 Vec4::FromVec3(const Vec3& v, float w)
{
    return {v.x, v.y, v.z, w};
}

float Vec4::NormalizeXyz()
{
    const float length = Xyz().Length();
    if (length != 0.0f) {
        x /= length;
        y /= length;
        z /= length;
    }
    return length;
}

Vec4 Vec4::NormalizedXyz() const
{
    float length = Xyz().Length();
    // Dividing by 1 returns a zero x, y, z unchanged instead of NaN.
    if (length == 0.0f)
        length = 1.0f;
    return {x / length, y / length, z / length, w};
}

uint32_t Vec4::Hash() const
{
    return HashFloats(&x, 4);
}

bool Vec4::Read(Stream& stream)
{
    return ReadFloats(stream, &x, 4);
}

bool Vec4::Write(Stream& stream) const
{
    return WriteFloats(stream, &x, 4);
}

float Vec4::Length() const
{
    return std::sqrt(LengthSq());
}

}  // namespace Geom
