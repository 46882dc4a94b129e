#pragma once
// The side of a point against a plane as polygon code decides it. Every pass
// must use this one formula so that repeated evaluations agree bit for bit.
#include <cmath>
#include <cstdint>

#include "geom/Plane.h"

namespace Geom {

inline float PlaneDistance(const Vec3& p, const Plane3& plane)
{
    return ((p.x * plane.n.x + p.y * plane.n.y) + p.z * plane.n.z) + plane.d;
}

// 0 on the plane (eps >= |distance|), 1 in front, -1 behind.
inline int32_t PointSide(const Vec3& p, const Plane3& plane, float eps)
{
    const float distance = PlaneDistance(p, plane);
    if (eps >= std::fabs(distance))
        return 0;
    return distance > 0.0f ? 1 : -1;
}

}  // namespace Geom
