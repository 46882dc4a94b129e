#pragma once
// Shared pieces of the CSG tests: boxes appended as polygon groups, box trees
// over a group's polygons, and exact comparison of groups.
#include <vector>

#include "engine/editor/tests/EdMapTestSupport.h"

namespace CsgTest {

using Geom::Vec3;

// The six outward faces of the box min..max appended to group g (flags ORed in).
inline void AddBox(EdMap& map, int32_t g, const Vec3& minv, const Vec3& maxv, uint32_t flags = 0)
{
    const Vec3 centre = (minv + maxv) * 0.5f;
    map.AddBoxFaces(*map.groups[g], maxv - centre, centre, String(), flags);
    map.groups[g]->ComputeBounds();
}

// A tree over every polygon of group g, boxes grown by 1/1152.
inline EdPolyIndexTree TreeOf(const EdMap& map, int32_t g, int32_t branching = 16)
{
    EdPolyIndexTree tree;
    const Array<EdPoly>& polys = map.groups[g]->polys;
    for (int32_t i = 0; i < polys.count; ++i) {
        Geom::Box3 box = polys[i].bounds;
        box.Expand(1.0f / 1152.0f);
        tree.Add(box, i);
    }
    tree.Build(branching);
    return tree;
}

// Every field that the CSG writes, compared bit for bit.
inline bool SamePolys(const Array<EdPoly>& a, const Array<EdPoly>& b)
{
    if (a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count; ++i) {
        const EdPoly& p = a[i];
        const EdPoly& q = b[i];
        if (p.flags != q.flags || p.brushLinkGroup != q.brushLinkGroup || p.brushLinkPoly != q.brushLinkPoly ||
            p.material != q.material || p.verts.count != q.verts.count ||
            std::memcmp(&p.plane, &q.plane, sizeof(p.plane)) != 0)
            return false;
        for (int32_t k = 0; k < p.verts.count; ++k)
            if (std::memcmp(&p.verts[k].pos, &q.verts[k].pos, sizeof(Vec3)) != 0 ||
                std::memcmp(&p.verts[k].uv, &q.verts[k].uv, sizeof(p.verts[k].uv)) != 0)
                return false;
    }
    return true;
}

}  // namespace CsgTest
