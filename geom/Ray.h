#pragma once
// Ray3 and Ray2: origin c and direction d; d is not normalised. The point at
// parameter t is c + t·d, and the ray's segment is t in [0, 1] (c to c + d).
// Queries that find nothing return NoHit, which callers compare against.
#include <cstdint>

#include "geom/Vec4.h"

namespace Geom {

inline constexpr float NoHit = 1e37f;  // bits 0x7cf0bdc2

// How a distance query treats the ray.
enum class RayMode : int32_t {
    Line = 0,     // infinite line
    Ray = 1,      // t >= 0
    Segment = 2,  // 0 <= t <= 1
};

struct Ray3 {
    Vec3 c;
    Vec3 d;

    Ray3() = default;  // members left unset
    constexpr Ray3(const Vec3& c_, const Vec3& d_) : c(c_), d(d_) {}

    Vec3 At(float t) const { return c + d * t; }
    float DistanceToPoint(const Vec3& p, RayMode mode) const;    // NoHit when the mode rejects the foot point
    float DistanceSqToPoint(const Vec3& p, RayMode mode) const;
    // Both faces count. Returns t (any range) or NoHit; u and v are the weights of b and e,
    // written unless the ray is parallel to the triangle.
    float IntersectTriangle(const Vec3& a, const Vec3& b, const Vec3& e, float& u, float& v, float eps) const;
    // IntersectTriangle's t, bit for bit, from the edges ab = b - a and ae = e - a formed
    // beforehand, for callers that test one triangle against many rays. No weights come
    // out, so the test stops at the first one outside.
    float IntersectTriangleEdges(const Vec3& a, const Vec3& ab, const Vec3& ae, float eps) const;
    float IntersectSphere(const Vec4& sphere) const;  // smaller root (negative from inside) or NoHit
};
static_assert(sizeof(Ray3) == 24 && alignof(Ray3) == 4);

// Inline: the map trace's ray walk calls it once per candidate triangle.
inline float Ray3::IntersectTriangleEdges(const Vec3& a, const Vec3& ab, const Vec3& ae, float eps) const
{
    const Vec3 pv = Cross(d, ae);
    const float det = Dot(ab, pv);
    if (det == 0.0f)
        return NoHit;
    const Vec3 tv = c - a;
    const float u = Dot(tv, pv) / det;
    if (!(u >= -eps))
        return NoHit;
    const Vec3 qv = Cross(tv, ab);
    const float v = Dot(d, qv) / det;
    if (v >= -eps && u + v <= 1.0f + eps)
        return Dot(ae, qv) / det;
    return NoHit;
}

struct Ray2 {
    Vec2 c;
    Vec2 d;

    Ray2() = default;  // members left unset
    constexpr Ray2(const Vec2& c_, const Vec2& d_) : c(c_), d(d_) {}

    Vec2 At(float t) const { return c + d * t; }
    float DistanceToPoint(const Vec2& p, RayMode mode) const;    // NoHit when the mode rejects the foot point
};
static_assert(sizeof(Ray2) == 16 && alignof(Ray2) == 4);

}  // namespace Geom
