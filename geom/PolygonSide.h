#pragma once
// The side of a point against a plane as polygon code decides it. Every pass
// must use this one formula so that repeated evaluations agree bit for bit.
#include <cstdint>

#include "geom/Plane.h"
#include "geom/PlaneSide.h"

namespace Geom {

inline float PlaneDistance(const Vec3& p, const Plane3& plane)
{
    return ((p.x * plane.n.x + p.y * plane.n.y) + p.z * plane.n.z) + plane.d;
}

inline PlaneSide PointSide(const Vec3& p, const Plane3& plane, float eps)
{
    return PointSideOfDistance(PlaneDistance(p, plane), eps);
}

}  // namespace Geom
