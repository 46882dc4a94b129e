#pragma once
// Generated box scenes for the editor benchmarks: rooms on a grid
// (subtractive boxes) joined by corridors, with solid pillars and platforms,
// added to a map as CSG brushes.
#include <cmath>
#include <vector>

#include "engine/editor/EdMap.h"
#include "engine/objects/Brush.h"

struct BenchBox {
    bool subtract;
    float lo[3];
    float hi[3];
};

// Five brushes per room: the room, two corridors towards its neighbours, a
// pillar and a platform; rooms on a square grid of pitch 32. The pillar stays
// clear of the platform: boxes meeting along an edge only would leave a mesh
// boolean a non-manifold solid.
inline std::vector<BenchBox> BoxScene(int32_t brushes)
{
    std::vector<BenchBox> boxes;
    uint32_t state = 12345u;
    auto next = [&state](int32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(n));
    };
    const int32_t rooms = (brushes + 4) / 5;
    const int32_t side = int32_t(std::ceil(std::sqrt(double(rooms))));
    for (int32_t r = 0; r < rooms && int32_t(boxes.size()) < brushes; ++r) {
        const float x = float((r % side) * 32 - 2000), y = float((r / side) * 32 - 2000);
        const float w = float(16 + next(10)), d = float(16 + next(10)), h = float(8 + next(8));
        const BenchBox room{true, {x, y, 0}, {x + w, y + d, h}};
        const BenchBox east{true, {x + w - 1, y + 4, 0}, {x + 33, y + 8, 4}};
        const BenchBox north{true, {x + 4, y + d - 1, 0}, {x + 8, y + 33, 4}};
        const float px = x + 2 + float(next(int32_t(w) - 4)), py = y + 7 + float(next(int32_t(d) - 10));
        const BenchBox pillar{false, {px, py, 0}, {px + 1, py + 1, h}};
        const BenchBox platform{false, {x + 10, y + 1, 0}, {x + 14, y + 5, 2}};
        for (const BenchBox& b : {room, east, north, pillar, platform})
            if (int32_t(boxes.size()) < brushes)
                boxes.push_back(b);
    }
    return boxes;
}

// The box as a new CSG brush of the map (unclipped; BuildCsgWorld carves),
// its faces carrying polyFlags.
inline void AddBoxBrush(EdMap& map, const BenchBox& box, uint32_t polyFlags = 0)
{
    map.groups[0]->polys.Clear();
    const Geom::Vec3 minv(box.lo[0], box.lo[1], box.lo[2]), maxv(box.hi[0], box.hi[1], box.hi[2]);
    const Geom::Vec3 centre = (minv + maxv) * 0.5f;
    map.AddBoxFaces(*map.groups[0], maxv - centre, centre, String(), polyFlags);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    map.AddCsgBrush(box.subtract ? Engine::Brush::CSG_SUBTRACT : Engine::Brush::CSG_ADD, set);
    map.groups[0]->polys.Clear();
}
