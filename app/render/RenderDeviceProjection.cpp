/*
 * Carries points through a view-projection matrix into viewport pixels and depth, and back through
 * the inverse matrix. Each path forms a clip position with ClipPositionOf and divides by its w;
 * results overwrite the caller's point. The member versions only fetch the current viewport and
 * pass it to the static ones, which depend on nothing but their arguments.
 */
#include <algorithm>
#include <cmath>

#include "app/render/RenderDevice.h"

using Geom::Mat4;
using Geom::Vec3;
using Geom::Vec4;

namespace {

Vec4 ClipPositionOf(const Vec3& point, const Mat4& m)
{
    return Vec4(point.x, point.y, point.z, 1.0f).MulMat4(m);
}

}  // namespace

bool RenderDevice::ProjectPoint(Vec3& point, const Mat4& viewProjection)
{
    Rect viewport;
    return ProjectToViewport(point, viewProjection, GetViewport(viewport));
}

bool RenderDevice::ProjectToViewport(Vec3& point, const Mat4& viewProjection, const Rect& viewport)
{
    const Vec4 c = ClipPositionOf(point, viewProjection);
    if (c.w == 0.0f)
        return false;
    // In a viewport {0, 0, 800, 600}, c = (1, 1, 0, 2) gives x = (0.25 + 0.5) * 800 = 600, y =
    // (-0.25 + 0.5) * 600 = 150 and depth 0.5.
    point.x = (c.x / c.w * 0.5f + 0.5f) * float(viewport.w) + float(viewport.x);
    point.y = (-c.y / c.w * 0.5f + 0.5f) * float(viewport.h) + float(viewport.y);
    point.z = c.z / c.w * 0.5f + 0.5f;
    return true;
}

bool RenderDevice::ProjectWithScaleOffset(Vec3& point, const Mat4& viewProjection, const Vec4& scaleOffset)
{
    const Vec4 c = ClipPositionOf(point, viewProjection);
    point.x = c.x / c.w * scaleOffset.z + scaleOffset.x;
    point.y = c.y / c.w * scaleOffset.w + scaleOffset.y;
    point.z = c.z / c.w * 0.5f + 0.5f;
    return true;
}

bool RenderDevice::UnprojectPoint(Vec3& point, const Mat4& inverseViewProjection)
{
    Rect viewport;
    return UnprojectFromViewport(point, inverseViewProjection, GetViewport(viewport));
}

bool RenderDevice::UnprojectFromViewport(Vec3& point, const Mat4& inverseViewProjection, const Rect& viewport)
{
    // Pixel (600, 150) at depth 0.5 in an 800 x 600 viewport at the origin returns to (0.5, 0.5,
    // 0). Width and height are divisors, so neither may be 0.
    const Vec3 device(((point.x - float(viewport.x)) / float(viewport.w) - 0.5f) * 2.0f,
                      ((point.y - float(viewport.y)) / float(viewport.h) - 0.5f) * -2.0f, (point.z - 0.5f) * 2.0f);
    const Vec4 c = ClipPositionOf(device, inverseViewProjection);
    if (c.w == 0.0f)
        return false;
    point = Vec3(c.x / c.w, c.y / c.w, c.z / c.w);
    return true;
}

float RenderDevice::ProjectedAreaFraction(const Vec3 points[2], const Mat4& viewProjection)
{
    // The bounds start inverted so that the first point sets all four. Points at (-0.5, -0.5) and
    // (0.5, 0.5) give 1 * 1 / 4 = 0.25. Nothing is clipped to the screen, so parts outside it
    // count too.
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (int32_t i = 0; i < 2; ++i) {
        const Vec4 c = ClipPositionOf(points[i], viewProjection);
        if (std::fabs(c.w) <= 1e-37f)
            return 1.0f;
        // Behind the camera w turns negative and depth no longer falls below
        // -1, so the sign of w is tested as well as the near plane.
        const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
        if (z <= -1.0f || c.w < 0.0f)
            return 1.0f;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The rectangle over the [-1, 1]^2 square; the viewport's size cancels out,
    // so an empty viewport gives no division by zero.
    return std::min((maxX - minX) * (maxY - minY) / 4.0f, 1.0f);
}
