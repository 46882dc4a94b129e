/*
 * Cuts polygons by a plane and tidies their point lists. ClipByPlane first counts the sides to
 * settle the uncut cases, then walks the edges, gathering kept points and crossings in a separate
 * list that replaces the points at the end. Crossings pass through the welder, if given, before
 * the repeat test, because welding can move one onto its neighbour.
 */
#include "core/containers/StackArray.h"
#include "geom/PointWelder.h"
#include "geom/Polygon3.h"
#include "geom/PolygonSide.h"

namespace Geom {

namespace {

// Always computed from point i, whichever side it is on, so both clips of a
// split produce the same crossing.
Vec3 CrossingPoint(const Vec3& pi, const Vec3& pj, const Plane3& plane)
{
    // With heights 3 at pi and -1 at pj over the plane, g = -4 and t = -3 / -4 = 0.75. Negating
    // the plane flips both signs and leaves t the same.
    const Vec3 e = pj - pi;
    const float g = (e.x * plane.n.x + e.y * plane.n.y) + e.z * plane.n.z;
    const float along = (pi.x * plane.n.x + pi.y * plane.n.y) + pi.z * plane.n.z;
    // g is 0 only by rounding (the ends lie on opposite sides beyond eps).
    const float t = g != 0.0f ? (-along - plane.d) / g : 0.5f;
    return Vec3(pi.x + e.x * t, pi.y + e.y * t, pi.z + e.z * t);
}

}  // namespace

void AppendPointNoRepeat(const Vec3& p, Array<Vec3>& points)
{
    if (points.count == 0 || points.Last() != p)
        points.Add(p);
}

bool Polygon3::ClipByPlane(const Plane3& p, PointWelder* welder, float eps)
{
    const int32_t n = points.count;
    if (n == 0)
        return false;
    int32_t front = 0, back = 0;
    for (const Vec3& point : points) {
        const PlaneSide side = PointSide(point, p, eps);
        front += side == SideFront;
        back += side == SideBack;
    }
    // A polygon lying wholly on the plane is kept as it is; this must come before the back == 0
    // test, which would empty it.
    if (front == 0 && back == 0)
        return true;
    if (back == 0) {
        points.Clear();
        user0 = user1 = user2 = 0;
        return true;
    }
    if (front == 0)
        return false;

    StackArray<Vec3, 256> kept;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = i + 1 < n ? i + 1 : 0;
        const PlaneSide sideI = PointSide(points[i], p, eps);
        const PlaneSide sideJ = PointSide(points[j], p, eps);
        if (sideI != SideFront)
            AppendPointNoRepeat(points[i], kept);
        // An end on the plane needs no crossing: it is kept itself, as its side is not front.
        if ((sideI == SideFront && sideJ == SideBack) || (sideI == SideBack && sideJ == SideFront)) {
            Vec3 crossing = CrossingPoint(points[i], points[j], p);
            if (welder)
                welder->Weld(crossing);
            AppendPointNoRepeat(crossing, kept);
        }
    }
    // Neighbours already differ, so dropping one closing repeat is enough.
    if (kept.count > 1 && kept[0] == kept.Last())
        kept.SetCount(kept.count - 1);
    if (kept.count < 2)
        kept.Clear();
    points.Assign(kept);
    return true;
}

bool Polygon3::RemoveDegeneratePoints(float eps)
{
    const int32_t before = points.count;
    int32_t write = 0;
    for (int32_t i = 0; i < points.count; ++i)
        if (write == 0 || points[i] != points[write - 1])
            points[write++] = points[i];
    points.SetCount(write);
    if (points.count > 1 && points[0] == points.Last())
        points.SetCount(points.count - 1);

    bool removedChord = false;
    // After a removal j stays, to test the same start against its new neighbours. With two points
    // left the chord has zero length and the test fails, so this loop never goes below two.
    for (int32_t j = 0; j < points.count;) {
        const int32_t m = (j + 1) % points.count;
        const int32_t b = (j + 2) % points.count;
        if (IsPointNearChord(j, m, b, eps)) {
            points.RemoveAt(m);
            removedChord = true;
        } else {
            ++j;
        }
    }
    if (points.count <= 1) {
        points.Clear();
        return true;
    }
    return removedChord || points.count != before;
}

}  // namespace Geom
