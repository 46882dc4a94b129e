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

namespace CsgTest {

// A convex prism of sides faces around a vertical axis through centre,
// rotated by angle (radians), each face wound to face outward.
inline void AddPrism(EdMap& map, int32_t g, const Vec3& centre, float radius, float height, int32_t sides,
                     float angle)
{
    std::vector<Vec3> ring;
    for (int32_t k = 0; k < sides; ++k) {
        const float a = angle + 6.2831853f * float(k) / float(sides);
        ring.push_back(Vec3(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z));
    }
    std::vector<std::vector<Vec3>> faces;
    std::vector<Vec3> bottom = ring, top;
    for (const Vec3& p : ring)
        top.push_back(Vec3(p.x, p.y, p.z + height));
    faces.push_back(bottom);
    faces.push_back(top);
    for (int32_t k = 0; k < sides; ++k) {
        const Vec3& a = ring[size_t(k)];
        const Vec3& b = ring[size_t((k + 1) % sides)];
        faces.push_back({a, b, Vec3(b.x, b.y, b.z + height), Vec3(a.x, a.y, a.z + height)});
    }
    const Vec3 middle(centre.x, centre.y, centre.z + height * 0.5f);
    for (const std::vector<Vec3>& face : faces) {
        EdPoly poly;
        ASSERT_TRUE(poly.Build(std::span<const Vec3>(face.data(), face.size()), 1.0f / 1152.0f));
        Vec3 mean(0, 0, 0);
        for (const Vec3& p : face)
            mean = mean + p;
        mean = mean * (1.0f / float(face.size()));
        if (Geom::Dot(poly.plane.n, mean - middle) < 0.0f)
            poly.Flip();
        poly.UpdateBounds();
        map.groups[g]->polys.Add(poly);
    }
    map.groups[g]->ComputeBounds();
}

inline void AddCsgPrism(EdMap& map, int32_t csgType, const Vec3& centre, float radius, float height, int32_t sides,
                        float angle)
{
    map.groups[0]->polys.Clear();
    AddPrism(map, 0, centre, radius, height, sides, angle);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    map.AddCsgBrush(csgType, set);
    map.groups[0]->polys.Clear();
}

// A seeded scene of rooms joined by corridors, with pillars, rotated prisms
// (solid and carved), semi-solid and non-solid brushes. Roughly 12 brushes
// per room.
inline void AddGeneratedScene(EdMap& map, uint32_t seed, int32_t rooms)
{
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state](int32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(n));
    };
    using Engine::Brush;
    for (int32_t r = 0; r < rooms; ++r) {
        const float x = float((r % 8) * 40), y = float((r / 8) * 40);
        const float w = float(16 + next(12)), d = float(16 + next(12)), h = float(8 + next(8));
        AddCsgBox(map, Brush::CSG_SUBTRACT, {x, y, 0}, {x + w, y + d, h});
        // Corridors to the next room in x and in y.
        AddCsgBox(map, Brush::CSG_SUBTRACT, {x + w - 1, y + 4, 0}, {x + 41, y + 8, 4});
        AddCsgBox(map, Brush::CSG_SUBTRACT, {x + 4, y + d - 1, 0}, {x + 8, y + 41, 4});
        for (int32_t p = 0; p < 3; ++p) {
            const float px = x + 2 + float(next(int32_t(w) - 4)), py = y + 2 + float(next(int32_t(d) - 4));
            AddCsgBox(map, Brush::CSG_ADD, {px, py, 0}, {px + 1, py + 1, h});
        }
        AddCsgPrism(map, Brush::CSG_ADD, {x + w * 0.5f, y + d * 0.5f, 0}, 1.5f + float(next(3)), 3.0f,
                    5 + next(4), 0.1f * float(next(60)));
        AddCsgPrism(map, Brush::CSG_SUBTRACT, {x + 3, y + 3, h - 0.5f}, 2.0f, 3.0f, 6, 0.05f * float(next(60)));
        AddCsgBox(map, Brush::CSG_ADD_SEMISOLID, {x + 5, y + 9, 0}, {x + 9, y + 12, 2});
        AddCsgBox(map, Brush::CSG_ADD_SEMISOLID, {x + 7, y + 10, 1}, {x + 11, y + 13, 3});
        AddCsgBox(map, Brush::CSG_ADD_NONSOLID, {x + 10, y + 2, 1}, {x + 12, y + 4, 3});
        AddCsgPrism(map, Brush::CSG_ADD_NONSOLID, {x + w - 4, y + d - 4, 0}, 1.0f, 2.0f, 8, 0.3f);
        AddCsgBox(map, Brush::CSG_SUBTRACT, {x + 9, y + 1, 2}, {x + 13, y + 3, 5});
    }
}

}  // namespace CsgTest
