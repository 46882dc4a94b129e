#pragma once
// Box3: axis-aligned bounding box. Empty when minv.x > maxv.x (only x is
// tested); a box with minv == maxv is a point, not empty. Operations that make
// an empty box write the canonical one: minv (0, 0, 0), maxv (-1, -1, -1).
// Corner k takes minv on an axis when its bit is set (bit 0 x, bit 1 y,
// bit 2 z) and maxv otherwise: corner 0 is maxv, corner 7 is minv.
#include <cstdint>

#include "geom/Plane.h"
#include "geom/PlaneSide.h"
#include "geom/Vec4.h"

class Stream;

namespace Geom {

struct Mat4;
struct Ray3;

struct Box3 {
    Vec3 minv;
    Vec3 maxv;

    Box3() : minv(0.0f, 0.0f, 0.0f), maxv(-1.0f, -1.0f, -1.0f) {}  // the canonical empty box
    constexpr Box3(const Vec3& minv_, const Vec3& maxv_) : minv(minv_), maxv(maxv_) {}

    bool IsEmpty() const { return minv.x > maxv.x; }
    void Clear();                                // becomes the canonical empty box
    Vec3 Center() const { return (minv + maxv) * 0.5f; }
    Vec3 Size() const { return maxv - minv; }
    Vec3 Corner(int32_t k) const;                // corner number k, 0 to 7

    void AddPoint(const Vec3& p);
    void AddBox(const Box3& b);                  // union
    void Intersect(const Box3& b);               // touching boxes leave a flat box
    bool ContainsBox(const Box3& b) const;       // bounds inclusive; false when either is empty
    bool ContainsPoint(const Vec3& p, float margin) const;  // bounds grown by margin, inclusive
    bool IntersectsSphere(const Vec4& sphere) const;        // centre x, y, z; radius w
    // Slab test of a closed box: a ray along a face meets it. An axis whose
    // slab time is NaN (an origin on a face with a zero direction component,
    // or a NaN coordinate) bounds nothing.
    bool IntersectsRay(const Ray3& ray, float tMax) const;
    // First face hit by the segment c to c + d·tMax. With the origin inside: t 0,
    // hit the origin, normal (0, 0, 0).
    bool IntersectRayHit(const Ray3& ray, Vec3& hit, Vec3& normal, float& t, float tMax) const;
    PlaneSide ClassifyPlane(const Plane3& plane, float epsilon) const;  // front, back, or on (touching or across)
    void GetExtremeCorners(const Vec3& dir, Vec3& minCorner, Vec3& maxCorner) const;  // smallest and largest dir·p

    int32_t GetCorners(Vec3* corners) const;     // 8 in corner order, or 0 for an empty box
    int32_t GetPlanes(Plane3* planes) const;     // 6 outward faces: +z, -z, +x, -x, +y, -y; 0 when empty
    int32_t GetFacingPlanes(const Vec3& dir, Plane3* planes) const;  // faces against dir (z, x, y), 0 to 3
    float Volume() const;                        // 0 for an empty box

    // Each returns false and leaves an empty box unchanged.
    bool Translate(const Vec3& offset);
    bool TranslateUniform(float offset);         // offset added to all six bounds
    bool Inflate(float r);                       // minv -= r, maxv += r; negative r shrinks
    bool InflateVec3(const Vec3& r);
    bool Expand(float r);                        // Inflate, but always true
    void Transform(const Mat4& m);               // box of the image of the box

    bool Read(Stream& stream);                   // minv then maxv, 24 bytes
    bool Write(Stream& stream) const;

    bool operator==(const Box3& b) const { return minv == b.minv && maxv == b.maxv; }
    bool operator!=(const Box3& b) const { return !(*this == b); }
};
static_assert(sizeof(Box3) == 24 && alignof(Box3) == 4);

// Inline: placements test and grow their boxes every update.
inline bool Box3::ContainsBox(const Box3& b) const
{
    if (IsEmpty() || b.IsEmpty())
        return false;
    return b.minv.x >= minv.x && b.minv.y >= minv.y && b.minv.z >= minv.z
        && b.maxv.x <= maxv.x && b.maxv.y <= maxv.y && b.maxv.z <= maxv.z;
}

inline bool Box3::Inflate(float r)
{
    return InflateVec3({r, r, r});
}

inline bool Box3::InflateVec3(const Vec3& r)
{
    if (IsEmpty())
        return false;
    minv -= r;
    maxv += r;
    return true;
}

}  // namespace Geom
