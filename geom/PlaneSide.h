#pragma once
// Where a point, polygon or box lies against a plane. One set of names for
// every classification of the geometry, the map builders and the editor.
#include <cmath>
#include <cstdint>

namespace Geom {

enum PlaneSide : int32_t {
    SideNoPoints = -2,                           // an editor polygon without vertices
    SideBack = -1,
    SideOn = 0,                                  // within the tolerance of the plane
    SideFront = 1,
    SideSpanning = 2,                            // points on both sides
};

// The polygon rule: on when eps >= |distance|, else in front when the distance
// is positive (so a NaN distance counts as behind).
inline PlaneSide PointSideOfDistance(float distance, float eps)
{
    if (eps >= std::fabs(distance))
        return SideOn;
    return distance > 0.0f ? SideFront : SideBack;
}

// The box rule: on when |distance| <= eps, else behind when the distance is
// negative (so a NaN distance counts as in front).
inline PlaneSide BoxSideOfDistance(float distance, float eps)
{
    if (std::fabs(distance) <= eps)
        return SideOn;
    return distance < 0.0f ? SideBack : SideFront;
}

}  // namespace Geom
