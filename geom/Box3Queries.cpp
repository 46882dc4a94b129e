// Box3 against rays and planes: slab and face tests, face planes, plane sides.
#include <cmath>
#include <limits>

#include "geom/Box3.h"
#include "geom/Ray.h"

namespace Geom {

namespace {

// Tolerance for "the hit point lies on the face" in IntersectRayHit.
constexpr float kFaceMargin = 1.0f / 1152.0f;

const Vec3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// Outside of the box in front: the +axis face at maxv, the -axis face at minv.
Plane3 PositiveFace(const Box3& box, int32_t axis)
{
    return {kAxes[axis], -box.maxv[axis]};
}

Plane3 NegativeFace(const Box3& box, int32_t axis)
{
    return {-kAxes[axis], box.minv[axis]};
}

}  // namespace

bool Box3::IntersectsRay(const Ray3& ray, float tMax) const
{
    // Entry starts at 0: the ray begins at its origin.
    float entry = 0.0f;
    float exit = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < 3; ++i) {
        const float r = 1.0f / ray.d[i];
        const float t1 = (minv[i] - ray.c[i]) * r;
        const float t2 = (maxv[i] - ray.c[i]) * r;
        // 0 * inf: the ray runs along this axis's slab with its origin on a
        // face. The box is closed, so the slab holds the whole ray, on either
        // face alike.
        if (std::isunordered(t1, t2))
            continue;
        const float tNear = t1 < t2 ? t1 : t2;
        const float tFar = t1 > t2 ? t1 : t2;
        if (tNear > entry)
            entry = tNear;
        if (tFar < exit)
            exit = tFar;
    }
    return exit > entry && tMax > entry;
}

bool Box3::IntersectRayHit(const Ray3& ray, Vec3& hit, Vec3& normal, float& t, float tMax) const
{
    if (IsEmpty())
        return false;
    const Vec3& c = ray.c;
    const Vec3& d = ray.d;
    for (int32_t i = 0; i < 3; ++i) {
        const float e = d[i] * tMax + c[i];
        const float lo = c[i] < e ? c[i] : e;
        const float hi = c[i] < e ? e : c[i];
        if (hi < minv[i] || lo > maxv[i])
            return false;
    }
    if (ContainsPoint(c, 0.0f)) {
        t = 0.0f;
        hit = c;
        normal = {0.0f, 0.0f, 0.0f};
        return true;
    }

    Plane3 planes[3];
    const int32_t count = GetFacingPlanes(d, planes);
    for (int32_t k = 0; k < count; ++k) {
        const Plane3& plane = planes[k];
        const float g = Dot(d, plane.n);
        if (g == 0.0f) {
            t = NoHit;
            continue;
        }
        const float num = -Dot(c, plane.n) - plane.d;
        hit = {d.x * num / g + c.x, d.y * num / g + c.y, d.z * num / g + c.z};
        t = num / g;
        if (t >= 0.0f && t <= tMax && ContainsPoint(hit, kFaceMargin)) {
            normal = plane.n;
            return true;
        }
    }
    return false;
}

PlaneSide Box3::ClassifyPlane(const Plane3& plane, float epsilon) const
{
    Vec3 nearCorner, farCorner;
    GetExtremeCorners(plane.n, nearCorner, farCorner);
    const PlaneSide nearSide = BoxSideOfDistance(Dot(plane.n, nearCorner) + plane.d, epsilon);
    const PlaneSide farSide = BoxSideOfDistance(Dot(plane.n, farCorner) + plane.d, epsilon);
    return nearSide == farSide ? nearSide : SideOn;
}

int32_t Box3::GetPlanes(Plane3* planes) const
{
    if (IsEmpty())
        return 0;
    static constexpr int32_t kOrder[3] = {2, 0, 1};
    int32_t count = 0;
    for (int32_t axis : kOrder) {
        planes[count++] = PositiveFace(*this, axis);
        planes[count++] = NegativeFace(*this, axis);
    }
    return count;
}

int32_t Box3::GetFacingPlanes(const Vec3& dir, Plane3* planes) const
{
    if (IsEmpty())
        return 0;
    static constexpr int32_t kOrder[3] = {2, 0, 1};
    int32_t count = 0;
    for (int32_t axis : kOrder) {
        if (dir[axis] < 0.0f)
            planes[count++] = PositiveFace(*this, axis);
        else if (dir[axis] > 0.0f)
            planes[count++] = NegativeFace(*this, axis);
    }
    return count;
}

}  // namespace Geom
