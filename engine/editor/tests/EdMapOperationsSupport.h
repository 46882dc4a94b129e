#pragma once
// Pieces shared by the tests of the map-wide operations (select all, merge,
// clean-up, triangulation, deletion): polygons built as the import builds
// them (axial texture frame, so merges see continuous texture coordinates),
// a flat Bezier patch, and views of a group.
#include <vector>

#include "engine/editor/tests/EdMapTestSupport.h"

namespace EdMapTest {

// A polygon through the positions with the axial frame of a new polygon.
inline EdPoly Built(std::initializer_list<Geom::Vec3> positions, int32_t material = 0)
{
    EdPoly poly;
    poly.Build(std::span<const Geom::Vec3>(positions.begin(), positions.size()), PLANE_EPSILON);
    poly.material = material;
    return poly;
}

// The square of side size at (x, y) in the plane z, facing +z, built.
inline EdPoly BuiltSquare(float x, float y, float z = 0.0f, float size = 1.0f)
{
    return Built({{x, y + size, z}, {x + size, y + size, z}, {x + size, y, z}, {x, y, z}});
}

// A 3 x 3 control grid at (x, y) with its middle point raised by one;
// UpdateBounds tessellates it.
inline EdPoly BumpPatch(float x, float y)
{
    EdPoly patch;
    patch.patchWidth = 3;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            patch.verts.Add(Vertex(Geom::Vec3(x + float(c), y + float(r), r == 1 && c == 1 ? 1.0f : 0.0f)));
    patch.SetPatchTess(2);
    patch.UpdateBounds();
    return patch;
}

inline std::vector<Geom::Vec3> PositionsOf(const EdPoly& poly)
{
    std::vector<Geom::Vec3> out;
    for (const EdVertex& v : poly.verts)
        out.push_back(v.pos);
    return out;
}

inline std::vector<int32_t> TagsOf(const EdBrush& group)
{
    std::vector<int32_t> tags;
    for (const EdPoly& poly : group.polys)
        tags.push_back(poly.tag);
    return tags;
}

inline int32_t GroupVertexCount(const EdBrush& group)
{
    int32_t count = 0;
    for (const EdPoly& poly : group.polys)
        count += poly.verts.count;
    return count;
}

}  // namespace EdMapTest
