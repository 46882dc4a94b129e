// The rules that decide whether a triangle may join a chart.
#include <cmath>

#include "engine/lightmap/Lightmapper.h"

namespace {

// A chart stays narrower than this many texels plus two in either direction.
constexpr float kLightmapChartLimit = 2048.0f;
// Projected corners this close to an edge line count as outside it.
constexpr float kLightmapFoldTolerance = 0.01f;

// The corner with the key's axis dropped: x gives (y, z), y (x, z), z (x, y).
Geom::Vec2 ProjectLightmapCorner(const Geom::Vec3& p, int32_t axis)
{
    if (axis == 0)
        return Geom::Vec2(p.y, p.z);
    if (axis == 1)
        return Geom::Vec2(p.x, p.z);
    return Geom::Vec2(p.x, p.y);
}

// True when one of a's edge lines has all of b's corners on its outer side
// (away from a's third corner) or within the tolerance of it.
bool LightmapEdgeSeparates(const Geom::Vec2* a, const Geom::Vec2* b)
{
    for (int32_t k = 0; k < 3; ++k) {
        const Geom::Vec2& from = a[k];
        const Geom::Vec2 edge = a[(k + 1) % 3] - from;
        Geom::Vec2 normal(-edge.y, edge.x);
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y);
        if (!(length > 0.0f))
            continue;
        normal = normal / length;
        const Geom::Vec2 third = a[(k + 2) % 3] - from;
        if (normal.x * third.x + normal.y * third.y < 0.0f)
            normal = normal * -1.0f;
        bool outside = true;
        for (int32_t j = 0; j < 3 && outside; ++j) {
            const Geom::Vec2 q = b[j] - from;
            outside = normal.x * q.x + normal.y * q.y <= kLightmapFoldTolerance;
        }
        if (outside)
            return true;
    }
    return false;
}

}  // namespace

float Lightmapper::TriangleTexelSize(int32_t triangle) const
{
    const int32_t triangleFlags = triangles[triangle].flags;
    float size = TexelScaleTable[(triangleFlags >> kLightmapTexelScaleShift) & 15] * texelSize;
    if (triangleFlags & kLightmapSky)
        size *= 8.0f;
    return size;
}

Geom::Box2 Lightmapper::TriangleTexelRect(int32_t triangle) const
{
    Geom::Box2 rect;
    if (flags & LM_NO_CHART_BOUNDS)
        return rect;
    const LightmapTriangle& t = triangles[triangle];
    const float size = TriangleTexelSize(triangle);
    for (int32_t position : t.positions)
        rect.AddPoint(ProjectLightmapCorner(positions[position], t.chartKey & 3) / size);
    return rect;
}

bool Lightmapper::CanJoinChart(int32_t triangle, int32_t chart)
{
    const LightmapTriangle& t = triangles[triangle];
    const LightmapGroup& c = *charts[chart];
    constexpr int32_t kClassBits = 7 << kLightmapChartClassShift;
    if (t.chartKey != c.chartKey || (t.flags & kClassBits) != (c.flags & kClassBits))
        return false;
    if (t.chartKey < 0)                             // a patch's key: its layout is the grid's, no projection
        return false;
    const float size = TriangleTexelSize(triangle);
    if (size != c.texelSizeU || size != c.texelSizeV)
        return false;
    Geom::Box2 joined = c.chartRect;
    joined.AddBox(TriangleTexelRect(triangle));
    if (joined != c.chartRect) {
        const Geom::Vec2 extent = joined.Size();
        if (extent.x - 2.0f >= kLightmapChartLimit || extent.y - 2.0f >= kLightmapChartLimit)
            return false;
    }

    // No fold: no triangle of the chart may overlap this one in the projection.
    const int32_t axis = t.chartKey & 3;
    Geom::Box3 reach;
    for (int32_t position : t.positions)
        reach.AddPoint(positions[position]);
    const float infinity = std::numeric_limits<float>::infinity();
    (&reach.minv.x)[axis] = -infinity;
    (&reach.maxv.x)[axis] = infinity;
    Array<int32_t>& candidates = workerCandidates[0];
    tree.CollectOverlaps(0, reach.minv.x, reach.minv.y, reach.minv.z, reach.maxv.x, reach.maxv.y, reach.maxv.z,
                         candidates);
    Geom::Vec2 own[3];
    for (int32_t k = 0; k < 3; ++k)
        own[k] = ProjectLightmapCorner(positions[t.positions[k]], axis);
    for (int32_t other : candidates) {
        if (other == triangle || triangles[other].chart != chart)
            continue;
        Geom::Vec2 theirs[3];
        for (int32_t k = 0; k < 3; ++k)
            theirs[k] = ProjectLightmapCorner(positions[triangles[other].positions[k]], axis);
        if (!LightmapEdgeSeparates(own, theirs) && !LightmapEdgeSeparates(theirs, own))
            return false;
    }
    return true;
}

float Lightmapper::ProjectedTriangleArea(int32_t triangle, float& plainArea) const
{
    plainArea = TriangleArea(triangle);
    const int32_t planeNormal = triangles[triangle].planeNormal;
    if (planeNormal < 0)
        return -1.0f;
    const Geom::Vec3& normal = normals[planeNormal];
    return plainArea * std::fabs((&normal.x)[DominantLightmapAxis(normal)]);
}

// Area seen along the dominant axis of the plane normal; plain areas when
// either triangle has no plane normal.
bool Lightmapper::CompareTriangles(int32_t a, int32_t b) const
{
    float plainA = 0.0f, plainB = 0.0f;
    const float projectedA = ProjectedTriangleArea(a, plainA);
    const float projectedB = ProjectedTriangleArea(b, plainB);
    if (projectedA < 0.0f || projectedB < 0.0f)
        return plainA > plainB;
    return projectedA > projectedB;
}
