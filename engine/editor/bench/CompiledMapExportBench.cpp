// EdMap::ExportCompiledMap of a generated map: a grid of 6 x 6 rooms with a
// pillar brush in each, its BSP with zones and visibility built at set-up,
// two page lists of four 256 x 256 pages, 24 dynamic lights of 8 entries
// each and two navigation hulls of 4,000 triangles. The iteration time is the
// whole export into memory (deflated); the counters split one more export of
// each iteration by stage: the vertex normals smoothed, groups (BuildMapGroup
// of every group, the BSP tables within), pages, cells, nav meshes and the
// deflating save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "engine/editor/export/CompiledMapExport.h"
#include "engine/editor/tests/MapExportTestSupport.h"
#include "engine/objects/MapInfo.h"

namespace {

// Generates one map and measures its export twice per iteration: first as a single call, whose
// duration is the reported time, then stage by stage on a fresh MapFile for the counters.
// ExportScene builds the map once, adding brushes before the BSP is built and then lightmaps and
// navigation meshes, and later calls return the same object. The stage timers run on that same
// map, so their work lengthens the run but not the reported iteration time.
constexpr int32_t kExportBenchRooms = 6;
constexpr int32_t kExportBenchPages = 4;
constexpr int32_t kExportBenchPageSide = 256;
constexpr int32_t kExportBenchLights = 24;
constexpr int32_t kExportBenchEntries = 8;
constexpr int32_t kExportBenchNavTriangles = 4000;

using ExportBenchClock = std::chrono::steady_clock;

// Puts a 1 x 1 pillar of full room height in the middle of each room, each in a group of its own.
// Rooms repeat every room + wall units after a first wall, so a centre lies at wall + pitch *
// column + room / 2, and the same by row. AddBoxFaces takes half extents, hence the 0.5 and half
// the height.
void AddPillars(EdMap& map, const BspRoomGrid::Spec& spec)
{
    const float pitch = spec.room + spec.wall;
    for (int32_t row = 0; row < spec.rows; ++row)
        for (int32_t column = 0; column < spec.columns; ++column) {
            EdBrush& group = *map.groups[map.AddGroup()];
            const Geom::Vec3 centre(spec.wall + pitch * float(column) + spec.room * 0.5f,
                                    spec.wall + pitch * float(row) + spec.room * 0.5f, spec.height * 0.5f);
            map.AddBoxFaces(group, Geom::Vec3(0.5f, 0.5f, spec.height * 0.5f), centre, String(), 0);
            group.ComputeBounds();
        }
}

// Fills two lists of pages with hashed pixels and adds one layout per light, each holding a single
// list of placements. Everything derives from loop indices, so runs export the same data.
void AddLightmaps(EdMap& map)
{
    map.lightmapPageListCount = 2;
    for (int32_t list = 0; list < 2; ++list)
        for (int32_t page = 0; page < kExportBenchPages; ++page) {
            Bitmap bitmap(kExportBenchPageSide, kExportBenchPageSide);
            // The multiplication binds before the shift and the shift before the or: the hash
            // moves down to the low 24 bits and the top byte stays 0xFF. Neighbouring pixels
            // differ, which leaves the deflating save little repetition to use.
            for (int32_t y = 0; y < kExportBenchPageSide; ++y)
                for (int32_t x = 0; x < kExportBenchPageSide; ++x)
                    bitmap.Row(y)[x] = 0xFF000000u | uint32_t(x * 7 + y * 3 + list) * 2654435761u >> 8;
            map.lightmapPages[list].Add(bitmap);
        }
    for (int32_t light = 0; light < kExportBenchLights; ++light) {
        LightmapCells& cells = map.lightmapLayouts[map.lightmapLayouts.Add(LightmapCells())];
        Array<LightmapPlacement>& list = cells[cells.Add(Array<LightmapPlacement>())];
        for (int32_t e = 0; e < kExportBenchEntries; ++e) {
            LightmapPlacement& entry = list[list.Add(LightmapPlacement())];
            // Page and rectangle come from different bits of one hash. Entry 1 of light 0 has the
            // seed 2654435761, giving page 1 and Rect(69, 23, 13, 26). Positions end at 219 and
            // sides at 35, so a rectangle reaches 254 at most and stays within the 256 page. The
            // shifts come before the casts to keep the values non-negative.
            const uint32_t seed = uint32_t(light * kExportBenchEntries + e) * 2654435761u;
            entry.page = int32_t(seed % kExportBenchPages);
            entry.rect = Rect(int32_t(seed >> 8) % 220, int32_t(seed >> 16) % 220, 12 + int32_t(seed % 24),
                              12 + int32_t(seed >> 24) % 24);
            entry.imageCount = 2;
            for (Bitmap& image : entry.bitmaps)
                image.Resize(entry.rect.w, entry.rect.h);
        }
    }
}

// Makes each hull a flat grid of 100 x 20 cells with two triangles per cell: 4000 / 2 / 20 = 100
// columns, 101 * 21 = 2121 vertices. The triangle count has to stay a multiple of 40, or the
// division drops cells that the triangle loop still walks into.
void AddNavHulls(EdMap& map)
{
    for (int32_t h = 0; h < 2; ++h) {
        NavMeshBuilder& mesh = map.navMeshes[h];
        const int32_t columns = kExportBenchNavTriangles / 2 / 20;
        for (int32_t y = 0; y <= 20; ++y)
            for (int32_t x = 0; x <= columns; ++x)
                mesh.vertices.Add(Geom::Vec3(float(x), float(y), 0.0f));
        for (int32_t t = 0; t < kExportBenchNavTriangles; ++t) {
            // Vertices were added row by row, columns + 1 to a row. Triangle 203 is the odd half
            // of cell 101, so x = 1, y = 1, v = 102 and its corners are 103, 204 and 203.
            const int32_t cell = t / 2, x = cell % columns, y = cell / columns;
            const int32_t v = y * (columns + 1) + x;
            // A new region opens every 64 triangles, 63 in all, with areas cycling from -1 to 3.
            // It is added before the triangle, so regions.count - 1 is a valid index from the
            // first triangle on.
            if (t % 64 == 0)
                mesh.regions[mesh.regions.Add(NavRegion())].area = (t / 64) % 5 - 1;
            mesh.triangles.Add(t % 2 ? NavTriangle{v + 1, v + columns + 2, v + columns + 1, -1, -1, -1, 0,
                                                   mesh.regions.count - 1}
                                     : NavTriangle{v, v + 1, v + columns + 1, -1, -1, -1, 0, mesh.regions.count - 1});
        }
    }
    // The count must match the number of meshes filled above. The cast is unchecked and relies on
    // the map's meta object being a MapInfo.
    static_cast<Engine::MapInfo*>(map.FindMetaObject())->numNavHulls = 2;
}

struct ExportBenchScene {
    EditorBenchMap edited;
};

// Builds the scene on the first call and returns it afterwards. The object is held by a plain
// pointer and not deleted, so no destructor runs for it at exit. Rooms and pillars must be in
// place before BuildBsp for the tree to include them.
ExportBenchScene& ExportScene()
{
    static ExportBenchScene* scene = [] {
        StartEditorBenchModules();
        auto* made = new ExportBenchScene();
        EdMap& map = made->edited.map;
        BspRoomGrid::Spec spec;
        spec.columns = kExportBenchRooms;
        spec.rows = kExportBenchRooms;
        spec.zonePortalEvery = 3;
        AddRoomGrid(map, spec);
        AddPillars(map, spec);
        map.BuildBsp(1, 0, 0);
        JobSystem::Global()->Start(1);
        AddLightmaps(map);
        AddNavHulls(map);
        return made;
    }();
    return *scene;
}

double ExportSecondsSince(ExportBenchClock::time_point start)
{
    return std::chrono::duration<double>(ExportBenchClock::now() - start).count();
}

void BM_ExportCompiledMap(benchmark::State& state)
{
    EdMap& map = ExportScene().edited.map;
    double stages[6] = {};
    int64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream whole;
        ExportBenchClock::time_point start = ExportBenchClock::now();
        benchmark::DoNotOptimize(map.ExportCompiledMap(whole, 0));
        // Only this time is reported, because the benchmark is registered with UseManualTime; the
        // staged export below stays out of it.
        state.SetIterationTime(ExportSecondsSince(start));
        bytes = whole.GetSize();

        auto file = std::make_unique<MapFile>();
        start = ExportBenchClock::now();
        // Normals run first although they use the last slot: stage indices follow the names array,
        // not the order of execution.
        map.RebuildVertexNormals();
        stages[5] += ExportSecondsSince(start);
        start = ExportBenchClock::now();
        Ref<EdBrush> world = CompiledMapExport::MakeWorldGroup(*map.groups[0], *map.groups[1]);
        // Group 0 is exported through the world brush made from groups 0 and 1; the other groups
        // pass null. Making that brush counts towards the groups stage.
        for (int32_t j = 0; j < map.groups.count; ++j)
            map.BuildMapGroup(j, *file, j == 0 ? world.Get() : nullptr);
        stages[0] += ExportSecondsSince(start);
        start = ExportBenchClock::now();
        CompiledMapExport::ExportLightmapPages(map, *file);
        stages[1] += ExportSecondsSince(start);
        start = ExportBenchClock::now();
        map.ExportDynamicLightCells(*file);
        stages[2] += ExportSecondsSince(start);
        start = ExportBenchClock::now();
        map.ExportNavMeshes(*file);
        stages[3] += ExportSecondsSince(start);
        // This call falls between two timers, so its cost shows in none of the stage counters.
        file->FinishVertexBuffer();
        MemoryStream saved;
        start = ExportBenchClock::now();
        benchmark::DoNotOptimize(file->Save(saved, true));
        stages[4] += ExportSecondsSince(start);
    }
    const char* names[6] = {"groups_ms", "pages_ms", "cells_ms", "nav_ms", "save_ms", "normals_ms"};
    // Sums in seconds become average milliseconds per iteration, while bytes is the size from the
    // last whole export.
    for (int32_t s = 0; s < 6; ++s)
        state.counters[names[s]] = stages[s] * 1e3 / double(state.iterations());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExportCompiledMap)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
