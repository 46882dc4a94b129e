// The small geometric tests of the navigation system.
#include <cmath>

#include "engine/resources/map/MapNavMesh.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

// Plain geometry shared by the triangle lookups and the route building. The containment test works
// on the xy projection alone, while the distance test is fully three-dimensional. The mesh-aware
// calls check hull and triangle index first and answer false when either does not exist. Portals
// made here are the shared edges that Funnel later pulls its string through.
bool NavSystem::PointInTriangle2D(const Geom::Vec3 (&corners)[3], const Geom::Vec3& point)
{
    // The strict comparisons below would reject some corners: with (0,0), (4,0), (0,4), the point
    // (4,0) crosses no edge to its right.
    for (const Geom::Vec3& corner : corners)
        if (corner.x == point.x && corner.y == point.y)
            return true;
    // Crossing number: an edge counts when it straddles the point's y and
    // passes to the right of the point there.
    bool inside = false;
    for (int32_t k = 0; k < 3; ++k) {
        const Geom::Vec3& a = corners[k];
        const Geom::Vec3& b = corners[(k + 1) % 3];
        // A horizontal edge never straddles, so the division by b.y - a.y cannot be by zero.
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

float NavSystem::PointTriangleDistance(const Geom::Vec3& point, const Geom::Vec3& c0, const Geom::Vec3& c1,
                                       const Geom::Vec3& c2)
{
    float best = Geom::NoHit;
    const Geom::Vec3 normal = Geom::Cross(c1 - c0, c2 - c0).Normalized();
    float u, v;
    const float t = Geom::Ray3(point, normal).IntersectTriangle(c0, c1, c2, u, v, 0.0f);
    // The normal has unit length, so the ray parameter is a distance; its sign only tells the side
    // of the plane.
    if (t != Geom::NoHit)
        best = std::fabs(t);
    const Geom::Vec3 corners[3] = {c0, c1, c2};
    for (int32_t k = 0; k < 3; ++k) {
        const Geom::Vec3& a = corners[k];
        const float toEdge = Geom::Ray3(a, corners[(k + 1) % 3] - a).DistanceToPoint(point, Geom::RayMode::Segment);
        const float toCorner = (point - a).Length();
        if (toEdge < best)
            best = toEdge;
        if (toCorner < best)
            best = toCorner;
    }
    return best;
}

// Twice the signed xy area: (0,0), (1,0), (0,1), counterclockwise, gives -1, the reverse order 1,
// and collinear points 0.
float NavSystem::TriArea2D(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c)
{
    return (b.y - a.y) * (c.x - a.x) - (c.y - a.y) * (b.x - a.x);
}

bool NavSystem::PointsEqual(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return (a - b).LengthSq() <= kPointsEqualDistanceSq;
}

// Height is ignored, so a point on another floor above or below the triangle also counts as
// inside.
bool NavSystem::PointInNavTriangle(int32_t hull, int32_t triangle, const Geom::Vec3& point) const
{
    const MapNavMesh* mesh = GetHull(hull);
    if (!mesh || triangle < 0 || triangle >= mesh->triangles.count)
        return false;
    Geom::Vec3 c[3];
    NavTriangles::Corners(*mesh, triangle, c);
    return PointInTriangle2D(c, point);
}

bool NavSystem::MakePortal(int32_t hull, int32_t triangle, int32_t neighbour, NavPortal& portal) const
{
    const MapNavMesh* mesh = GetHull(hull);
    if (!mesh || triangle < 0 || triangle >= mesh->triangles.count)
        return false;
    const MapNavTriangle& t = mesh->triangles[triangle];
    const float halfHeight = NavTriangles::HalfHeight(*mesh);
    for (int32_t k = 0; k < 3; ++k) {
        if (t.neighbours[k] != neighbour)
            continue;
        // Edge k runs from vertex k to vertex k + 1, wrapping from 2 to 0. Both ends carry the
        // neighbour, so a path corner made from them names the triangle being entered.
        portal.left = NavTriangles::Raised(mesh->vertices[t.vertices[k]], halfHeight);
        portal.right = NavTriangles::Raised(mesh->vertices[t.vertices[(k + 1) % 3]], halfHeight);
        portal.leftTriangle = neighbour;
        portal.rightTriangle = neighbour;
        return true;
    }
    return false;
}
