#pragma once
// Shared pieces of the CSG tests: boxes appended as polygon groups, box trees
// over a group's polygons, and exact comparison of groups.
#include <vector>

#include <cmath>
#include <cstring>

#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Brush.h"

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
inline bool SamePolys(const Array<EdPoly>& a, const Array<EdPoly>& b, uint64_t ignoredFlags = 0)
{
    if (a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count; ++i) {
        const EdPoly& p = a[i];
        const EdPoly& q = b[i];
        if ((p.flags & ~ignoredFlags) != (q.flags & ~ignoredFlags) || p.brushLinkGroup != q.brushLinkGroup || p.brushLinkPoly != q.brushLinkPoly ||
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

namespace CsgTest {

// A CSG brush made as the import makes one: the box's faces (reversed with
// insideOut) added to group 0, AddCsgBrush over them, group 0 emptied again.
// Returns the brush group.
inline int32_t AddCsgBox(EdMap& map, int32_t csgType, const Vec3& minv, const Vec3& maxv, bool insideOut = false)
{
    map.groups[0]->polys.Clear();
    AddBox(map, 0, minv, maxv);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i) {
        if (insideOut)
            map.groups[0]->polys[i].Flip();
        set.Add(EdPolyRef{0, i});
    }
    const bool made = map.AddCsgBrush(csgType, set);
    map.groups[0]->polys.Clear();
    return made ? map.groups.count - 1 : -1;
}

// Area and enclosed volume of the visible world (group 1 from polygon 6 on).
// The world's faces point out of the solid, into the carved space, so the
// carved volume is minus the divergence sum.
struct WorldMeasure {
    double area = 0.0;
    double carved = 0.0;
    int32_t visible = 0;
};

inline double TriangleArea(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& n)
{
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    n = Vec3(float(cx), float(cy), float(cz));
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// Polygons of the group from index first on (with vertices) whose link group
// is linkGroup, or all when linkGroup is -1.
inline WorldMeasure Measure(const EdMap& map, int32_t g = 1, int32_t first = 6, int32_t linkGroup = -1)
{
    WorldMeasure m;
    const Array<EdPoly>& polys = map.groups[g]->polys;
    for (int32_t i = first; i < polys.count; ++i) {
        const EdPoly& p = polys[i];
        if (p.verts.count < 3 || (linkGroup >= 0 && p.brushLinkGroup != linkGroup))
            continue;
        ++m.visible;
        for (int32_t k = 2; k < p.verts.count; ++k) {
            const Vec3& a = p.verts[0].pos;
            const Vec3& b = p.verts[k - 1].pos;
            const Vec3& c = p.verts[k].pos;
            // Newell order runs counter to the facing: the volume term takes
            // the cross product of the reversed triangle.
            const double ax = a.x, ay = a.y, az = a.z;
            const double bx = c.x, by = c.y, bz = c.z;
            const double cx = b.x, cy = b.y, cz = b.z;
            m.carved -= (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
            Vec3 n;
            m.area += TriangleArea(a, b, c, n);
        }
    }
    return m;
}

}  // namespace CsgTest
