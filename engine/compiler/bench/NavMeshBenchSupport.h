#pragma once
// What the navigation-mesh benchmarks share: the three generated soups, and
// Recast beside them: its allocations counted for the peak, a soup as its
// indexed mesh and its heightfield stage with the default hull's sizes in
// cells (cell 0.25, height 0.125, slope 45, walkable height 16, climb 3,
// radius 2).
//
// Recast's up axis is y: corners go to it as (x, z, y). The corner order stays;
// the reflection keeps walkable triangles walkable there.
#include <cstdint>

#include "engine/compiler/tests/NavMeshScene.h"

#if ENGINE_HAVE_RECAST
#include <Recast.h>
#include <RecastAlloc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#endif

namespace NavBench {

// Soups of 4 x 3, 12 x 10 and 40 x 30 blocks (about 2,000, 20,000 and
// 200,000 triangles).
inline const NavTest::NavScene& SoupOfSize(int64_t size)
{
    static const NavTest::NavScene soups[3] = {NavTest::NavScene(4, 3), NavTest::NavScene(12, 10),
                                               NavTest::NavScene(40, 30)};
    return soups[size];
}

inline double Megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

#if ENGINE_HAVE_RECAST

// Recast's allocations, each with its size in front, for the peak.
struct RecastMemory {
    static inline size_t live = 0;
    static inline size_t peak = 0;
};

inline void* RecastCountedAlloc(size_t size, rcAllocHint)
{
    size_t* block = static_cast<size_t*>(std::malloc(size + 16));
    if (!block)
        return nullptr;
    block[0] = size;
    RecastMemory::live += size;
    RecastMemory::peak = std::max(RecastMemory::peak, RecastMemory::live);
    return reinterpret_cast<char*>(block) + 16;
}

inline void RecastCountedFree(void* p)
{
    if (!p)
        return;
    size_t* block = reinterpret_cast<size_t*>(static_cast<char*>(p) - 16);
    RecastMemory::live -= block[0];
    std::free(block);
}

// Recast's allocator counts from here until the object ends.
struct RecastCounting {
    RecastCounting()
    {
        rcAllocSetCustom(RecastCountedAlloc, RecastCountedFree);
        RecastMemory::live = RecastMemory::peak = 0;
    }
    ~RecastCounting() { rcAllocSetCustom(nullptr, nullptr); }
};

// The soup as Recast's indexed mesh, y up.
struct RecastMesh {
    std::vector<float> verts;
    std::vector<int> tris;

    explicit RecastMesh(const NavTest::NavScene& soup)
    {
        for (const NavInputTriangle& t : soup.triangles) {
            for (const Geom::Vec3* p : {&t.cornerA, &t.cornerB, &t.cornerC}) {
                tris.push_back(int(verts.size() / 3));
                verts.insert(verts.end(), {p->x, p->z, p->y});
            }
        }
    }
};

// The heightfield stage's results, freed with the object.
struct RecastField {
    static constexpr float kCellSize = 0.25f, kCellHeight = 0.125f;
    static constexpr int kWalkableHeight = 16, kWalkableClimb = 3, kWalkableRadius = 2;

    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* compact = nullptr;
    std::vector<unsigned char> areas;

    RecastField() = default;
    RecastField(const RecastField&) = delete;
    RecastField& operator=(const RecastField&) = delete;
    ~RecastField()
    {
        rcFreeCompactHeightfield(compact);
        rcFreeHeightField(solid);
    }

    // rcCreateHeightfield, rcMarkWalkableTriangles, rcRasterizeTriangles, the
    // three span filters, rcBuildCompactHeightfield and rcErodeWalkableArea.
    void Build(const RecastMesh& mesh, rcContext& context)
    {
        const int nv = int(mesh.verts.size() / 3), nt = int(mesh.tris.size() / 3);
        float bmin[3], bmax[3];
        int width = 0, height = 0;
        rcCalcBounds(mesh.verts.data(), nv, bmin, bmax);
        rcCalcGridSize(bmin, bmax, kCellSize, &width, &height);
        solid = rcAllocHeightfield();
        rcCreateHeightfield(&context, *solid, width, height, bmin, bmax, kCellSize, kCellHeight);
        areas.assign(size_t(nt), 0);
        rcMarkWalkableTriangles(&context, 45.0f, mesh.verts.data(), nv, mesh.tris.data(), nt, areas.data());
        rcRasterizeTriangles(&context, mesh.verts.data(), nv, mesh.tris.data(), areas.data(), nt, *solid,
                             kWalkableClimb);
        rcFilterLowHangingWalkableObstacles(&context, kWalkableClimb, *solid);
        rcFilterLedgeSpans(&context, kWalkableHeight, kWalkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&context, kWalkableHeight, *solid);
        compact = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&context, kWalkableHeight, kWalkableClimb, *solid, *compact);
        rcErodeWalkableArea(&context, kWalkableRadius, *compact);
    }
};

#endif

}  // namespace NavBench
