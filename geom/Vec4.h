#pragma once
// Vec4: four floats. Besides homogeneous points (w = 1) and directions (w = 0)
// it carries spheres (x, y, z the centre, w the radius) and raw plane records.
// The operations are those of every 4D vector (geom/VecOps.h); MulMat4 needs
// geom/Mat4.h.
#include <cstdint>

#include "geom/Vec3.h"

namespace Geom {

struct Mat4;
struct DVec4;

struct Vec4 : Vec4Ops<Vec4, float, Vec3, Mat4> {
    float x, y, z, w;

    Vec4() = default;  // components left unset
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static Vec4 FromVec2(const Vec2& v, float z, float w) { return {v.x, v.y, z, w}; }
    static Vec4 FromVec3(const Vec3& v, float w) { return {v.x, v.y, v.z, w}; }
    static Vec4 FromDVec4(const DVec4& v);       // each component narrowed to the nearest float
};
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 4);

inline Vec4 operator*(float s, const Vec4& v) { return v * s; }
inline float Dot(const Vec4& a, const Vec4& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
