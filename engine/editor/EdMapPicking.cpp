// Ray queries of the editor map: the polygon under the cursor and the
// polygon vertex nearest to a ray.
#include <cmath>

#include "engine/editor/EdMap.h"

namespace {

// Brush groups hold the brushes' own polygons; the surface a ray meets is
// the built world and the free polygons.
bool IsBrushGroup(const EdBrush& group)
{
    return (group.flags & kBrushCsgGroup) != 0;
}

// How far behind the nearest surface hit, in pick radii, a vertex may lie.
constexpr float kVertexReachBehindSurface = 8.0f;
// The surface pass of a vertex pick looks this far along the ray.
constexpr float kVertexPickSurfaceReach = 3000.0f;

}  // namespace

float EdMap::PickPolygon(const Geom::Ray3& ray, float maxT, EdPolyRef& hit, Geom::Vec3* hitNormal) const
{
    float nearest = Geom::NoHit;
    for (int32_t g = 0; g < groups.count; ++g) {
        if (IsBrushGroup(*groups[g]))
            continue;
        const Array<EdPoly>& polys = groups[g]->polys;
        for (int32_t i = 0; i < polys.count; ++i) {
            Geom::Vec3 normal;
            const float t = RayPolygonDistance(ray, polys[i], maxT, 0.0f, false, normal);
            if (!(t < nearest))
                continue;
            nearest = t;
            hit = EdPolyRef{g, i};
            if (hitNormal)
                *hitNormal = normal;
        }
    }
    return nearest;
}

float EdMap::NearestVertexOnRay(const Geom::Ray3& ray, const EdPoly& poly, Geom::Vec3& position, float radius)
{
    float nearestSq = Geom::NoHit;
    const float radiusSq = radius * radius;
    for (const EdVertex& v : poly.verts) {
        if (!(ray.DistanceSqToPoint(v.pos, Geom::RayMode::Ray) <= radiusSq))
            continue;
        const float fromOriginSq = (v.pos - ray.c).LengthSq();
        if (fromOriginSq < nearestSq) {
            nearestSq = fromOriginSq;
            position = v.pos;
        }
    }
    return nearestSq;
}

bool EdMap::PickVertex(const Geom::Ray3& ray, Geom::Vec3& position, float radius) const
{
    EdPolyRef surface{-1, -1};
    const float surfaceT = PickPolygon(ray, kVertexPickSurfaceReach, surface, nullptr);
    const float reach = kVertexReachBehindSurface * radius + surfaceT;
    float bestSq = Geom::NoHit;
    bool found = false;
    for (const Ref<EdBrush>& group : groups) {
        for (const EdPoly& poly : group->polys) {
            Geom::Vec3 candidate;
            const float fromOriginSq = NearestVertexOnRay(ray, poly, candidate, radius);
            if (fromOriginSq == Geom::NoHit || !(std::sqrt(fromOriginSq) <= reach) || !(fromOriginSq < bestSq))
                continue;
            bestSq = fromOriginSq;
            position = candidate;
            found = true;
        }
    }
    return found;
}
