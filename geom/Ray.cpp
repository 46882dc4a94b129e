/*
 * Measures distances from a ray to a point and intersects rays with triangles and spheres. The
 * distance queries project the point onto the ray to get a foot parameter, let the RayMode accept
 * or reject it, and measure what is left perpendicular to the ray. Since d need not be unit
 * length, its squared length divides that parameter and must not be zero.
 */
#include "geom/Ray.h"

#include <cmath>

#include "geom/Intersect.h"

namespace Geom {

namespace {

// The foot point parameter s is outside what the mode allows.
bool Rejects(RayMode mode, float s)
{
    return (mode != RayMode::Line && s < 0.0f) || (mode == RayMode::Segment && s > 1.0f);
}

// Squared distance from p to the ray's foot point; false when the mode rejects it.
bool FootDistanceSq(const Ray3& ray, const Vec3& p, RayMode mode, float& squared)
{
    const Vec3 offset = p - ray.c;
    const float s = Dot(offset, ray.d) / Dot(ray.d, ray.d);
    if (Rejects(mode, s))
        return false;
    const Vec3 q = offset - ray.d * s;
    squared = Dot(q, q);
    return true;
}

}  // namespace

float Ray3::DistanceSqToPoint(const Vec3& p, RayMode mode) const
{
    float squared;
    // squared is written only when the foot point is accepted, so it is read only on that branch.
    return FootDistanceSq(*this, p, mode, squared) ? squared : NoHit;
}

float Ray3::DistanceToPoint(const Vec3& p, RayMode mode) const
{
    float squared;
    return FootDistanceSq(*this, p, mode, squared) ? std::sqrt(squared) : NoHit;
}

float Ray3::IntersectTriangle(const Vec3& a, const Vec3& b, const Vec3& e, float& u, float& v, float eps) const
{
    const Vec3 e1 = b - a;
    const Vec3 e2 = e - a;
    const Vec3 pv = Cross(d, e2);
    const float det = Dot(e1, pv);
    // Zero when the ray runs parallel to the plane or the triangle has no area. Either sign of det
    // passes, which is why both faces count.
    if (det == 0.0f)
        return NoHit;
    const Vec3 tv = c - a;
    u = Dot(tv, pv) / det;
    const Vec3 qv = Cross(tv, e1);
    v = Dot(d, qv) / det;
    // u and v share the tolerance eps, which widens the triangle slightly at its borders. The
    // comparisons are phrased as acceptance, so a NaN weight ends in NoHit.
    if (u >= -eps && v >= -eps && u + v <= 1.0f + eps)
        return Dot(e2, qv) / det;
    return NoHit;
}

float Ray3::IntersectSphere(const Vec4& sphere) const
{
    return RaySphereFirstRoot(c - sphere.Xyz(), d, sphere.w);
}

float Ray2::DistanceToPoint(const Vec2& p, RayMode mode) const
{
    const Vec2 offset = p - c;
    const float s = Dot(offset, d) / Dot(d, d);
    if (Rejects(mode, s))
        return NoHit;
    const Vec2 q = offset - d * s;
    return std::sqrt(Dot(q, q));
}

}  // namespace Geom
