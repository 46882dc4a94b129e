// The element tests the map groups' kd-trees call: the ray test of the
// render tree over the map's polygons, and the capsule sweeps and overlap
// tests of the collision tree over the triangle records. The oriented forms
// serve rotated brush actors: their query lives in the brush's frame, and the
// test turns it back by the box's axes, so that the capsule stays upright in
// world space.
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"
#include "geom/Sweep.h"

namespace {

Geom::Plane3 PlaneThrough(const Geom::Plane3& plane, const Geom::Vec3& centre)
{
    return Geom::Plane3(plane.n, plane.d + Dot(plane.n, centre));
}

// The triangle record's corners, or false for a triangle that does not collide.
bool CollisionCorners(const MapFile& map, const TraceTriangle& triangle, Geom::Vec3* corners)
{
    if (triangle.flags & kTraceNotCollidable)
        return false;
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = map.positions[triangle.corners[k]];
    return true;
}

// The record as seen from the world's axes: corners and plane turned.
Geom::Plane3 TurnTriangle(const Geom::Mat3& axes, const Geom::Plane3& plane, Geom::Vec3* corners)
{
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = axes.MulColumn(corners[k]);
    return Geom::Plane3(axes.MulColumn(plane.n), plane.d);
}

}  // namespace

float SweepCapsuleTriangle(const Geom::Vec3* corners, const Geom::Plane3& plane, const Geom::Vec3& centre,
                           const Geom::Vec3& dir, TraceCapsule capsule, float best, uint32_t ownership,
                           Geom::Vec3* contact)
{
    Geom::Vec3 normal(0.0f, 0.0f, 0.0f);
    const float t = Geom::Capsule::SweepTriangle(PlaneThrough(plane, centre), corners[0] - centre,
                                                 corners[1] - centre, corners[2] - centre,
                                                 Geom::Ray3(Geom::Vec3(0.0f, 0.0f, 0.0f), dir), capsule.radius,
                                                 capsule.halfHeight, normal, best, ownership);
    if (t == Geom::NoHit)
        return kTraceNoHit;
    *contact = normal;
    return t;
}

bool CapsuleTouchesTriangle(const Geom::Vec3* corners, const Geom::Plane3& plane, const Geom::Vec3& centre,
                            TraceCapsule capsule, uint32_t ownership)
{
    return Geom::Capsule::TestTriangle(PlaneThrough(plane, centre), corners[0] - centre, corners[1] - centre,
                                       corners[2] - centre, Geom::Vec3(0.0f, 0.0f, 0.0f), capsule.radius,
                                       capsule.halfHeight, ownership);
}

float MapTrace::GroupRayTest(uint32_t flags, uint32_t, const int32_t* id, KdTreeRayQuery* query, float)
{
    return TraceRayTriangleTest(rayTriangles.items, flags)(id, *query);
}

float MapTrace::GroupSweep(uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box, const Geom::Ray3& path,
                           float best, Geom::Vec3* contact)
{
    const TraceTriangle& triangle = triangles[*id];
    Geom::Vec3 corners[3];
    if (!CollisionCorners(*map, triangle, corners))
        return kTraceNoHit;
    return SweepCapsuleTriangle(corners, triangle.plane, path.c, path.d, CapsuleOfBox(box), best,
                                triangle.ownership, contact);
}

float MapTrace::GroupSweepOriented(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                                   const Geom::Ray3& path, float best, Geom::Vec3* contact)
{
    const TraceTriangle& triangle = triangles[*id];
    Geom::Vec3 corners[3];
    if (!CollisionCorners(*map, triangle, corners))
        return kTraceNoHit;
    const Geom::Plane3 plane = TurnTriangle(box.axes, triangle.plane, corners);
    return SweepCapsuleTriangle(corners, plane, box.axes.MulColumn(path.c), box.axes.MulColumn(path.d),
                                CapsuleOfOrientedBox(box), best, triangle.ownership, contact);
}

bool MapTrace::GroupOverlap(uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box,
                            const Geom::Vec3& position)
{
    const TraceTriangle& triangle = triangles[*id];
    Geom::Vec3 corners[3];
    return CollisionCorners(*map, triangle, corners) &&
           CapsuleTouchesTriangle(corners, triangle.plane, position, CapsuleOfBox(box), triangle.ownership);
}

bool MapTrace::GroupOverlapOriented(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                                    const Geom::Vec3& position)
{
    const TraceTriangle& triangle = triangles[*id];
    Geom::Vec3 corners[3];
    if (!CollisionCorners(*map, triangle, corners))
        return false;
    const Geom::Plane3 plane = TurnTriangle(box.axes, triangle.plane, corners);
    return CapsuleTouchesTriangle(corners, plane, box.axes.MulColumn(position), CapsuleOfOrientedBox(box),
                                  triangle.ownership);
}
