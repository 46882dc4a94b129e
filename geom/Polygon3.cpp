/*
 * Measures, classifies, flips and serializes a convex polygon held as an ordered point list beside
 * a stored plane. ComputePlane returns its fit without storing it, so the owner must assign plane
 * before ContainsProjectedPoint casts along its normal. Flip turns points and plane together,
 * which keeps the winding in step with the normal. Read takes the fields in the order Write puts
 * them, and a failed Read can leave the polygon partly overwritten.
 */
#include "geom/Polygon3.h"

#include <cmath>

#include "core/io/Stream.h"
#include "geom/PolygonSide.h"
#include "geom/Ray.h"

namespace Geom {

void Polygon3::Clear()
{
    points.Clear();
    user0 = user1 = user2 = 0;
}

void Polygon3::Reset()
{
    points.Free();
    user0 = user1 = user2 = 0;
}

Plane3 Polygon3::ComputePlane() const
{
    const int32_t n = points.count;
    if (n == 0)
        return Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f);
    // Each edge a to b adds its share to the normal, and the points are summed for their mean,
    // which fixes d. For (0,0,0), (1,0,0), (0,1,0) only the second edge counts, nz = 1; the
    // division by minus the length then gives the normal (0, 0, -1).
    double nx = 0.0, ny = 0.0, nz = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& a = points[i];
        const Vec3& b = points[i + 1 < n ? i + 1 : 0];
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
        nx += (ay - by) * (az + bz);
        ny += (az - bz) * (ax + bx);
        nz += (ax - bx) * (ay + by);
        sx += ax;
        sy += ay;
        sz += az;
    }
    const double count = n;
    nx /= count, ny /= count, nz /= count, sx /= count, sy /= count, sz /= count;
    const double length = std::sqrt((nx * nx + ny * ny) + nz * nz);
    // When the edge sums cancel out, the normal stays zero and d comes out as 0.
    if (length != 0.0) {
        nx /= -length;
        ny /= -length;
        nz /= -length;
    }
    // Adding +0 turns a -0 component into +0, so equal planes compare and hash alike.
    const Vec3 normal(float(nx) + 0.0f, float(ny) + 0.0f, float(nz) + 0.0f);
    // Subtracting from +0 cannot give -0, as negating a zero would.
    const float d = 0.0f - float((sx * nx + sy * ny) + sz * nz);
    return Plane3(normal, d);
}

PlaneSide Polygon3::ClassifyPlane(const Plane3& p, float eps) const
{
    int32_t front = 0, back = 0;
    for (const Vec3& point : points) {
        const PlaneSide side = PointSide(point, p, eps);
        front += side == SideFront;
        back += side == SideBack;
        if (front && back)
            return SideSpanning;
    }
    return front ? SideFront : back ? SideBack : SideOn;
}

bool Polygon3::SpansPlane(const Plane3& p, float eps) const
{
    return points.count >= 2 && ClassifyPlane(p, eps) == SideSpanning;
}

float Polygon3::Area() const
{
    // A fan of triangles from point 0, each counted as positive, so the sum is the true area only
    // for a convex outline.
    float area = 0.0f;
    for (int32_t i = 2; i < points.count; ++i)
        area += Cross(points[i - 1] - points[0], points[i] - points[0]).Length() * 0.5f;
    return area;
}

Vec3 Polygon3::Centroid() const
{
    Vec3 sum(0.0f, 0.0f, 0.0f);
    if (points.count == 0)
        return sum;
    for (const Vec3& point : points)
        sum += point;
    return sum / float(points.count);
}

void Polygon3::Flip()
{
    plane = -plane;
    points.Reverse();
}

bool PointNearLine(const Vec3& a, const Vec3& m, const Vec3& b, float eps)
{
    const Vec3 u = m - a;
    const Vec3 v = b - a;
    // s is not clamped, so m may lie beyond either end: a = (0,0,0), b = (2,0,0), m = (5,0,0)
    // gives s = 2.5 and r = 0, which passes.
    const float s = Dot(u, v) / Dot(v, v);  // NaN for a zero-length chord: the test fails
    const Vec3 r = u - v * s;
    return eps * eps >= Dot(r, r);
}

bool Polygon3::IsPointNearChord(int32_t a, int32_t m, int32_t b, float eps) const
{
    return PointNearLine(points[a], points[m], points[b], eps);
}

bool Polygon3::ContainsProjectedPoint(const Vec3& point) const
{
    if (points.count < 3)
        return false;
    // Starts one normal in front of the point and reaches as far behind it, so the point itself
    // sits at parameter 0.5.
    const Ray3 ray(point + plane.n, plane.n * -2.0f);
    for (int32_t i = 1; i + 1 < points.count; ++i) {
        float u = 0.0f, v = 0.0f;
        if (ray.IntersectTriangle(points[0], points[i], points[i + 1], u, v, 1.0f / 1152.0f) != NoHit)
            return true;
    }
    return false;
}

bool Polygon3::Write(Stream& stream) const
{
    const uint32_t users[2] = {user1, user2};
    if (!stream.WriteValue(points.count))
        return false;
    for (const Vec3& point : points)
        if (!point.Write(stream))
            return false;
    return plane.Write(stream) && stream.WriteValue(user0) && stream.WriteAll(users, int32_t(sizeof(users)));
}

bool Polygon3::Read(Stream& stream, bool olderFormat)
{
    int32_t count = 0;
    if (!stream.ReadValue(count) || count < 0)
        return false;
    // A corrupt count must not size the array beyond what the stream holds;
    // where that is unknown, the points grow as they arrive.
    const int64_t size = stream.Size();
    const int64_t position = stream.Tell();
    const bool sizeKnown = size >= 0 && position >= 0;
    // A point takes 12 bytes; the product is formed in 64 bits so that a huge count cannot wrap.
    // Count 10 with 100 bytes left fails, as 120 are needed.
    if (sizeKnown && int64_t(count) * 12 > size - position)
        return false;
    if (!points.Resize(sizeKnown ? count : 0))
        return false;
    for (Vec3& point : points)
        if (!point.Read(stream))
            return false;
    // Does nothing when the size is known, since points.count already equals count.
    for (int32_t i = points.count; i < count; ++i) {
        Vec3 point;
        if (!point.Read(stream) || points.Add(point) < 0)
            return false;
    }
    if (!plane.Read(stream) || !stream.ReadValue(user0))
        return false;
    if (olderFormat) {
        user2 = 0;
        return stream.ReadValue(user1);
    }
    uint32_t users[2] = {0, 0};
    if (!stream.ReadExact(users, int32_t(sizeof(users))))
        return false;
    user1 = users[0];
    user2 = users[1];
    return true;
}

}  // namespace Geom
