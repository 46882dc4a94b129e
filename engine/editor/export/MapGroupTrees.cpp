// The last stages of a group's build: each compiled polygon's triangles in
// vertex-cache order, then the group's render and collision kd-trees.
#include "engine/compiler/VertexCacheOptimizer.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/export/MapGroupBuild.h"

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
    MapGroup& record = Record();
    KdTree3<int32_t>* trees[2] = {&record.renderTree, &record.collisionTree};
    for (KdTree3<int32_t>* tree : trees)
        tree->elementSplit.BindMethod(this, &MapGroupBuild::SplitTriangle);
    for (int32_t p = record.firstPoly; p < record.firstPoly + record.polyCount; ++p) {
        const MapPoly& poly = map_.polys[p];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
            Geom::Box3 box;
            for (int32_t vertex : map_.triangles[t].vertices)
                box.AddPoint(map_.positions[map_.packedVertices[vertex].position]);
            if (!(poly.flags & PF_INVISIBLE))
                record.renderTree.AddElement(box, t);
            if (!(poly.flags & PF_NO_COLLIDE))
                record.collisionTree.AddElement(box, t);
        }
    }
    // Over the same triangles the two trees share their upper splits: one
    // partition builds both when no polygon is left out of either.
    KdTree3<int32_t>::BuildPair(record.renderTree, kRenderLeafElements, record.collisionTree, kCollisionLeafElements,
                                true);
    // The trees outlive this build: their split goes back to the plain box cut.
    for (KdTree3<int32_t>* tree : trees)
        tree->elementSplit.BindFunction(&KdTree3<int32_t>::SplitElementBox);
}

bool MapGroupBuild::SplitTriangle(float position, int32_t axis, const Geom::Box3& box, const int32_t& triangle,
                                  Geom::Box3* halves) const
{
    const MapTriangle& t = map_.triangles[triangle];
    const Geom::Vec3 corners[3] = {map_.positions[map_.packedVertices[t.vertices[0]].position],
                                   map_.positions[map_.packedVertices[t.vertices[1]].position],
                                   map_.positions[map_.packedVertices[t.vertices[2]].position]};
    Geom::SplitTriangleBounds(&corners[0], &corners[1], &corners[2], position, axis, box, halves);
    return true;
}
