// Lighting at ray hits: the ray's first map triangle, and the lightmap's
// direction and colours there. The page's two layers hold the light as
// colours and, in their alphas, the dominant direction in the surface's
// tangent frame.
#include <cmath>

#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/objects/Brush.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"

namespace {

constexpr Geom::Vec3 kZero(0.0f, 0.0f, 0.0f);
constexpr float kNoPageAmbient = 0.5f;

// Subtracting the directional share from the ambient colour can go below zero, for example 0.2 -
// 0.5 * 0.8 = -0.2, which becomes 0 here. std::fmax also turns a NaN component into 0.
Geom::Vec3 ClampedAtZero(const Geom::Vec3& v)
{
    return Geom::Vec3(std::fmax(v.x, 0.0f), std::fmax(v.y, 0.0f), std::fmax(v.z, 0.0f));
}

// Corner 0 gets the remaining weight 1 - u - v, so u = 0.25, v = 0.5 weighs the corners 0.25,
// 0.25, 0.5. The corners must come in the order given to IntersectTriangle.
template <typename T>
T Interpolate(const T& c0, const T& c1, const T& c2, float u, float v)
{
    return c0 + (c1 - c0) * u + (c2 - c0) * v;
}

}  // namespace

LightmapSample& MapTrace::RaycastLightmap(LightmapSample& out, const Geom::Ray3& ray, float maxFraction,
                                          uint32_t flags)
{
    ProfileScope scope("MapTrace::RaycastLightmap");
    out = {kZero, kZero, kZero};
    if (!map || map->groups.IsEmpty())
        return out;
    const int32_t context = TraceQueryContext();
    // The queries run with flags 0, so of the caller's flags only kTraceBrushes has an effect
    // here.
    const TraceRayTriangleTest test(rayTriangles.items, 0);
    const int32_t* element = nullptr;
    float best = map->groups[0].renderTree.RaycastWith(context, 0, ray, &element, maxFraction, test);
    int32_t triangle = best < maxFraction && element ? *element : -1;
    Geom::Ray3 hitRay = ray;
    Geom::Mat3 rotation = Geom::Mat3::Identity;
    if (flags & kTraceBrushes) {
        // A static hit shortens the candidate query, so brushes wholly behind it need not be
        // gathered.
        const float limit = triangle >= 0 ? best : maxFraction;
        StackArray<Engine::PhysActor*, kTraceInlineCandidates> candidates;
        actorTree.QueryRay(ray, candidates, limit);
        for (Engine::PhysActor* actor : candidates) {
            KdTree3<int32_t>* tree = BrushTree(*actor, false);
            if (!tree)
                continue;
            // Shrinks with each nearer hit: after a static hit at 0.6 and a brush at 0.4, the next
            // brush must beat 0.4. Fractions compare across frames because moving and turning the
            // ray keeps its parameter.
            const float maximum = triangle >= 0 ? best : maxFraction;
            Geom::Ray3 local(ray.c - actor->movement.origin, ray.d);
            const Geom::Mat3 turn = IsTurned(actor->movement.angles) ? BrushRotation(actor->movement.angles)
                                                                     : Geom::Mat3::Identity;
            local = Geom::Ray3(turn.MulColumn(local.c), turn.MulColumn(local.d));
            // Cleared because the pointer still holds the previous query's triangle, which would
            // otherwise pass for a hit in this tree.
            element = nullptr;
            const float t = tree->RaycastWith(context, 0, local, &element, maximum, test);
            if (t < maximum && element) {
                best = t;
                triangle = *element;
                // Ray and rotation are kept with the triangle, since its corners are stored in the
                // brush's frame and the sampling intersects them again there.
                hitRay = local;
                rotation = turn;
            }
        }
    }
    if (triangle < 0)
        return out;
    SampleLightmapAtHit(out, hitRay, triangle, false);
    // The sampled direction is in the group's frame and is turned back to the world; the colours
    // need no turning.
    out.direction.MulMat3(rotation);
    return out;
}

// The ray must be in the frame of the map's stored positions, and the direction comes out in that
// same frame, so a caller with a turned brush has to rotate it back.
LightmapSample& MapTrace::SampleLightmapAtHit(LightmapSample& out, const Geom::Ray3& ray, int32_t triangle,
                                              bool noDirectional) const
{
    out = {kZero, kZero, kZero};
    if (!map || triangle < 0 || triangle >= map->triangles.count)
        return out;
    const MapTriangle& record = map->triangles[triangle];
    const MapPackedVertex* corners[3];
    Geom::Vec3 positions[3];
    for (int32_t k = 0; k < 3; ++k) {
        corners[k] = &map->packedVertices[record.vertices[k]];
        positions[k] = map->positions[corners[k]->position];
    }
    float u = 0.0f;
    float v = 0.0f;
    // Only the barycentrics u and v are wanted; the result of the call is ignored.
    ray.IntersectTriangle(positions[0], positions[1], positions[2], u, v, kTraceTriangleTolerance);

    const int32_t page = map->polys[record.poly].lightmapPage;
    if (page < 0 || page >= map->lightmapPages.count) {
        // The direction and the directional colour stay zero in this case.
        out.ambientColour = Geom::Vec3(kNoPageAmbient, kNoPageAmbient, kNoPageAmbient);
        return out;
    }
    // A vertex without a lightmap coordinate, normal or tangent reads zeros.
    auto uvOf = [&](int32_t k) {
        return corners[k]->lightmapUv >= 0 ? map->uvs[corners[k]->lightmapUv] : Geom::Vec2(0.0f, 0.0f);
    };
    auto normalOf = [&](int32_t k) { return corners[k]->normal >= 0 ? map->normals[corners[k]->normal] : kZero; };
    auto tangentOf = [&](int32_t k) {
        return corners[k]->tangent >= 0 ? map->tangents[corners[k]->tangent] : Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    };
    Geom::Vec2 uv = Interpolate(uvOf(0), uvOf(1), uvOf(2), u, v);
    const Geom::Vec3 normal = Interpolate(normalOf(0), normalOf(1), normalOf(2), u, v);
    const Geom::Vec4 tangent = Interpolate(tangentOf(0), tangentOf(1), tangentOf(2), u, v);

    const MapLightmapPage& size = map->lightmapPages[page];
    // Shifts by half a texel of this page: 0.5 / 256, about 0.002, for a width of 256.
    uv.x -= 0.5f / float(size.width);
    uv.y -= 0.5f / float(size.height);
    const Geom::Vec4 layer0 = map->SampleLightmap(page, 0, uv);
    const Geom::Vec4 layer1 = map->SampleLightmap(page, 1, uv);

    const float x = layer0.w * 2.0f - 1.0f;
    const float y = layer1.w * 2.0f - 1.0f;
    // The alphas hold only x and y, mapped from 0..1 to -1..1; z follows from unit length. Alphas
    // 0.8 and 0.5 give x = 0.6, y = 0, z = 0.8. Filtered alphas can give x * x + y * y above 1,
    // where fmax keeps the root real and z becomes 0.
    const float z = std::sqrt(std::fmax(0.0f, 1.0f - x * x - y * y));
    const Geom::Vec3 colour0(layer0.x, layer0.y, layer0.z);
    const Geom::Vec3 colour1(layer1.x, layer1.y, layer1.z);
    if (noDirectional) {
        out.ambientColour = ClampedAtZero(colour0);
    } else {
        out.directionalColour = ClampedAtZero(colour1);
        // Layer 0 already includes the dominant light as it falls on this surface, weighted by the
        // cosine z, so that share is taken out to avoid counting it twice: 0.9 - 0.5 * 0.8 = 0.5.
        out.ambientColour = ClampedAtZero(colour0 - colour1 * z);
    }

    const Geom::Vec3 n = normal.Normalized();
    const Geom::Vec3 t3(tangent.x, tangent.y, tangent.z);
    // Interpolation can leave the tangent leaning towards the normal; removing its part along n
    // makes the two perpendicular again.
    const Geom::Vec3 t = (t3 - n * Geom::Dot(n, t3)).Normalized();
    // The sign of tangent.w picks the side the bitangent points to.
    const Geom::Vec3 b = Geom::Cross(n, t) * tangent.w;
    out.direction = (t * x + b * y + n * z).Normalized();
    return out;
}
