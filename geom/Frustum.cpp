/*
 * Builds a frustum from a view-projection matrix and tests spheres, boxes and other frustums
 * against it, or clips polygons to it. The tests rely on the sign set while building: a positive
 * distance from a plane means outside. Box and frustum tests compare bounding boxes first, then
 * look for a plane with the whole shape in front. They are conservative: a shape outside near an
 * edge or corner may still be reported as intersecting.
 */
#include "geom/Frustum.h"

#include <cmath>

#include "geom/Mat4.h"
#include "geom/Polygon3.h"

namespace Geom {

namespace {

// A gap on one axis is enough to part the boxes.
bool BoxesOverlap(const Box3& a, const Box3& b)
{
    for (int32_t i = 0; i < 3; ++i)
        if (a.maxv[i] < b.minv[i] || b.maxv[i] < a.minv[i])
            return false;
    return true;
}

// True when the plane has all eight corners on or in front of it.
bool SeparatedBy(const Plane3& plane, const Vec3* corners)
{
    // Written as a negated >= so that a NaN distance never separates.
    for (int32_t k = 0; k < 8; ++k)
        if (!(plane.Distance(corners[k]) >= 0.0f))
            return false;
    return true;
}

// Scales d along with the normal, so that Distance is a true length that can be compared with a
// sphere's radius. A zero normal is left as it is.
Plane3 PlaneOf(const Vec4& v)
{
    Plane3 plane(Vec3(v.x, v.y, v.z), v.w);
    const float length = plane.n.Length();
    if (length != 0.0f) {
        plane.n /= length;
        plane.d /= length;
    }
    return plane;
}

}  // namespace

Frustum& Frustum::FromViewProjection(Frustum& out, const Mat4& m)
{
    out.Init();
    out.bounds.Clear();
    const Mat4 inverse = m.Inverted();
    static const Vec3 kDeviceCorners[8] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                           {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
    for (int32_t k = 0; k < 8; ++k) {
        // Carries a corner of the [-1, 1] device cube back through the inverse; the division by w
        // undoes the projection.
        const Vec4 c = Vec4(kDeviceCorners[k].x, kDeviceCorners[k].y, kDeviceCorners[k].z, 1.0f).MulMat4(inverse);
        out.corners[k] = Vec3(c.x / c.w, c.y / c.w, c.z / c.w);
        out.bounds.AddPoint(out.corners[k]);
    }
    // With row vectors, column i yields clip component i. A point is inside on the left when w + x
    // >= 0, so the negated sum of columns 3 and 0 is the left plane, negative inside.
    Vec4 column[4];
    for (int32_t i = 0; i < 4; ++i)
        column[i] = Vec4(m.rows[0][i], m.rows[1][i], m.rows[2][i], m.rows[3][i]);
    out.planes[0] = PlaneOf(-(column[3] + column[2]));  // near
    out.planes[1] = PlaneOf(-(column[3] + column[0]));  // left
    out.planes[2] = PlaneOf(-(column[3] - column[0]));  // right
    out.planes[3] = PlaneOf(-(column[3] - column[1]));  // top
    out.planes[4] = PlaneOf(-(column[3] + column[1]));  // bottom
    out.planes[5] = PlaneOf(-(column[3] - column[2]));  // far
    // A mirrored projection turns every plane around: put the inside back on the negative side.
    if (out.planes[0].Distance(out.corners[4]) > 0.0f)
        for (int32_t i = 0; i < 6; ++i)
            out.planes[i] = -out.planes[i];
    return out;
}

bool Frustum::IntersectsSphere(const Vec4& sphere) const
{
    const Vec3 centre(sphere.x, sphere.y, sphere.z);
    // A centre 3 in front of a plane rejects a radius of 2 but not one of 3.
    for (int32_t i = 0; i < planeCount; ++i)
        if (sphere.w < planes[i].Distance(centre))
            return false;
    return true;
}

bool Frustum::IntersectsBox(const Box3& box) const
{
    if (bounds.IsEmpty() || box.IsEmpty() || !BoxesOverlap(bounds, box))
        return false;
    for (int32_t i = 0; i < planeCount; ++i)
        if (BoxInFrontOfPlane(planes[i], box))
            return false;
    return true;
}

bool Frustum::IntersectsFrustum(const Frustum& other) const
{
    if (bounds.IsEmpty() || other.bounds.IsEmpty() || !BoxesOverlap(bounds, other.bounds))
        return false;
    // Only the face planes of both are tried, not directions built from pairs of edges. Corners
    // lying exactly on a plane count as separated.
    for (int32_t i = 0; i < 6; ++i)
        if (SeparatedBy(planes[i], other.corners))
            return false;
    for (int32_t i = 0; i < 6; ++i)
        if (SeparatedBy(other.planes[i], corners))
            return false;
    return true;
}

void Frustum::ClipPolygon(Polygon3& polygon) const
{
    const int32_t count = planeCount < 6 ? planeCount : 6;
    for (int32_t i = 0; i < count; ++i) {
        polygon.ClipByPlane(planes[i], nullptr, 1.0f / 1152.0f);
        // Two points or fewer enclose no area; callers can tell from the count that nothing is
        // left.
        if (polygon.points.count <= 2)
            return;
    }
}

}  // namespace Geom
