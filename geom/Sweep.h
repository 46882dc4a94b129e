#pragma once
// Swept-shape tests: how far along its motion a sphere, an upright capsule or
// a 2D circle first touches a point, segment, plane or triangle, and with
// which normal; and the matching overlap tests.
//
// Motion: a Ray3 (Ray2) whose origin c is the shape's centre at the start and
// whose direction d is the whole displacement; a time t is the fraction of d
// and counts only within [0, maxT] (maxT 1 for the full motion). A test that
// finds nothing returns NoHit (geom/Ray.h). Of several candidates the
// earliest wins; a later one replaces it only when strictly earlier.
//
// The contact normal is unit length and points from the obstacle towards the
// moving shape; it is written only when a hit is reported.
//
// Triangle feature flags select what is tested beyond the face, so that edges
// and corners shared by neighbouring triangles are tested once.
#include <cstdint>

#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/Plane2.h"
#include "geom/Ray.h"

namespace Geom {

enum TriangleFeature : uint32_t {
    kFeatureCornerA = 1 << 0,
    kFeatureCornerB = 1 << 1,
    kFeatureCornerC = 1 << 2,
    kFeatureEdgeAB = 1 << 3,
    kFeatureEdgeBC = 1 << 4,
    kFeatureEdgeCA = 1 << 5,
    kFeatureAll = 0x3f,
};

// Sphere sweeps. A sphere already overlapping the point gives time 0 and a
// zero normal; one already overlapping a segment's line or a plane gives
// NoHit, as does a triangle whose plane it already overlaps (only corners
// and edges can then be hit).
float SweepSpherePoint(const Vec3& point, const Ray3& motion, float radius, Vec3& normal, float maxT);
float SweepSphereSegment(const Vec3& a, const Vec3& b, const Ray3& motion, float radius, Vec3& normal, float maxT);
float SweepSpherePlane(const Plane3& plane, const Ray3& motion, float radius, Vec3& normal, float maxT);
float SweepSphereTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Ray3& motion,
                          float radius, Vec3& normal, float maxT, uint32_t flags);
// Corners count whatever the flags; edges only when flagged.
bool SphereTouchesTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& centre,
                           float radius, uint32_t flags);

// Circle sweeps in 2D: an overlapping or receding start is no hit.
float SweepCirclePoint(const Vec2& point, const Ray2& motion, float radius, Vec2& normal, float maxT);
// foot: the contact's parameter along a to b.
float SweepCircleSegment(const Vec2& a, const Vec2& b, const Ray2& motion, float radius, Vec2& normal, float maxT,
                         float& foot);
float SweepCircleLine(const Plane2& line, const Ray2& motion, float radius, Vec2& normal, float maxT);

// An upright capsule: the points within radius of the segment from
// center - (0, 0, halfHeight) to center + (0, 0, halfHeight).
struct Capsule {
    Vec3 center;
    float radius;
    float halfHeight;

    Box3 Bounds() const;
    bool ContainsPoint(const Vec3& point) const;      // strictly inside
    bool IntersectsCapsule(const Capsule& other) const;
    Vec3 SupportOffset(const Vec3& dir) const;        // center to the farthest point along -dir

    // start is the capsule centre relative to the point; the time may have
    // any sign. second gets the point relative to the capsule's axis point
    // at contact.
    static float SweepRelativePoint(const Vec3& start, const Vec3& dir, float radius, float halfHeight, Vec3& normal,
                                    Vec3& second);
    static float SweepPoint(const Vec3& point, const Ray3& motion, float radius, float halfHeight, Vec3& normal,
                            float maxT);
    static float SweepSegment(const Vec3& a, const Vec3& b, const Ray3& motion, float radius, float halfHeight,
                              Vec3& normal, float maxT);
    // contact: the capsule's point touching the plane. A capsule already
    // across the plane is no hit.
    static float SweepPlane(const Plane3& plane, const Ray3& motion, float radius, float halfHeight, Vec3& normal,
                            Vec3& contact, float maxT);
    static float SweepTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Ray3& motion,
                               float radius, float halfHeight, Vec3& normal, float maxT, uint32_t flags);
    // The first parameter (any sign) at which the segment start + s·dir,
    // relative to the capsule centre, meets the capsule; NoHit when never.
    static float SegmentParameter(const Vec3& start, const Vec3& dir, float radius, float halfHeight);
    static bool TestTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& centre,
                             float radius, float halfHeight, uint32_t flags);
};
static_assert(sizeof(Capsule) == 20);

}  // namespace Geom
