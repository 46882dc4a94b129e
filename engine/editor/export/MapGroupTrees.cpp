// The last stages of a group's build: each compiled polygon's triangles in
// vertex-cache order, then the group's render and collision kd-trees
// (MapGroupTreeBuild).
#include "core/threads/JobSystem.h"
#include "engine/compiler/VertexCacheOptimizer.h"
#include "engine/editor/export/MapGroupBuild.h"
#include "engine/editor/export/MapGroupTreeBuild.h"

namespace {
// A compiled polygon holds a few hundred triangles at most: a chunk of them is
// worth a job.
constexpr int32_t kCachePolysPerChunk = 16;
}  // namespace

void MapGroupBuild::OptimizeVertexCache()
{
    const MapGroup& record = Record();
    const JobSystem* jobs = JobSystem::Global();
    if (!cacheScratch_.Resize(jobs ? jobs->GetThreadCount() : 1))
        return;
    auto optimize = [&](int32_t begin, int32_t end, int32_t worker) {
        for (int32_t p = begin; p < end; ++p)
            OptimizePolyTriangles(map_.polys[record.firstPoly + p], cacheScratch_[worker]);
    };
    JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda(optimize), record.polyCount, kCachePolysPerChunk);
}

// The optimiser keeps each triangle's corners in order, so a triangle's
// normal is found again under its three packed vertices.
void MapGroupBuild::OptimizePolyTriangles(MapPoly& poly, CacheScratch& scratch)
{
    Array<uint32_t>& indices = scratch.indices;
    scratch.normals.Clear();
    indices.Clear();
    for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
        const MapTriangle& triangle = map_.triangles[t];
        for (int32_t vertex : triangle.vertices)
            indices.Add(uint32_t(vertex));
        const MapTriangleCorners corners{{triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]}};
        if (!scratch.normals.FindValue(corners))
            scratch.normals.FindOrAdd(corners).Value() = triangle.normal;
    }
    if (!VertexCacheOptimizer::Optimize(indices))
        return;
    const int32_t count = indices.count / 3;
    for (int32_t k = 0; k < count; ++k) {
        const MapTriangleCorners corners{
            {int32_t(indices[3 * k]), int32_t(indices[3 * k + 1]), int32_t(indices[3 * k + 2])}};
        const int32_t* normal = scratch.normals.FindValue(corners);
        map_.triangles[poly.firstTriangle + k] =
            MapTriangle{{corners.vertices[0], corners.vertices[1], corners.vertices[2]},
                        map_.triangles[poly.firstTriangle + k].poly, normal ? *normal : -1};
    }
    poly.numTriangles = uint16_t(count);
}

void MapGroupBuild::BuildTrees()
{
    MapGroupTreeBuild::Build(map_, record_);
}
