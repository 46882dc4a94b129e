// The last stages of a group's build: each compiled polygon's triangles in
// vertex-cache order, then the group's render and collision kd-trees
// (MapGroupTreeBuild).
#include "engine/compiler/VertexCacheOptimizer.h"
#include "engine/editor/export/MapGroupBuild.h"
#include "engine/editor/export/MapGroupTreeBuild.h"

void MapGroupBuild::OptimizeVertexCache()
{
    MapGroup& record = Record();
    for (int32_t p = record.firstPoly; p < record.firstPoly + record.polyCount; ++p)
        OptimizePolyTriangles(map_.polys[p]);
}

// The optimiser keeps each triangle's corners in order, so a triangle's
// normal is found again under its three packed vertices.
void MapGroupBuild::OptimizePolyTriangles(MapPoly& poly)
{
    cacheIndices_.Clear();
    cacheNormals_.Clear();
    for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
        const MapTriangle& triangle = map_.triangles[t];
        for (int32_t vertex : triangle.vertices)
            cacheIndices_.Add(uint32_t(vertex));
        const MapTriangleCorners corners{{triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]}};
        if (!cacheNormals_.FindValue(corners))
            cacheNormals_.FindOrAdd(corners).Value() = triangle.normal;
    }
    if (!VertexCacheOptimizer::Optimize(cacheIndices_))
        return;
    const int32_t count = cacheIndices_.count / 3;
    for (int32_t k = 0; k < count; ++k) {
        const MapTriangleCorners corners{
            {int32_t(cacheIndices_[3 * k]), int32_t(cacheIndices_[3 * k + 1]), int32_t(cacheIndices_[3 * k + 2])}};
        const int32_t* normal = cacheNormals_.FindValue(corners);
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
