// The upright capsule: record queries and its sweeps, built from the sphere
// and circle sweeps of its two caps and its side.
#include <algorithm>
#include <cmath>

#include "geom/Sweep.h"
#include "geom/SweepInternal.h"

namespace Geom {

namespace {

// q with its z reduced by its clamp to the axis segment: the offset from the
// nearest axis point.
Vec3 OffsetFromAxis(Vec3 q, float halfHeight)
{
    // A z of 5 with halfHeight 3 leaves 2, a z of -1 leaves 0: beside the axis only the horizontal
    // offset remains. halfHeight must not be negative, as std::clamp needs ordered bounds.
    q.z -= std::clamp(q.z, -halfHeight, halfHeight);
    return q;
}

// The same motion started dz higher, which turns a capsule's path into that of one of its cap
// centres.
Ray3 Shifted(const Ray3& motion, float dz) { return Ray3(motion.c + Vec3(0, 0, dz), motion.d); }

}  // namespace

Box3 Capsule::Bounds() const
{
    Vec3 extent(radius, radius, halfHeight + radius);
    // Min and Max keep the corners ordered even if an extent is negative.
    return Box3(Min(center - extent, center + extent), Max(center - extent, center + extent));
}

bool Capsule::ContainsPoint(const Vec3& point) const
{
    Vec3 q = OffsetFromAxis(point - center, halfHeight);
    return radius * radius > Dot(q, q);
}

bool Capsule::IntersectsCapsule(const Capsule& other) const
{
    // Two upright capsules overlap when the other's centre lies inside one capsule with the summed
    // half heights and radii. With half heights 2 and 1, a height gap of 4 leaves 1 to compare
    // with the radii.
    Vec3 q = OffsetFromAxis(other.center - center, halfHeight + other.halfHeight);
    float r = radius + other.radius;
    return r * r > Dot(q, q);
}

Vec3 Capsule::SupportOffset(const Vec3& dir) const
{
    // The ray starts at the sphere's centre, so its first root is negative and dir * t points
    // along -dir with length radius. For dir = (0,0,2) and radius 1, t = -0.5 and the offset is
    // (0,0,-1) before the half height is added.
    float t = RaySphereFirstRoot(Vec3(0, 0, 0), dir, radius);
    if (t == NoHit)
        return Vec3(0, 0, 0);
    Vec3 offset = dir * t;
    // Moves from the sphere to the cap on the same side. A horizontal direction has z = 0 and
    // takes the upper cap, though the whole side is equally far.
    offset.z += offset.z >= 0.0f ? halfHeight : -halfHeight;
    return offset;
}

float Capsule::SweepRelativePoint(const Vec3& start, const Vec3& dir, float radius, float halfHeight, Vec3& normal,
                                  Vec3& second)
{
    // Vertical motion never changes the horizontal distance to the side, so only the caps can give
    // a time.
    if (dir.x != 0.0f || dir.y != 0.0f) {
        float t = RayCircleFirstRoot(start.Xy(), dir.Xy(), radius);
        if (t != NoHit) {
            float z = start.z + t * dir.z;
            // The circle stands for an endlessly tall cylinder; its hit is real only at a height
            // where the capsule has a straight side. Otherwise the caps decide.
            if (z >= -halfHeight && z <= halfHeight) {
                Vec3 at = start + dir * t;
                normal = Vec3(at.x / radius, at.y / radius, 0);
                second = -at;
                return t;
            }
        }
    }
    float best = NoHit;
    for (float cap : {-halfHeight, halfHeight}) {
        // The cap centre relative to the point, so each cap is a plain sphere sweep about the
        // origin. The lower cap is tried first and wins ties.
        Vec3 q = start + Vec3(0, 0, cap);
        float t = RaySphereFirstRoot(q, dir, radius);
        if (t < best) {
            best = t;
            Vec3 at = q + dir * t;
            normal = at / radius;
            second = -at;
            second.z -= cap;
        }
    }
    return best;
}

float Capsule::SweepPoint(const Vec3& point, const Ray3& motion, float radius, float halfHeight, Vec3& normal,
                          float maxT)
{
    Vec3 p = motion.c - point;
    // Tested first because the sweep below would give a starting overlap a negative time, which
    // the range check drops.
    if (Capsule{motion.c, radius, halfHeight}.ContainsPoint(point)) {
        normal = Vec3(0, 0, 0);
        return 0.0f;
    }
    Vec3 n, second;
    // The time may have any sign and n is local, so normal stays untouched when the range check
    // rejects the hit.
    float t = SweepRelativePoint(p, motion.d, radius, halfHeight, n, second);
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    normal = n;
    return t;
}

float Capsule::SweepSegment(const Vec3& a, const Vec3& b, const Ray3& motion, float radius, float halfHeight,
                            Vec3& normal, float maxT)
{
    float best = NoHit;
    // The caps are swept as spheres in 3D; the straight side is then swept as a circle in the xy
    // plane, where its height is checked separately.
    for (float cap : {-halfHeight, halfHeight}) {
        Vec3 n;
        float t = SweepSphereSegment(a, b, Shifted(motion, cap), radius, n, maxT);
        if (t < best) {
            best = t;
            normal = n;
        }
    }
    Vec2 n2;
    const Ray2 motion2(motion.c.Xy(), motion.d.Xy());
    // Handled apart because such a segment has zero length in xy, by which SweepCircleSegment
    // would divide.
    if (a.Xy() == b.Xy()) {
        // A vertical segment is a point in the xy plane: the side meets its
        // whole length at once, wherever its height range reaches the axis.
        float t = SweepCirclePoint(a.Xy(), motion2, radius, n2, maxT);
        if (t < best) {
            const float centreZ = motion.c.z + t * motion.d.z;
            const float low = a.z < b.z ? a.z : b.z;
            const float high = a.z < b.z ? b.z : a.z;
            // The segment's height range must overlap that of the axis at time t; touching at one
            // height is enough.
            if (low <= centreZ + halfHeight && high >= centreZ - halfHeight) {
                best = t;
                normal = Vec3(n2.x, n2.y, 0);
            }
        }
        return best;
    }
    float foot = 0.0f;
    float t = SweepCircleSegment(a.Xy(), b.Xy(), motion2, radius, n2, maxT, foot);
    if (t < best) {
        float segmentZ = a.z + foot * (b.z - a.z);
        // The side counts only where the segment's contact point is level with the axis. A segment
        // rising from z = 0 to 10 with foot 0.3 is hit at z = 3; with the centre at z = 5 and
        // halfHeight 1 the difference of 2 rejects it.
        if (std::fabs(segmentZ - (motion.c.z + t * motion.d.z)) <= halfHeight) {
            best = t;
            normal = Vec3(n2.x, n2.y, 0);
        }
    }
    return best;
}

float Capsule::SweepPlane(const Plane3& plane, const Ray3& motion, float radius, float halfHeight, Vec3& normal,
                          Vec3& contact, float maxT)
{
    Plane3 turned = plane.Distance(motion.c) < 0.0f ? -plane : plane;
    // With the plane facing the centre, s leads to the capsule's point nearest the plane, the one
    // that arrives first.
    Vec3 s = Capsule{motion.c, radius, halfHeight}.SupportOffset(turned.n);
    // s and -s reach the two extreme points across the plane. Distances of opposite sign mean the
    // plane passes between them; a product of zero, mere touching, goes on.
    if (turned.Distance(motion.c - s) * turned.Distance(motion.c + s) < 0.0f)
        return NoHit;
    float denominator = Dot(turned.n, motion.d);
    if (denominator == 0.0f)
        return NoHit;
    // Solves for the point centre + s lying on the plane. For the plane z = 0, a centre at z = 10,
    // s = (0,0,-3) and d = (0,0,-14), t = (-10 + 3) / -14 = 0.5.
    float t = (-Dot(turned.n, motion.c) - (Dot(turned.n, s) + turned.d)) / denominator;
    if (!SweepTimeInRange(t, maxT))
        return NoHit;
    normal = turned.n;
    contact = motion.At(t) + s;
    return t;
}

float Capsule::SweepTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Ray3& motion,
                             float radius, float halfHeight, Vec3& normal, float maxT, uint32_t flags)
{
    // Without a straight part the capsule is a sphere, and the sphere sweep handles it alone.
    if (halfHeight <= 0.0f)
        return SweepSphereTriangle(plane, a, b, c, motion, radius, normal, maxT, flags);
    float best = NoHit;
    Vec3 n, contact;
    float t = SweepPlane(plane, motion, radius, halfHeight, n, contact, maxT);
    // contact and n are set only on a hit, so t is checked first. The contact point must also fall
    // within the triangle, not just on its plane.
    if (t != NoHit && LineCrossesTriangle(Ray3(contact, n), a, b, c)) {
        best = t;
        normal = n;
    }
    const Vec3* corners[3] = {&a, &b, &c};
    for (int32_t i = 0; i < 3; ++i) {
        if (!(flags & (kFeatureCornerA << i)))
            continue;
        // A corner already inside the capsule gives time 0 with a zero normal, which beats any
        // later contact.
        t = SweepPoint(*corners[i], motion, radius, halfHeight, n, maxT);
        if (t < best) {
            best = t;
            normal = n;
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (!(flags & (kFeatureEdgeAB << i)))
            continue;
        t = SweepSegment(*corners[i], *corners[(i + 1) % 3], motion, radius, halfHeight, n, maxT);
        if (t < best) {
            best = t;
            normal = n;
        }
    }
    return best;
}

float Capsule::SegmentParameter(const Vec3& start, const Vec3& dir, float radius, float halfHeight)
{
    float t = RayCircleFirstRoot(start.Xy(), dir.Xy(), radius);
    // As in SweepRelativePoint, a hit on the endless cylinder counts only at the height of the
    // straight side.
    if (t != NoHit) {
        float z = start.z + t * dir.z;
        if (z >= -halfHeight && z <= halfHeight)
            return t;
    }
    // Lowering start by halfHeight puts the cap at +halfHeight at the origin, raising it the one
    // at -halfHeight. The smaller root is the first entry, and a NoHit from one cap gives way to
    // the other.
    float lower = RaySphereFirstRoot(start + Vec3(0, 0, -halfHeight), dir, radius);
    float upper = RaySphereFirstRoot(start + Vec3(0, 0, halfHeight), dir, radius);
    return std::min(lower, upper);
}

bool Capsule::TestTriangle(const Plane3& plane, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& centre,
                           float radius, float halfHeight, uint32_t flags)
{
    if (halfHeight <= 0.0f)
        return SphereTouchesTriangle(plane, a, b, c, centre, radius, flags);
    Vec3 lower = centre - Vec3(0, 0, halfHeight);
    Vec3 upper = centre + Vec3(0, 0, halfHeight);
    float dL = plane.Distance(lower);
    float dU = plane.Distance(upper);
    // Both axis ends lie beyond radius on the same side, so the plane is out of reach. Ends on
    // opposite sides pass, since the axis then crosses the plane.
    if ((dL > radius && dU > radius) || (dL < -radius && dU < -radius))
        return false;
    const Vec3* corners[3] = {&a, &b, &c};
    for (int32_t i = 0; i < 3; ++i) {
        if (!(flags & (kFeatureEdgeAB << i)))
            continue;
        const Vec3& start = *corners[i];
        float s = SegmentParameter(start - centre, *corners[(i + 1) % 3] - start, radius, halfHeight);
        if (s >= 0.0f && s <= 1.0f)
            return true;
    }
    // The axis point nearest the plane; an axis lying in the plane uses the
    // height of the triangle's centroid.
    constexpr float kInPlane = 1.0f / 1152.0f;
    Vec3 axis = upper - lower;
    float s;
    // With both ends practically on the plane the crossing would be a division of two near-zero
    // values, so a height is chosen instead.
    if (std::fabs(dL) <= kInPlane && std::fabs(dU) <= kInPlane) {
        Vec3 centroid = (a + b + c) * (1.0f / 3.0f);
        // The centroid projected onto the axis as a fraction: with the axis from z = 0 to 4 and
        // the centroid at z = 3, s = 12 / 16 = 0.75.
        s = Dot(centroid - lower, axis) / Dot(axis, axis);
    } else {
        float denominator = Dot(plane.n, axis);
        // An axis parallel to the plane but off it has no crossing; NoHit is clamped to 1 below
        // and picks the upper end, which is as near as any other axis point.
        s = denominator == 0.0f ? NoHit : (-Dot(plane.n, lower) - plane.d) / denominator;
    }
    // A crossing beyond an end becomes that end, the axis point nearest the plane. The capsule is
    // then tested as the single sphere centred there.
    s = std::clamp(s, 0.0f, 1.0f);
    return SphereTouchesTriangle(plane, a, b, c, lower + axis * s, radius, flags);
}

}  // namespace Geom
