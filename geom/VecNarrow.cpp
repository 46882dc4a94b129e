// Narrowing of the double-precision vectors to float, each component to the
// nearest float.
#include "geom/DVec2.h"
#include "geom/DVec3.h"
#include "geom/DVec4.h"
#include "geom/Vec4.h"

namespace Geom {

Vec2 Vec2::FromDVec2(const DVec2& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y)};
}

Vec3 Vec3::FromDVec3(const DVec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Vec4 Vec4::FromDVec4(const DVec4& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w)};
}

}  // namespace Geom
