#pragma once
// ModelCollisionTriangle: one triangle of a model's collision cache, as the
// runtime's traces read it. 40 bytes, no gaps.
//
// Ownership bits make every shared corner and edge tested once per model:
// bit i (0-2) marks the first triangle to use corner i's position, bit 3 + i
// the first to use edge i (corners i and (i + 1) mod 3).
#include <cstddef>
#include <cstdint>

#include "geom/Plane.h"

inline constexpr uint32_t kCollisionOwnsCorner0 = 0x1;     // then 0x2, 0x4
inline constexpr uint32_t kCollisionOwnsEdge0 = 0x8;       // then 0x10, 0x20

struct ModelCollisionTriangle {
    alignas(8) uint64_t flags;                  // PolyFlags of the triangle's material
    uint32_t ownership;
    int32_t corners[3];                         // into the collision positions; -1 when excluded
    // normal (p2 - p0) x (p1 - p0), unit unless degenerate, d = -(normal . p0);
    // all zero when excluded
    Geom::Plane3 plane;
};
static_assert(sizeof(ModelCollisionTriangle) == 40);
static_assert(offsetof(ModelCollisionTriangle, ownership) == 8 && offsetof(ModelCollisionTriangle, corners) == 12 &&
              offsetof(ModelCollisionTriangle, plane) == 24);

// The plane of a collision triangle from its corner positions (the winding
// opposite to the lightmapper's face normal: the traces' side): normal
// (p2 - p0) x (p1 - p0), unit unless it is zero, d = -(normal . p0).
inline Geom::Plane3 CollisionTrianglePlane(const Geom::Vec3& p0, const Geom::Vec3& p1, const Geom::Vec3& p2)
{
    Geom::Vec3 n = Cross(p2 - p0, p1 - p0);
    const float length = n.Length();
    if (length != 0.0f)
        n = n / length;
    return Geom::Plane3(n, -Dot(n, p0));
}
