// Bounds of spheres and circles, and the crossing points of two circles.
#include <cmath>

#include "geom/Intersect.h"

namespace Geom {

namespace {

void OrderedSpan(float centre, float radius, float& low, float& high)
{
    float a = centre - radius;
    float b = centre + radius;
    low = a < b ? a : b;
    high = a < b ? b : a;
}

}  // namespace

Box3 SphereBounds(const Vec4& sphere)
{
    Box3 box;
    OrderedSpan(sphere.x, sphere.w, box.minv.x, box.maxv.x);
    OrderedSpan(sphere.y, sphere.w, box.minv.y, box.maxv.y);
    OrderedSpan(sphere.z, sphere.w, box.minv.z, box.maxv.z);
    return box;
}

Box2 CircleBounds(const Vec3& circle)
{
    Box2 box;
    OrderedSpan(circle.x, circle.z, box.minv.x, box.maxv.x);
    OrderedSpan(circle.y, circle.z, box.minv.y, box.maxv.y);
    return box;
}

int32_t CircleCircleIntersect(float r1, float r2, const Vec2& centre, Vec2 points[2])
{
    float distanceSq = centre.x * centre.x + centre.y * centre.y;
    // Base point: where the chord through the crossings meets the line of centres.
    float k = (r1 * r1 - r2 * r2) * 0.5f / distanceSq + 0.5f;
    Vec2 base(centre.x * k, centre.y * k);
    float a = r1 * r1 / Dot(base, base) - 1.0f;
    if (a < 0.0f)
        return 0;
    float s = std::sqrt(a);
    float e = base.x * s;
    float g = -base.y * s;
    points[0] = Vec2(base.x + g, base.y + e);
    if (e * e + g * g == 0.0f)
        return 1;
    points[1] = Vec2(base.x - g, base.y - e);
    return 2;
}

}  // namespace Geom
