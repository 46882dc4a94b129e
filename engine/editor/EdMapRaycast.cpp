// Rays against editor polygons: the distance routine shared by picking and
// the CSG, and the CSG's inside test, which decides whether a point lies
// inside the solid bounded by a group's polygons from the facing of the
// first polygon a ray meets. A ray that grazes an edge decides nothing: it is
// cast again.
#include <cmath>

#include "core/random/Random.h"
#include "core/system/Log.h"
#include "engine/compiler/SortFloats.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"

namespace {

constexpr float kCsgRayQueryLimit = 1e30f;
constexpr float kCsgRayMiss = 1e37f;               // Geom::NoHit
constexpr float kCsgRayTriangleTolerance = 1e-4f;
constexpr float kCsgRayOnPlane = 1.0f / 1152.0f;   // an origin this close to a plane ignores it
constexpr float kCsgRayNearHits = 1.0f / 576.0f;   // two nearest hits this close: an edge was grazed
constexpr float kCsgRayNearEdge = 1.0f / 576.0f;   // a nearest hit this close to its face's rim: grazed too
constexpr int32_t kCsgRayMaxDepth = 8;
constexpr float kRandomUnitScale = 2.3283064e-10f; // 2^-32

float SignedDistance(const Geom::Plane3& plane, const Geom::Vec3& p)
{
    return Geom::Dot(plane.n, p) + plane.d;
}

// Draws a unit vector, uniform on the sphere, from a generator seeded with
// the depth alone: every thread and every run re-casts the same way.
Geom::Vec3 CsgRecastDirection(int32_t depth)
{
    Random random;
    random.Seed(int64_t(depth));
    float x, y, s;
    do {
        x = 2.0f * (float(random.Next()) * kRandomUnitScale) - 1.0f;
        y = 2.0f * (float(random.Next()) * kRandomUnitScale) - 1.0f;
        s = x * x + y * y;
    } while (!(s < 1.0f));
    const float rest = 1.0f - s;
    const float root = std::sqrt(rest > 0.0f ? rest : 0.0f);
    return {2.0f * x * root, 2.0f * y * root, 1.0f - 2.0f * s};
}

// Whether p lies within kCsgRayNearEdge of an edge of the plain polygon.
// A ray through the edge two faces share may register on one of them only
// (the other misses by rounding); the lone hit must not decide.
bool CsgHitNearRim(const EdPoly& poly, const Geom::Vec3& p)
{
    if (poly.IsPatch())
        return false;
    const int32_t n = poly.verts.count;
    for (int32_t k = 0; k < n; ++k) {
        const Geom::Vec3& a = poly.verts[k].pos;
        const Geom::Vec3 edge = poly.verts[k + 1 < n ? k + 1 : 0].pos - a;
        const float lengthSq = Geom::Dot(edge, edge);
        float t = lengthSq > 0.0f ? Geom::Dot(p - a, edge) / lengthSq : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const Geom::Vec3 off = a + edge * t - p;
        if (Geom::Dot(off, off) <= kCsgRayNearEdge * kCsgRayNearEdge)
            return true;
    }
    return false;
}

// edgeOnMisses: a triangle whose plane passes within PLANE_EPSILON of the
// origin is missed (picking; see RayPolygonDistance).
float RayPatchDistance(const EdRayFilter& filter, const Geom::Ray3& ray, const EdPoly& poly, float tol,
                       bool cullBack, bool edgeOnMisses, Geom::Vec3& hitNormal)
{
    float best = kCsgRayMiss;
    const int32_t columns = poly.tessWidth;
    if (columns < 2)
        return best;
    const int32_t rows = poly.patchVerts.count / columns;
    const bool cull = cullBack && !filter.backFaces;
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const Geom::Vec3& p00 = poly.patchVerts[r * columns + c].pos;
            const Geom::Vec3& p01 = poly.patchVerts[r * columns + c + 1].pos;
            const Geom::Vec3& p10 = poly.patchVerts[(r + 1) * columns + c].pos;
            const Geom::Vec3& p11 = poly.patchVerts[(r + 1) * columns + c + 1].pos;
            const Geom::Vec3 triangles[2][3] = {{p00, p01, p11}, {p00, p11, p10}};
            for (const auto& tri : triangles) {
                // Clockwise from the front, as every editor face.
                Geom::Vec3 n = Geom::Cross(tri[2] - tri[0], tri[1] - tri[0]);
                if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
                    continue;
                n.Normalize();
                const float fromPlane = Geom::Dot(n, ray.c - tri[0]);
                if ((cull && fromPlane < 0.0f) || (edgeOnMisses && std::fabs(fromPlane) <= PLANE_EPSILON))
                    continue;
                float u, v;
                const float t = ray.IntersectTriangle(tri[0], tri[1], tri[2], u, v, tol);
                if (t >= 0.0f && t < kCsgRayMiss && t < best) {
                    best = t;
                    hitNormal = n;
                }
            }
        }
    }
    return best;
}

}  // namespace

float EdMap::RayPolygonDistance(const Geom::Ray3& ray, const EdPoly& poly, float maxT, float triangleTolerance,
                                bool noCull, Geom::Vec3& hitNormal) const
{
    const EdRayFilter picking{true, editState.Option(EdMapEditState::kPickBackFaces),
                              editState.Option(EdMapEditState::kPickStructuralOnly)};
    return RayPolygonDistance(picking, ray, poly, maxT, triangleTolerance, noCull, hitNormal);
}

float EdMap::RayPolygonDistance(const EdRayFilter& filter, const Geom::Ray3& ray, const EdPoly& poly, float maxT,
                                float triangleTolerance, bool noCull, Geom::Vec3& hitNormal)
{
    if (filter.skipHidden && (poly.flags & PF_HIDDEN))
        return kCsgRayMiss;
    const bool bothSided = (poly.flags & PF_BOTHSIDED) != 0;
    if (!noCull && !poly.IsPatch()) {
        // An origin in the plane's band sees a face it can be picked from
        // edge-on only: a ray along the plane meets the triangle test with a
        // determinant of rounding noise, whose hit lies anywhere on the ray.
        const float fromPlane = SignedDistance(poly.plane, ray.c);
        const bool twoSided = filter.backFaces || bothSided;
        if (twoSided ? std::fabs(fromPlane) <= PLANE_EPSILON : fromPlane <= PLANE_EPSILON)
            return kCsgRayMiss;
    }
    if (filter.structuralOnly && !(poly.flags & PF_STRUCTURAL))
        return kCsgRayMiss;
    Geom::Box3 reach = poly.bounds;
    reach.Expand(PLANE_EPSILON);
    if (!reach.IntersectsRay(ray, maxT))
        return kCsgRayMiss;
    if (poly.IsPatch())
        return RayPatchDistance(filter, ray, poly, triangleTolerance, !bothSided, !noCull, hitNormal);
    hitNormal = poly.plane.n;
    for (int32_t k = 2; k < poly.verts.count; ++k) {
        float u, v;
        const float t = ray.IntersectTriangle(poly.verts[0].pos, poly.verts[k - 1].pos, poly.verts[k].pos, u, v,
                                              triangleTolerance);
        if (t >= 0.0f && t < kCsgRayMiss)
            return t;
    }
    return kCsgRayMiss;
}

bool EdMap::CsgRaycastInside(int32_t g, bool negateNormals, const Geom::Vec3& origin, const Geom::Vec3& direction,
                             const EdPolyCandidates& candidates, bool noHitOutside, bool farthest, int32_t depth,
                             int32_t* depthReached) const
{
    if (depthReached && depth > *depthReached)
        *depthReached = depth;
    const Geom::Ray3 ray(origin, direction);
    Array<int32_t> found;
    candidates.QueryRay(ray, found, kCsgRayQueryLimit);
    const Array<EdPoly>& polys = groups[g]->polys;
    const float facing = negateNormals ? -1.0f : 1.0f;
    bool result = !noHitOutside;
    float best = farthest ? -kCsgRayMiss : kCsgRayMiss;
    Array<float> hits;
    const EdPoly* decisive = nullptr;
    for (int32_t index : found) {
        const EdPoly& poly = polys[index];
        if (std::fabs(SignedDistance(poly.plane, origin)) <= kCsgRayOnPlane)
            continue;
        Geom::Vec3 normal;
        // The CSG's own filter: display and picking settings never change the world.
        const float t = RayPolygonDistance(kCsgRayFilter, ray, poly, kCsgRayMiss, kCsgRayTriangleTolerance, true,
                                           normal);
        if (t == kCsgRayMiss)
            continue;
        hits.Add(t);
        const bool wins = farthest ? t >= best : t <= best;
        const float along = Geom::Dot(poly.plane.n, direction);
        if (!wins || along == 0.0f)
            continue;
        best = t;
        result = facing * along >= 0.0f;
        decisive = &poly;
    }
    if (farthest)
        return result;
    if (hits.count >= 2)
        SortFloats(hits.items, 0, hits.count - 1);
    const bool nearHits = hits.count >= 2 && hits[1] - hits[0] <= kCsgRayNearHits;
    if (!nearHits && !(decisive && CsgHitNearRim(*decisive, origin + direction * best)))
        return result;
    if (depth < kCsgRayMaxDepth)
        return CsgRaycastInside(g, negateNormals, origin, CsgRecastDirection(depth), candidates, noHitOutside, false,
                                depth + 1, depthReached);
    LogLine::Print("UNRESOLVED CSG raycast => tiny polys?");
    return result;
}
