// Arbitrary bytes (NavMeshFuzzInput.h: hull settings, an area box, triangles)
// through a navigation mesh's voxel, region and contour stages, with and
// without the optimise passes. Any hull value may be NaN, infinite or huge:
// cellSize gives the tiles, minRegionSurface the removal, agentHeight the
// corner surfaces, simplifyThreshold the simplification. After the regions
// every live span is walkable and labelled; after the outlines every span's
// region is in the list, each region lies in one tile with the area its
// outline took, and each outline is empty or has 3 points or more on cell
// corners of that tile, flagged only as junctions. Nothing may be left
// allocated.
// fuzz-libraries: engine_compiler engine_editor geom
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/editor/NavMeshBuilder.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NavMeshFuzzInput.h"

namespace {

void CheckNavMacroRegions(const NavMeshBuilder& b)
{
    for (const NavSpan& s : b.spans)
        if (s.flags != SPAN_WALKABLE || s.region < 0)
            __builtin_trap();
}

// Per region: the tile of its first span, then each later span must agree.
void CheckNavRegionTiles(const NavMeshBuilder& b)
{
    Array<int32_t> tileOf, areaOf;
    tileOf.Resize(b.regions.count, -1);
    areaOf.Resize(b.regions.count, -1);
    const int32_t tilesX = (b.width - 1) / b.tileSize + 1;
    for (const NavSpan& s : b.spans) {
        if ((s.flags & SPAN_FREE) != 0)
            continue;
        if (s.region < 0 || s.region >= b.regions.count)
            __builtin_trap();
        const int32_t tile = (s.cell / b.width) / b.tileSize * tilesX + (s.cell % b.width) / b.tileSize;
        if (tileOf[s.region] >= 0 && (tileOf[s.region] != tile || areaOf[s.region] != s.area))
            __builtin_trap();
        tileOf[s.region] = tile;
        areaOf[s.region] = s.area;
    }
    for (int32_t r = 0; r < b.regions.count; ++r) {
        const Array<NavOutlinePoint>& outline = b.regions[r].outline;
        if (outline.count == 0)
            continue;
        if (outline.count < 3 || tileOf[r] < 0 || b.regions[r].area != areaOf[r])
            __builtin_trap();
        const int32_t x0 = tileOf[r] % tilesX * b.tileSize, y0 = tileOf[r] / tilesX * b.tileSize;
        for (const NavOutlinePoint& p : outline) {
            if ((p.flags & ~OUTLINE_JUNCTION) != 0)
                __builtin_trap();
            bool onCorner = false;
            for (int32_t y = y0; y <= y0 + b.tileSize && y <= b.height && !onCorner; ++y)
                for (int32_t x = x0; x <= x0 + b.tileSize && x <= b.width && !onCorner; ++x)
                    onCorner = b.CellToWorld(x, y).x == p.position.x && b.CellToWorld(x, y).y == p.position.y;
            if (!onCorner)
                __builtin_trap();
        }
    }
}

void RunNavOutlineStages(const uint8_t* data, size_t size, bool optimise)
{
    NavMeshBuilder b;
    const Engine::MapInfo::NavAgentHull hull = ReadNavFuzzInput(data, size, b);
    if (b.BuildVoxelStage(hull, optimise)) {
        b.BuildRegionStage();
        CheckNavMacroRegions(b);
        b.BuildContourStage();
        if (b.regions.count != b.regionCounter || b.tileSize < 1)
            __builtin_trap();
        if (b.width > 0 && b.height > 0)
            CheckNavRegionTiles(b);
    }
    b.ReleaseWorkingStorage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzTrapOnLeak([&] {
        RunNavOutlineStages(data, size, true);
        RunNavOutlineStages(data, size, false);
    });
    return 0;
}
