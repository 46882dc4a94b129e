#pragma once
// Vec3: the 3D float vector of the whole engine (points, directions, colours).
// Row vector: transformed as v' = v × M (see Vec2.h for the shared conventions).
// Dot products are (x-term + y-term) + z-term in single precision. The
// operations are those of every 3D vector (geom/VecOps.h).
#include <cmath>
#include <cstdint>

#include "geom/Vec2.h"

namespace Geom {

struct Vec4;
struct Mat3;
struct DVec3;

struct Vec3 : Vec3Ops<Vec3, float, Vec2, Mat3> {
    float x, y, z;

    Vec3() = default;  // components left unset
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static Vec3 FromVec2(const Vec2& v, float z) { return {v.x, v.y, z}; }
    static Vec3 FromVec4(const Vec4& v);         // w dropped
    static Vec3 FromDVec3(const DVec3& v);       // each component narrowed to the nearest float
};
static_assert(sizeof(Vec3) == 12 && alignof(Vec3) == 4);

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }
inline float Dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Min(const Vec3& a, const Vec3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
inline Vec3 Max(const Vec3& a, const Vec3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
inline Vec3 Abs(const Vec3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

}  // namespace Geom
