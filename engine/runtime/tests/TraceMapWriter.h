#pragma once
// Compiled map groups written polygon by polygon through the map's builder,
// with both kd-trees built as the map export builds them (leaves of 8 for
// the render tree, 16 for the collision tree): what the trace tests and the
// trace benchmark build their worlds with.
#include <initializer_list>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/resources/map/MapFile.h"

namespace TraceTest {

inline constexpr int32_t kRenderLeaf = 8;
inline constexpr int32_t kCollisionLeaf = 16;

// Appends polygons of one group to the map through its builder.
class GroupWriter {
public:
    explicit GroupWriter(MapFile& map) : map_(map) { map_.ResetBuilder(); }

    // A convex polygon, fanned from corner 0; its face normal (p1 - p0) x
    // (p2 - p0) becomes the triangles' normal.
    void AddPolygon(std::initializer_list<Geom::Vec3> corners, uint32_t flags = 0, uint32_t flags2 = 0)
    {
        std::vector<Geom::Vec3> points(corners);
        MapPoly poly{};
        poly.firstTriangle = map_.triangles.count;
        poly.planeIndex = -1;
        poly.lightmapPage = -1;
        poly.vertexBuffer = uint16_t(map_.BeginVertexRange(int32_t(points.size())));
        poly.flags = flags;
        poly.flags2 = flags2;
        Geom::Vec3 n = Cross(points[1] - points[0], points[2] - points[0]);
        n = n / n.Length();
        const int32_t normal = map_.AddNormal(n);
        std::vector<int32_t> packed;
        for (const Geom::Vec3& p : points) {
            MapPackedVertex vertex{map_.AddPosition(p), normal, -1, -1, -1, 0, -1, 0};
            packed.push_back(map_.AddPackedVertex(vertex));
            poly.bounds.AddPoint(p);
        }
        for (size_t k = 1; k + 1 < points.size(); ++k)
            map_.triangles.Add(MapTriangle{{packed[0], packed[k], packed[k + 1]}, map_.polys.count, normal});
        poly.numTriangles = uint16_t(map_.triangles.count - poly.firstTriangle);
        map_.polys.Add(poly);
    }

    // The group record over the polygons added since firstPoly, with both trees.
    void Finish(int32_t firstPoly, const Geom::Vec3& origin)
    {
        map_.NewVertexBuffer();
        MapGroup& group = map_.groups[map_.groups.Add(MapGroup())];
        group.firstPoly = firstPoly;
        group.polyCount = map_.polys.count - firstPoly;
        group.origin = origin;
        for (int32_t p = firstPoly; p < map_.polys.count; ++p) {
            const MapPoly& poly = map_.polys[p];
            group.bounds.AddBox(poly.bounds);
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
                Geom::Box3 box;
                for (int32_t vertex : map_.triangles[t].vertices)
                    box.AddPoint(map_.positions[map_.packedVertices[vertex].position]);
                if (!(poly.flags & PF_INVISIBLE))
                    group.renderTree.AddElement(box, t);
                if (!(poly.flags & PF_NO_COLLIDE))
                    group.collisionTree.AddElement(box, t);
            }
        }
        group.renderTree.Build(kRenderLeaf, true);
        group.collisionTree.Build(kCollisionLeaf, true);
    }

private:
    MapFile& map_;
};

// An axis-aligned box's six faces, outward.
inline void AddBoxFaces(GroupWriter& writer, const Geom::Vec3& lo, const Geom::Vec3& hi, uint32_t flags = 0)
{
    const Geom::Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                             {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    writer.AddPolygon({c[0], c[3], c[2], c[1]}, flags);
    writer.AddPolygon({c[4], c[5], c[6], c[7]}, flags);
    writer.AddPolygon({c[0], c[1], c[5], c[4]}, flags);
    writer.AddPolygon({c[1], c[2], c[6], c[5]}, flags);
    writer.AddPolygon({c[2], c[3], c[7], c[6]}, flags);
    writer.AddPolygon({c[3], c[0], c[4], c[7]}, flags);
}

}  // namespace TraceTest
