/*
 * Tests boxes and polygons against lists of planes that bound the space behind them all. The
 * box-plane tests measure one corner per plane against exactly 0, while clipping and separation
 * work to kBspPlaneEpsilon. Separating planes and single edge planes are built from a cross
 * product through an edge's first point.
 */
#include "engine/compiler/BspVisGeometry.h"

#include "engine/compiler/BspTree.h"
#include "geom/PolygonSide.h"

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

float BoxPlaneMinDistance(const Geom::Box3& box, const Plane3& plane)
{
    const Vec3 corner(plane.n.x >= 0.0f ? box.minv.x : box.maxv.x, plane.n.y >= 0.0f ? box.minv.y : box.maxv.y,
                      plane.n.z >= 0.0f ? box.minv.z : box.maxv.z);
    return Geom::PlaneDistance(corner, plane);
}

float BoxPlaneMaxDistance(const Geom::Box3& box, const Plane3& plane)
{
    const Vec3 corner(plane.n.x >= 0.0f ? box.maxv.x : box.minv.x, plane.n.y >= 0.0f ? box.maxv.y : box.minv.y,
                      plane.n.z >= 0.0f ? box.maxv.z : box.minv.z);
    return Geom::PlaneDistance(corner, plane);
}

bool BoxInFrontOfAnyPlane(const Geom::Box3& box, std::span<const Plane3> planes)
{
    // One plane with the whole box in front proves the box misses the volume; false proves no
    // contact, and an empty list gives false.
    for (const Plane3& plane : planes)
        if (BoxPlaneMinDistance(box, plane) > 0.0f)
            return true;
    return false;
}

bool BoxesOverlap(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

int32_t ClassifyBoxPlanes(const Geom::Box3& box, std::span<const Plane3> planes)
{
    bool inside = true;
    for (const Plane3& plane : planes) {
        if (BoxPlaneMinDistance(box, plane) > 0.0f)
            return 1;
        inside = inside && BoxPlaneMaxDistance(box, plane) < 0.0f;
    }
    // For the plane x = 5 facing +x, a box from x 2 to 8 has distances -3 and 3, so the result is
    // 2. A box touching the plane from behind also gives 2, and an empty list gives -1.
    return inside ? -1 : 2;
}

void ClipPolygonByPlanes(Polygon3& polygon, std::span<const Plane3> planes)
{
    for (const Plane3& plane : planes) {
        polygon.ClipByPlane(plane, nullptr, kBspPlaneEpsilon);
        if (polygon.points.count < 3)
            break;
    }
    // Reached after an early stop too, so the result can hold fewer than 3 points.
    polygon.RemoveDegeneratePoints(kBspPlaneEpsilon);
}

void AddSeparatingPlanes(const Polygon3& a, const Polygon3& b, Array<Plane3>& planes, bool first)
{
    if (first)
        planes.Clear();
    const Vec3 ca = a.Centroid(), cb = b.Centroid();
    const int32_t n = a.points.count;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& p0 = a.points[i];
        const Vec3& p1 = a.points[i + 1 < n ? i + 1 : 0];
        for (const Vec3& q : b.points) {
            Vec3 normal = Geom::Cross(q - p0, p1 - p0);
            normal.Normalize();
            Plane3 plane(normal, -Geom::Dot(normal, p0));
            // Both passes orient the plane so that the polygon of the first
            // call lies in front: here a when first, b otherwise.
            if (first) {
                // The plane holds an edge of a, so a convex a lies wholly on one side and its
                // centroid is enough to orient it; b needs the full test because the plane passes
                // through only one of its points.
                if (Geom::PlaneDistance(ca, plane) < -kBspPlaneEpsilon)
                    plane = -plane;
                if (Geom::PlaneDistance(cb, plane) > kBspPlaneEpsilon ||
                    b.ClassifyPlane(plane, kBspPlaneEpsilon) != Geom::SideBack)
                    continue;
            } else {
                if (Geom::PlaneDistance(ca, plane) > kBspPlaneEpsilon)
                    plane = -plane;
                if (Geom::PlaneDistance(cb, plane) < -kBspPlaneEpsilon ||
                    b.ClassifyPlane(plane, kBspPlaneEpsilon) != Geom::SideFront)
                    continue;
            }
            // Nothing filters duplicates: two points of b coplanar with the same edge add the same
            // plane twice.
            planes.Add(plane);
        }
    }
    // The nested call passes false, so it keeps the planes found so far and recurses no further.
    if (first)
        AddSeparatingPlanes(b, a, planes, false);
}

Plane3 EyeEdgePlane(const Vec3& eye, const Vec3& p0, const Vec3& p1)
{
    // The edge order sets the facing: eye (0,0,1) with p0 (0,0,0) and p1 (1,0,0) gives normal
    // (0,1,0), and swapping the points gives (0,-1,0).
    Vec3 normal = Geom::Cross(eye - p0, p1 - p0);
    normal.Normalize();
    return Plane3(normal, -Geom::Dot(normal, p0));
}
