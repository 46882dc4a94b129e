#pragma once
// Intersection and distance primitives: the building blocks of the swept-shape
// and visibility tests. A root or time of impact that does not exist is
// reported as NoHit (1e37, geom/Ray.h), larger than any real one.
//
// Spheres are Vec4 (centre x, y, z; radius w), circles Vec3 (centre x, y;
// radius z). Dot products sum (x-term + y-term) + z-term in single precision.
#include <cstdint>

#include "geom/Box2.h"
#include "geom/Box3.h"
#include "geom/Ray.h"

namespace Geom {

// Parameters t with |start + t·dir| = radius, start relative to the centre;
// smaller first, possibly negative (callers choose the range that counts).
// Both are NoHit for a zero direction or a miss.
void RaySphereRoots(const Vec3& start, const Vec3& dir, float radius, float& first, float& second);
float RaySphereFirstRoot(const Vec3& start, const Vec3& dir, float radius);
void RayCircleRoots(const Vec2& start, const Vec2& dir, float radius, float& first, float& second);
float RayCircleFirstRoot(const Vec2& start, const Vec2& dir, float radius);

// A directed line in Plücker coordinates: direction, then moment.
struct PluckerLine {
    Vec3 direction;
    Vec3 moment;

    // Directed from a to b; the moment is taken about the lexicographically
    // smaller end, so it does not depend on which end comes first.
    static PluckerLine FromPoints(const Vec3& a, const Vec3& b);
    static PluckerLine FromRay(const Ray3& ray);

    float Side(const PluckerLine& k) const;      // its sign tells on which side the lines pass
    // This line passes through the triangle whose edge lines (a to b, b to c,
    // c to a) are given, or along its boundary, from either face.
    bool CrossesTriangle(const PluckerLine& ab, const PluckerLine& bc, const PluckerLine& ca) const;
};
static_assert(sizeof(PluckerLine) == 24);

Box3 SphereBounds(const Vec4& sphere);           // ordered even for a negative radius
Box2 CircleBounds(const Vec3& circle);

// Circle of radius r1 at the origin against radius r2 at centre: writes the
// crossing points (the first counter-clockwise of the base point) and returns
// 0, 1 (touching) or 2. Coincident centres give an unspecified count.
int32_t CircleCircleIntersect(float r1, float r2, const Vec2& centre, Vec2 points[2]);

}  // namespace Geom
