#include "engine/editor/export/MapGroupTreeBuild.h"

#include "engine/editor/PolyFlags.h"
#include "geom/Polygon3.h"

void MapGroupTreeBuild::Build(MapFile& map, int32_t group)
{
    MapGroupTreeBuild build(map);
    MapGroup& record = map.groups[group];
    KdTree3<int32_t>* trees[2] = {&record.renderTree, &record.collisionTree};
    // The triangle split only reads the map: the trees may build on the job system.
    for (KdTree3<int32_t>* tree : trees) {
        tree->elementSplit.BindMethod(&build, &MapGroupTreeBuild::SplitTriangle);
        tree->parallelBuild = true;
    }
    for (int32_t p = record.firstPoly; p < record.firstPoly + record.polyCount; ++p) {
        const MapPoly& poly = map.polys[p];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
            Geom::Box3 box;
            for (int32_t vertex : map.triangles[t].vertices)
                box.AddPoint(map.positions[map.packedVertices[vertex].position]);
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

bool MapGroupTreeBuild::SplitTriangle(float position, int32_t axis, const Geom::Box3& box, const int32_t& triangle,
                                      Geom::Box3* halves) const
{
    const MapTriangle& t = map_.triangles[triangle];
    const Geom::Vec3 corners[3] = {map_.positions[map_.packedVertices[t.vertices[0]].position],
                                   map_.positions[map_.packedVertices[t.vertices[1]].position],
                                   map_.positions[map_.packedVertices[t.vertices[2]].position]};
    Geom::SplitTriangleBounds(&corners[0], &corners[1], &corners[2], position, axis, box, halves);
    return true;
}
