// Decals on the generated grid of 36 rooms, its world triangles cut in four
// as often as brings them nearest 20,000: placement through the world's kd-tree beside
// the same placement over a tree of one leaf (every world triangle a
// candidate, no spatial index), and the frame's collection over 20,000
// permanent and 4,096 ring decals at 1, 2 and 4 workers, the list checked
// equal to the single worker's (a serial loop: one batch runs inline). Each
// placement prints placements per second; each collection its time per
// frame and the decals listed. Goals: placement at least 10 times faster
// than the brute force; collection at 4 workers at least twice as fast as
// at 1, with the same list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/system/CVarTable.h"
#include "core/threads/JobSystem.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"

namespace DecalBench {

constexpr int32_t kTargetTriangles = 20000;
constexpr int32_t kPlacements = 256;
constexpr int32_t kPermanentDecals = 20000;
constexpr int32_t kRingDecals = 4096;
constexpr int32_t kTreeLeafElements = 8;
// Far more than the triangle count the grid is cut to, so a build with this leaf size has no
// reason to split.
constexpr int32_t kOneLeaf = 1 << 30;
const char kMaterial[] = "decal";

// The direction runs into the surface, against the triangle's normal; the angle is in degrees,
// from 0 up to 360.
struct Placement {
    Geom::Vec3 position, direction;
    float angle;
};

// Shared by all the benchmarks of the process. The placements are filled only once the map has
// loaded, so an empty list is how callers recognise a failed set-up.
struct Scene {
    Runtime* runtime = nullptr;
    std::vector<Placement> placements;
    RenderView view;
    int32_t worldTriangles = 0;
};

// Two steps: the packed vertex gives a position index, and that gives the point. It returns a
// copy, which stays valid when AddCorner later grows the positions.
Geom::Vec3 CornerOf(const MapFile& map, int32_t packed) { return map.positions[map.packedVertices[packed].position]; }

int32_t AddCorner(MapFile& map, int32_t like, const Geom::Vec3& position)
{
    // A copy, not a reference, because the Add below may move the array. Everything but the
    // position stays that of the corner it is modelled on; nothing is interpolated.
    MapPackedVertex vertex = map.packedVertices[like];
    vertex.position = map.positions.Add(position);
    return map.packedVertices.Add(vertex);
}

// Every world triangle cut in four at its edges' midpoints, levels times.
void Subdivide(MapFile& map, int32_t levels)
{
    // The pieces gather in a new array because each poly's old range must still be readable in
    // map.triangles until its turn comes. The final assignment drops the old triangles, so group 0
    // has to own every poly, starting from poly 0.
    Array<MapTriangle> triangles;
    for (int32_t p = 0; p < map.groups[0].polyCount; ++p) {
        MapPoly& poly = map.polys[p];
        std::vector<MapTriangle> pieces(map.triangles.items + poly.firstTriangle,
                                        map.triangles.items + poly.firstTriangle + poly.numTriangles);
        for (int32_t level = 0; level < levels; ++level) {
            std::vector<MapTriangle> finer;
            for (const MapTriangle& t : pieces) {
                // middle[e] lies on the edge from corner e to corner e + 1, so middle[2] lies
                // between corners 2 and 0. The four pieces below rely on this to keep the winding
                // of the triangle they replace.
                int32_t middle[3];
                for (int32_t e = 0; e < 3; ++e)
                    middle[e] = AddCorner(map, t.vertices[e],
                                          (CornerOf(map, t.vertices[e]) + CornerOf(map, t.vertices[(e + 1) % 3])) * 0.5f);
                finer.push_back(MapTriangle{{t.vertices[0], middle[0], middle[2]}, p, t.normal});
                finer.push_back(MapTriangle{{middle[0], t.vertices[1], middle[1]}, p, t.normal});
                finer.push_back(MapTriangle{{middle[2], middle[1], t.vertices[2]}, p, t.normal});
                finer.push_back(MapTriangle{{middle[0], middle[1], middle[2]}, p, t.normal});
            }
            pieces.swap(finer);
        }
        poly.firstTriangle = triangles.count;
        // The count is 16 bits wide and grows fourfold per level: a poly of 2 triangles cut 3
        // times holds 128.
        poly.numTriangles = uint16_t(pieces.size());
        for (const MapTriangle& t : pieces)
            triangles.Add(t);
    }
    map.triangles = triangles;
}

// The tree's elements are indices into map.triangles, so it must be built again whenever the
// triangles are renumbered, as Subdivide does.
void BuildWorldTree(MapFile& map, int32_t leafElements)
{
    KdTree3<int32_t>& tree = map.groups[0].renderTree;
    tree.Clear();
    for (int32_t t = 0; t < map.triangles.count; ++t) {
        Geom::Box3 box;
        for (const int32_t vertex : map.triangles[t].vertices)
            box.AddPoint(CornerOf(map, vertex));
        tree.AddElement(box, t);
    }
    tree.Build(leafElements, false);
    tree.SetQueryContextCount(JobSystem::Global()->GetThreadCount());
}

Scene& GetScene()
{
    // Built on the first call and kept for the process. Each step of the load runs only if the one
    // before succeeded, and a failure returns the scene without placements.
    static Scene scene = [] {
        Scene made;
        HostModules::Start(4);
        made.runtime = Runtime::Create();
        made.runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        const std::string path = (std::filesystem::temp_directory_path() / "decal_bench_grid.cmap").string();
        FixtureMapBuilder builder;
        if (!FixtureMaps::DescribeGrid(builder, 36) || !builder.Build() || !builder.Save(String(path.c_str())) ||
            !made.runtime->LoadMap(String(path.c_str()), false) || !made.runtime->mapFile.mapInfo)
            return made;
        std::filesystem::remove(path);
        MapFile& map = made.runtime->mapFile;
        int32_t levels = 0;
        // Cuts on while another factor of four comes strictly nearer the target. From 1,000
        // triangles: 4,000 is nearer, 16,000 nearer still, but 64,000 is 44,000 off against 4,000,
        // so it stops at 2 levels.
        for (int32_t count = map.triangles.count; std::abs(4 * count - kTargetTriangles) < std::abs(count - kTargetTriangles);
             count *= 4)
            ++levels;
        Subdivide(map, levels);
        made.worldTriangles = map.triangles.count;
        BuildWorldTree(map, kTreeLeafElements);
        // Placements on seeded points of seeded triangles, straight at them.
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t i = 0; i < kPlacements; ++i) {
            const MapTriangle& t = map.triangles[int32_t(random() % uint32_t(map.triangles.count))];
            const Geom::Vec3 a = CornerOf(map, t.vertices[0]), b = CornerOf(map, t.vertices[1]),
                             c = CornerOf(map, t.vertices[2]);
            float s = unit(random), r = unit(random);
            // Folds points from the far half of the parallelogram back into the triangle, keeping
            // the spread even: s = 0.8, r = 0.6 becomes 0.2 and 0.4.
            if (s + r > 1.0f) {
                s = 1.0f - s;
                r = 1.0f - r;
            }
            const Geom::Vec3 normal = Cross(c - a, b - a).Normalized();
            made.placements.push_back(Placement{a + (b - a) * s + (c - a) * r, -normal, 360.0f * unit(random)});
        }
        // The view from the first room's centre along +x, on the GL device's basis.
        HostCamera camera;
        camera.eye = map.leafs[0].bounds.Center();
        // Takes engine +x to view +z, +y to view -x and +z to view +y. It stands between the view
        // matrix and the projection in the product below.
        const Geom::Mat4 glBasis(Geom::Vec4(0, 0, 1, 0), Geom::Vec4(-1, 0, 0, 0), Geom::Vec4(0, 1, 0, 0),
                                 Geom::Vec4(0, 0, 0, 1));
        RenderView& view = made.view;
        const RenderCamera render = camera.ToRenderCamera(160, 120);
        view.eye = render.eye;
        view.projection = render.projection;
        view.viewProjection = render.viewMatrix * glBasis * render.projection;
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        return made;
    }();
    return scene;
}

// Both placement benchmarks run through here and differ only in the leaf size. The tree is rebuilt
// before the timed loop, so its cost is not measured.
void RunPlacements(benchmark::State& state, int32_t leafElements)
{
    Scene& scene = GetScene();
    if (scene.placements.empty()) {
        state.SkipWithError("the grid did not load");
        return;
    }
    MapFile& map = scene.runtime->mapFile;
    BuildWorldTree(map, leafElements);
    MapRenderer& mapRenderer = scene.runtime->renderer.mapRenderer;
    // Every placement once: the pieces must not depend on the candidate search.
    map.mapInfo->permanentDecals.Clear();
    for (const Placement& p : scene.placements)
        mapRenderer.PlaceDecal(String(kMaterial), p.position, p.direction, 16.0f, p.angle, -1.0f, 0.0f);
    // Should be the same in both placement benchmarks; a difference would mean that the candidate
    // search changes the result.
    state.counters["pieces_of_all_placements"] = double(map.mapInfo->permanentDecals.count);
    int64_t pieces = 0;
    size_t next = 0;
    for (auto _ : state) {
        const Placement& p = scene.placements[next++ % scene.placements.size()];
        const int32_t before = map.mapInfo->permanentDecals.count;
        mapRenderer.PlaceDecal(String(kMaterial), p.position, p.direction, 16.0f, p.angle, -1.0f, 0.0f);
        // Counted as a difference because one placement can add several pieces. It is taken before
        // the Clear below, which only keeps the store from growing without bound.
        pieces += map.mapInfo->permanentDecals.count - before;
        if (map.mapInfo->permanentDecals.count > 100000)
            map.mapInfo->permanentDecals.Clear();
    }
    // The map is shared, so the usual tree is put back for whatever benchmark runs next.
    BuildWorldTree(map, kTreeLeafElements);
    state.SetItemsProcessed(state.iterations());
    state.counters["pieces_per_placement"] = double(pieces) / double(state.iterations());
    state.counters["world_triangles"] = double(scene.worldTriangles);
}

void BM_DecalPlace(benchmark::State& state)
{
    RunPlacements(state, kTreeLeafElements);
}
BENCHMARK(BM_DecalPlace)->Unit(benchmark::kMicrosecond);

// The reference: one leaf holding every world triangle.
void BM_DecalPlaceBruteForce(benchmark::State& state)
{
    RunPlacements(state, kOneLeaf);
}
BENCHMARK(BM_DecalPlaceBruteForce)->Unit(benchmark::kMicrosecond);

// The stores filled once: 20,000 permanent pieces and a full ring.
bool FillStores(Scene& scene)
{
    MapFile& map = scene.runtime->mapFile;
    MapRenderer& mapRenderer = scene.runtime->renderer.mapRenderer;
    Engine::MapInfo& info = *map.mapInfo;
    // Besides saving time, keeping filled stores leaves the decals at the same addresses, which
    // the checksums compared between worker counts depend on.
    if (info.permanentDecals.count == kPermanentDecals && info.decals.count == kRingDecals)
        return true;
    info.permanentDecals.Clear();
    info.decals.Clear();
    info.decals.Resize(kRingDecals);
    // Runs until there are enough pieces, not placements; the last one may overshoot, which
    // SetCount trims. Adding i to the angle turns repeats: with 256 placements, the first comes
    // back at i = 256 turned by 256 degrees.
    for (size_t i = 0; info.permanentDecals.count < kPermanentDecals; ++i) {
        const Placement& p = scene.placements[i % scene.placements.size()];
        mapRenderer.PlaceDecal(String(kMaterial), p.position, p.direction, 16.0f, p.angle + float(i), -1.0f, 0.0f);
    }
    info.permanentDecals.SetCount(kPermanentDecals);
    for (int32_t i = 0; i < kRingDecals; ++i) {
        const Placement& p = scene.placements[size_t(i) % scene.placements.size()];
        mapRenderer.PlaceDecal(String(kMaterial), p.position, p.direction, 16.0f, p.angle, 1000.0f, 1.0f);
    }
    return true;
}

// Multiplying before each addition makes the sum depend on order as well as content. It hashes
// addresses, so sums compare only within one process and while the stores stay put; overflow
// simply wraps.
uint64_t ListChecksum(const Array<Engine::MapInfo::Decal*>& list)
{
    uint64_t sum = 0;
    for (const Engine::MapInfo::Decal* decal : list)
        sum = sum * 1000003u + uint64_t(uintptr_t(decal));
    return sum;
}

void BM_DecalCollect(benchmark::State& state)
{
    Scene& scene = GetScene();
    if (scene.placements.empty() || !FillStores(scene)) {
        state.SkipWithError("the grid did not load");
        return;
    }
    MapRenderer& mapRenderer = scene.runtime->renderer.mapRenderer;
    // The same value is passed to PrepareDecals below, so every poly carries the stamp it is
    // called with.
    mapRenderer.polyStamps.Fill(1);
    // Static so that it outlives the single worker's run, which has to come first for the later
    // runs to have a reference.
    static uint64_t serialChecksum = 0;
    JobSystem::Global()->Start(int32_t(state.range(0)));
    for (auto _ : state)
        mapRenderer.PrepareDecals(1, scene.view);
    // Checks the list left by the last iteration, outside the timed loop.
    const uint64_t checksum = ListChecksum(mapRenderer.decalDrawList);
    if (state.range(0) == 1)
        serialChecksum = checksum;
    else if (checksum != serialChecksum)
        state.SkipWithError("the list differs from the single worker's");
    state.counters["decals_listed"] = double(mapRenderer.decalDrawList.count);
    JobSystem::Global()->Start(4);
}
// The argument order puts the reference run first. Real time is used because the main thread's CPU
// time would miss the work done on other threads.
BENCHMARK(BM_DecalCollect)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace DecalBench
