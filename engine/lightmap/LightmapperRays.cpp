// The triangle kd-tree and the ray queries the lighting stages run on it.
#include <cmath>

#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelFile.h"
#include "geom/Polygon3.h"

namespace {

// Hits this close to the origin are the surface the ray starts on.
constexpr float kLightmapMinRayHit = 1.0f / 2304.0f;
constexpr float kLightmapRayTolerance = 0.0001f;

// A texture coordinate times the mask size to its texel column (or row):
// rounded half away from zero and wrapped into 0 .. size - 1, in double so
// that any coordinate converts; one that is not finite reads texel 0.
int32_t LightmapMaskTexel(float coordinate, int32_t size)
{
    const double scaled = std::round(double(coordinate) * double(size));
    if (!std::isfinite(scaled))
        return 0;
    double wrapped = std::fmod(scaled, double(size));
    if (wrapped < 0.0)
        wrapped += double(size);
    return int32_t(wrapped);
}

}  // namespace

void Lightmapper::PrepareWorkers()
{
    const int32_t workers = JobSystem::Global() ? JobSystem::Global()->GetThreadCount() : 1;
    workerCandidates.Resize(workers);
    workerInstances.Resize(workers);
    workerGatherRays.Resize(workers);
    workerInstance.Resize(workers);
    workerInstance.Fill(nullptr);
    tree.SetQueryContextCount(workers);
    PrepareStaticModels();
}

void Lightmapper::BuildTree()
{
    instanceTree.Build(2);
    instanceRays.Build(instanceTree);
    tree.Clear();
    tree.elementSplit.BindMethod(this, &Lightmapper::SplitTriangleElement);
    tree.rayTest.BindMethod(this, &Lightmapper::RayTestTriangle);
    // The walls of a room, whose boxes all meet, share one leaf: with the
    // boxes kept, a ray tests only the walls it may reach.
    tree.rayHitsWithinBoxes = true;
    for (int32_t i = 0; i < triangles.count; ++i) {
        Geom::Box3 box;
        for (int32_t position : triangles[i].positions)
            box.AddPoint(positions[position]);
        tree.AddElement(box, i);
    }
    if (!tree.Build(2, true))
        LogLine::Print("error: out of memory building the triangle tree");
    LogLine::Printf("tree stats: %d nodes, %d leafs, %d elems", int(tree.nodes.count), int(tree.leafs.count),
                    int(tree.elementIds.count));
}

bool Lightmapper::SplitTriangleElement(float position, int32_t axis, const Geom::Box3& box, const int32_t& id,
                                       Geom::Box3* halves)
{
    const LightmapTriangle& triangle = triangles[id];
    Geom::SplitTriangleBounds(&positions[triangle.positions[0]], &positions[triangle.positions[1]],
                              &positions[triangle.positions[2]], position, axis, box, halves);
    return true;
}

float Lightmapper::RayTestTriangle(uint32_t userLow, uint32_t userHigh, const int32_t* id, KdTreeRayQuery* query,
                                   float)
{
    // Inside an instance the id is the model's own triangle number.
    const LightmapInstance* instance = workerInstance[query->context];
    return TestTriangle(triangles[*id + (instance ? instance->firstTriangle : 0)], (userLow | userHigh) != 0, *query);
}

// Only an alpha mask needs the hit's weights; without one the test stops at
// the first weight outside (the same t, bit for bit).
inline float Lightmapper::TestTriangle(const LightmapTriangle& triangle, bool asked, const KdTreeRayQuery& query) const
{
    if ((triangle.flags & (kLightmapRayTransparent | kLightmapRayTransparentToo)) &&
        !(asked && (triangle.flags & kLightmapEmitter)))
        return kKdTreeNoHit;
    const Geom::Ray3 ray(query.origin, query.direction);
    const Geom::Vec3& a = positions[triangle.positions[0]];
    const Geom::Vec3& b = positions[triangle.positions[1]];
    const Geom::Vec3& e = positions[triangle.positions[2]];
    const bool masked =
        (triangle.flags & kLightmapAlphaMasked) && triangle.material >= 0 && triangle.material < materials.count;
    if (!masked) {
        const float t = ray.IntersectTriangleEdges(a, b - a, e - a, kLightmapRayTolerance);
        return t <= kLightmapMinRayHit ? kKdTreeNoHit : t;
    }
    float u = 0.0f, v = 0.0f;
    const float t = ray.IntersectTriangle(a, b, e, u, v, kLightmapRayTolerance);
    if (t <= kLightmapMinRayHit)
        return kKdTreeNoHit;
    const BitMask* mask = materials[triangle.material].mask.Get();
    if (mask && mask->Width() > 0 && mask->Height() > 0) {
        const Geom::Vec2& uv0 = uvs[triangle.uvs[0]];
        const Geom::Vec2 uv = uv0 + (uvs[triangle.uvs[1]] - uv0) * u + (uvs[triangle.uvs[2]] - uv0) * v;
        if (!mask->Test(LightmapMaskTexel(uv.x, mask->Width()), LightmapMaskTexel(uv.y, mask->Height())))
            return kKdTreeNoHit;
    }
    return t;
}

float Lightmapper::Raycast(int32_t worker, int32_t user, const Geom::Vec3& origin, const Geom::Vec3& direction,
                           float max, int32_t* hitTriangle)
{
    Geom::Vec3 d = direction;
    if (max < 0.0f) {
        max = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (max != 0.0f)
            d = d / max;
    }
    if (hitTriangle)
        *hitTriangle = -1;
    workerInstance[worker] = nullptr;
    const int32_t* hit = nullptr;
    const Geom::Ray3 ray(origin, d);
    const float best =
        tree.rayTest == ownRayTest
            ? tree.RaycastWith(worker, uint64_t(int64_t(user)), ray, &hit, max,
                               [this, user](const int32_t* id, const KdTreeRayQuery& query) {
                                   return TestTriangle(triangles[*id], user != 0, query);
                               })
            : tree.Raycast(worker, uint64_t(int64_t(user)), ray, &hit, max);
    if (best != kKdTreeNoHit && hit && hitTriangle)
        *hitTriangle = *hit;
    if (instances.IsEmpty())
        return best;
    return RaycastInstances(worker, uint64_t(int64_t(user)), ray, max, best, hitTriangle);
}

// The instances in the order their boxes are collected, each ray carried
// into model space, where distances along the direction stay the same. A
// model's triangles are tested only where the ray runs within the model's
// bounds: the model tree's outer cells reach out to infinity, and a ray
// from elsewhere in the level would cross many of them before it gets there.
float Lightmapper::RaycastInstances(int32_t worker, uint64_t user, const Geom::Ray3& ray, float max, float best,
                                    int32_t* hitTriangle)
{
    float limit = max < 0.0f ? kKdTreeNoHit : max;
    if (best > 0.0f && best <= limit)
        limit = best;
    Array<int32_t>& reached = workerInstances[worker];
    if (!instanceRays.QueryRay(ray, reached, limit))
        instanceTree.QueryRay(ray, reached, limit);
    const LightmapInstance* nearest = nullptr;
    const float reachedWithin = limit;
    for (int32_t index : reached) {
        const LightmapInstance& instance = instances[index];
        // Once a hit has shortened the ray, an instance it no longer
        // reaches cannot hold a nearer one.
        if (limit < reachedWithin && !instance.hitBounds.IntersectsRay(ray, limit))
            continue;
        workerInstance[worker] = &instance;
        const Geom::Ray3 local(instance.inverse.TransformPoint(ray.c), instance.inverse.TransformDirection(ray.d));
        const int32_t* hit = nullptr;
        KdTree3<int32_t>& modelTree = staticModels.EntryAt(instance.model).key->rayTree;
        const float m =
            modelTree.rayTest == ownRayTest
                ? modelTree.RaycastWithinBoundsWith(worker, user, local, &hit, limit,
                                                    [this, &instance, user](const int32_t* id,
                                                                            const KdTreeRayQuery& query) {
                                                        return TestTriangle(triangles[instance.firstTriangle + *id],
                                                                            user != 0, query);
                                                    })
                : modelTree.RaycastWithinBounds(worker, user, local, &hit, limit);
        if (m < limit) {
            limit = best = m;
            if (hitTriangle)
                *hitTriangle = hit ? instance.firstTriangle + *hit : -1;
            nearest = &instance;
        }
    }
    workerInstance[worker] = nearest;
    return best;
}

bool Lightmapper::IsOccluded(int32_t worker, int32_t user, const Geom::Vec3& origin, const Geom::Vec3& vector)
{
    workerInstance[worker] = nullptr;
    const float lengthSq = vector.x * vector.x + vector.y * vector.y + vector.z * vector.z;
    if (!tree.nodes.IsEmpty() && lengthSq > kKdTreeTiny) {
        tree.NextQueryStamp(worker);
        const float length = std::sqrt(lengthSq);
        KdTreeRayQuery query{origin, vector / length, length, worker, nullptr, uint64_t(int64_t(user))};
        const bool hit = tree.rayTest == ownRayTest
                             ? tree.RaycastAnyNodeWith(0, query, 0.0f, length,
                                                       [this, user](const int32_t* id, const KdTreeRayQuery& q) {
                                                           return TestTriangle(triangles[*id], user != 0, q);
                                                       })
                             : tree.RaycastAnyNode(0, query, 0.0f, length);
        if (hit)
            return true;
    }
    return !instances.IsEmpty() && IsOccludedByInstances(worker, uint64_t(int64_t(user)), origin, vector);
}

// The segment in units of its own length: a hit strictly inside (0, 1).
bool Lightmapper::IsOccludedByInstances(int32_t worker, uint64_t user, const Geom::Vec3& origin,
                                        const Geom::Vec3& vector)
{
    // A segment without length meets nothing (as the model tree's own ray query answers).
    if (!(Dot(vector, vector) > kKdTreeTiny))
        return false;
    Array<int32_t>& reached = workerInstances[worker];
    const Geom::Ray3 segment(origin, vector);
    if (!instanceRays.QueryRay(segment, reached, 1.0f))
        instanceTree.QueryRay(segment, reached, 1.0f);
    for (int32_t index : reached) {
        const LightmapInstance& instance = instances[index];
        workerInstance[worker] = &instance;
        KdTree3<int32_t>& modelTree = staticModels.EntryAt(instance.model).key->rayTree;
        if (modelTree.nodes.IsEmpty())
            continue;
        // Any hit will do: the walk stops at the first triangle nearer than
        // the segment's end (the ray test drops those at the origin). Only
        // where the segment runs within the model's bounds are triangles
        // tested, as in RaycastInstances.
        KdTreeRayQuery query{instance.inverse.TransformPoint(origin), instance.inverse.TransformDirection(vector), 1.0f,
                             worker, nullptr, user};
        float from = 0.0f, to = 1.0f;
        if (!modelTree.ClipRayToBounds(query.origin, query.direction, from, to))
            continue;
        modelTree.NextQueryStamp(worker);
        if (modelTree.RaycastAnyNodeFrom(0, query, 0.0f, to, from))
            return true;
    }
    workerInstance[worker] = nullptr;
    return false;
}
