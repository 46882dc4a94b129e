/*
 * Finds when a moving sphere or circle first touches a point, segment, plane or triangle. Points
 * and segments are reduced to a ray meeting a sphere or circle of the given radius around the
 * obstacle, planes to a linear equation; each time is then checked against maxT. The triangle
 * sweep runs the face, then the flagged corners, then the flagged edges, and keeps the earliest.
 * The overlap test for a triangle works on the same features without motion.
 */
#include "geom/Sweep.h"

#include <cmath>

#include "geom/SweepInternal.h"

namespace Geom {

namespace {

// Drops the part of x along e, leaving its offset across that line. ee must be the squared length
// of e and not zero.
Vec3 Perpendicular(const Vec3& x, const Vec3& e, float ee) { return x - e * (Dot(x, e) / ee); }

Vec2 Perpendicular(const Vec2& x, const Vec2& e, float ee) { return x - e * (Dot(x, e) / ee); }

}  // namespace

float SweepSpherePoint(const Vec3& point, const Ray3& motion, float radius, Vec3& normal, float maxT)
{
    Vec3 p = motion.c - point;
    // Strict, so a sphere that exactly touches the point is not overlapping and goes on to the
    // root.
    if (radius * radius > Dot(p, p)) {
        normal = Vec3(0, 0, 0);
        return 0.0f;
    }
    float t = RaySphereFirstRoot(p, motion.d, radius);
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    // At contact the centre is exactly radius away from the point, so dividing by radius gives
    // unit length.
    normal = (p + motion.d * t) / radius;
    return t;
}

float SweepSphereSegment(const Vec3& a, const Vec3& b, const Ray3& motion, float radius, Vec3& normal, float maxT)
{
    Vec3 e = b - a;
    Vec3 p = motion.c - a;
    float ee = Dot(e, e);
    // With the parts along e removed, sweeping against the infinite line becomes sweeping against
    // a point at the origin.
    Vec3 pPerp = Perpendicular(p, e, ee);
    Vec3 dPerp = Perpendicular(motion.d, e, ee);
    if (radius * radius > Dot(pPerp, pPerp))
        return NoHit;
    float t = RaySphereFirstRoot(pPerp, dPerp, radius);
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    // s places the centre at contact along a to b. Outside [0, 1] the line was hit beyond the
    // segment's ends, and touching the ends themselves is the work of SweepSpherePoint.
    float s = Dot(p + motion.d * t, e) / ee;
    if (!(s >= 0.0f && s <= 1.0f))
        return NoHit;
    normal = (pPerp + dPerp * t) / radius;
    return t;
}

float SweepSpherePlane(const Plane3& plane, const Ray3& motion, float radius, Vec3& normal, float maxT)
{
    float m = plane.Distance(motion.c);
    if (radius > std::fabs(m))
        return NoHit;
    // Turned so that the centre is on the positive side; the normal then points at the sphere from
    // either face.
    Plane3 turned = m < 0.0f ? -plane : plane;
    float denominator = Dot(turned.n, motion.d);
    if (denominator == 0.0f)
        return NoHit;
    // Solves for the centre being radius above the plane. For the plane z = 0, a centre at z = 5,
    // radius 1 and d = (0,0,-8), t = (1 - 0 - 5) / -8 = 0.5.
    float t = (radius - turned.d - Dot(turned.n, motion.c)) / denominator;
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    normal = turned.n;
    return t;
}

float SweepSphereTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Ray3& motion,
                          float radius, Vec3& normal, float maxT, uint32_t flags)
{
    float best = NoHit;
    float m = plane.Distance(motion.c);
    Plane3 turned = m < 0.0f ? -plane : plane;
    if (radius <= std::fabs(m)) {
        float denominator = Dot(turned.n, motion.d);
        float t = denominator == 0.0f ? NoHit : (radius - turned.d - Dot(turned.n, motion.c)) / denominator;
        // The face counts only if the line through the centre at time t along the normal crosses
        // the triangle; otherwise the sphere meets the plane outside it, and a corner or edge may
        // still be hit.
        if (SweepTimeInRange(t, maxT) && LineCrossesTriangle(Ray3(motion.At(t) - turned.n, turned.n), a, b, c)) {
            best = t;
            normal = turned.n;
        }
    }
    const Vec3* corners[3] = {&a, &b, &c};
    for (int32_t i = 0; i < 3; ++i) {
        // The corner flags are consecutive bits, so shifting by i selects A, B or C; the edge loop
        // below does the same from AB.
        if (!(flags & (kFeatureCornerA << i)))
            continue;
        Vec3 n;
        float t = SweepSpherePoint(*corners[i], motion, radius, n, maxT);
        // NoHit is never below best, so misses drop out here. On a tie the earlier feature, with
        // the face first, keeps its normal.
        if (t < best) {
            best = t;
            normal = n;
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (!(flags & (kFeatureEdgeAB << i)))
            continue;
        Vec3 n;
        float t = SweepSphereSegment(*corners[i], *corners[(i + 1) % 3], motion, radius, n, maxT);
        if (t < best) {
            best = t;
            normal = n;
        }
    }
    return best;
}

bool SphereTouchesTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& centre,
                           float radius, uint32_t flags)
{
    if (std::fabs(plane.Distance(centre)) > radius)
        return false;
    // The plane is within radius and the centre's foot point lies inside the triangle, so that
    // foot point is within reach.
    if (LineCrossesTriangle(Ray3(centre, plane.n), a, b, c))
        return true;
    const Vec3* corners[3] = {&a, &b, &c};
    for (const Vec3* corner : corners) {
        Vec3 offset = *corner - centre;
        if (radius * radius >= Dot(offset, offset))
            return true;
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (!(flags & (kFeatureEdgeAB << i)))
            continue;
        const Vec3& start = *corners[i];
        float t1, t2;
        // t1 and t2 are where the edge's line enters and leaves the sphere, as parameters from
        // start. The edge touches when [t1, t2] meets [0, 1]: 0.9 to 1.4 does, 1.2 to 1.6 does
        // not.
        RaySphereRoots(start - centre, *corners[(i + 1) % 3] - start, radius, t1, t2);
        if (!(t1 > 1.0f || t2 < 0.0f))
            return true;
    }
    return false;
}

float SweepCirclePoint(const Vec2& point, const Ray2& motion, float radius, Vec2& normal, float maxT)
{
    Vec2 p = motion.c - point;
    // p points from the obstacle to the centre, so a dot product of zero or more means the motion
    // does not approach it.
    if (radius * radius > Dot(p, p) || Dot(p, motion.d) >= 0.0f)
        return NoHit;
    float t = RayCircleFirstRoot(p, motion.d, radius);
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    normal = (p + motion.d * t) / radius;
    return t;
}

float SweepCircleSegment(const Vec2& a, const Vec2& b, const Ray2& motion, float radius, Vec2& normal, float maxT,
                         float& foot)
{
    Vec2 e = b - a;
    Vec2 p = motion.c - a;
    float ee = Dot(e, e);
    Vec2 pPerp = Perpendicular(p, e, ee);
    Vec2 dPerp = Perpendicular(motion.d, e, ee);
    // The approach test uses only the parts across the line, since motion along it never changes
    // the distance.
    if (radius * radius > Dot(pPerp, pPerp) || Dot(pPerp, dPerp) >= 0.0f)
        return NoHit;
    float t = RayCircleFirstRoot(pPerp, dPerp, radius);
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    float s = Dot(p + motion.d * t, e) / ee;
    if (!(s >= 0.0f && s <= 1.0f))
        return NoHit;
    normal = (pPerp + dPerp * t) / radius;
    foot = s;
    return t;
}

float SweepCircleLine(const Plane2& line, const Ray2& motion, float radius, Vec2& normal, float maxT)
{
    float m = line.Distance(motion.c);
    if (radius > std::fabs(m))
        return NoHit;
    Plane2 turned = m < 0.0f ? Plane2(-line.n, -line.d) : line;
    float denominator = Dot(turned.n, motion.d);
    // The centre is on the positive side after turning, so only a negative value moves it towards
    // the line.
    if (denominator >= 0.0f)
        return NoHit;
    float t = (radius - turned.d - Dot(turned.n, motion.c)) / denominator;
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    normal = turned.n;
    return t;
}

}  // namespace Geom
