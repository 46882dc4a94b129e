// Funnel: the string pulled through a corridor's portals, in the xy plane
// with z carried along. The funnel is an apex and two sides (left, right),
// each remembering its point, triangle and portal index. Each new portal
// first narrows the right side, then the left; a side that would cross the
// other makes the other side's point the next corner, and the walk restarts
// from the portal after that corner's.
#include "core/system/Profiler.h"
#include "engine/runtime/NavSystem.h"

namespace {

struct NavFunnelSide {
    Geom::Vec3 point;
    int32_t triangle;
    int32_t portal;
};

float NavSign(float value)
{
    return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : 0.0f;
}

float NavCross2D(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return a.x * b.y - a.y * b.x;
}

float NavDistanceSq2D(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return (a.Xy() - b.Xy()).LengthSq();
}

}  // namespace

void NavSystem::AppendPathPoint(Array<Geom::Vec3>& points, Array<int32_t>& triangleIds, const Geom::Vec3& point,
                                int32_t triangle)
{
    if (!points.IsEmpty() && (point - points.Last()).LengthSq() <= kPathPointMergeDistanceSq)
        return;
    points.Add(point);
    triangleIds.Add(triangle);
}

void NavSystem::Funnel(const Array<NavPortal>& portals, Array<Geom::Vec3>& points, Array<int32_t>& triangleIds)
{
    ProfileScope scope("NavSystem::Funnel");
    points.Clear();
    triangleIds.Clear();
    if (portals.IsEmpty())
        return;
    Geom::Vec3 apex = portals[0].left;
    NavFunnelSide left{portals[0].left, portals[0].leftTriangle, 0};
    NavFunnelSide right{portals[0].right, portals[0].rightTriangle, 0};
    AppendPathPoint(points, triangleIds, apex, left.triangle);

    for (int32_t i = 1; i < portals.count; ++i) {
        const NavPortal& portal = portals[i];
        // The right side (X = right, Y = left), then the left side with the signs negated.
        struct Step {
            NavFunnelSide& x;
            NavFunnelSide& y;
            Geom::Vec3 newPoint;
            int32_t newTriangle;
            float sign;
        };
        const Step steps[2] = {{right, left, portal.right, portal.rightTriangle, 1.0f},
                               {left, right, portal.left, portal.leftTriangle, -1.0f}};
        for (const Step& step : steps) {
            const Geom::Vec3 toNew = step.newPoint - apex;
            const float turn = step.sign * NavSign(NavCross2D(toNew, step.x.point - apex));
            if (turn > 0.0f)
                continue;                        // the side would widen
            const float over = step.sign * NavSign(NavCross2D(toNew, step.y.point - apex));
            if (NavDistanceSq2D(step.x.point, apex) > kPointsEqualDistanceSq && over <= 0.0f) {
                // Crossing the other side: its point is the next corner.
                const NavFunnelSide corner = step.y;
                apex = corner.point;
                AppendPathPoint(points, triangleIds, apex, corner.triangle);
                left = corner;
                right = corner;
                i = corner.portal;               // the loop goes on with the portal after it
                break;
            }
            step.x = NavFunnelSide{step.newPoint, step.newTriangle, i};
        }
    }
    AppendPathPoint(points, triangleIds, left.point, left.triangle);
    if (points.count < 2) {
        points.Clear();
        triangleIds.Clear();
    }
}
