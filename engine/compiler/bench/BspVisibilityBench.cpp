// The portal and visibility stages on grids of 8 x 8, 16 x 16 and 32 x 32
// rooms (doorways moved along their walls; zone portals in every tunnel
// across each eighth column line, so in strips of 8 columns): the full build (portals, leaf volumes, visportals, zones), the
// portal flow and the exact visibility with 1, 2 and all job workers, the
// sampled visibility on the smallest grid only (it tests segments from each
// visportal to every leaf of its flow that it does not see: 78 s on the
// 8 x 8 grid emulated with all workers, and the count grows with the square
// of the rooms); PackPvsRuns of every pvs of the largest grid against zlib's
// compress2 at level 1 on the same bytes; the visible-polygon query from a
// room of the largest grid against a plain loop over every polygon's box.
// BM_BspVisibilityGoals, registered last, sets the runs above against their
// goals: flow and visibility at all workers >= 0.6 x the worker count faster
// than at one, packing >= 5 x faster than zlib, the query >= 10 x faster
// than the loop; and the log-log slope of the full build over the grids.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/PvsRuns.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspViewFrustum.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/Frustum.h"

namespace {

using Geom::Vec3;

constexpr int32_t kBspBenchSides[] = {8, 16, 32};
constexpr int32_t kBspBenchLargest = 32;

void StartBspBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

BspRoomGrid::Spec BspBenchSpec(int32_t side)
{
    BspRoomGrid::Spec spec;
    spec.columns = spec.rows = side;
    spec.doorSeed = 7;
    spec.zoneWallEvery = 8;
    spec.zonePortalDamping = 2;
    return spec;
}

// A grid with its tree built, its polygons assigned and its flow, kept for
// the whole run.
struct BspBenchMap {
    BspRoomGrid::Grid grid;
    std::vector<EdPoly> polys;
    std::vector<Geom::Box3> polyBounds;
    BspTree tree;
};

BspBenchMap& BenchMap(int32_t side)
{
    static std::map<int32_t, std::unique_ptr<BspBenchMap>> maps;
    std::unique_ptr<BspBenchMap>& map = maps[side];
    if (map)
        return *map;
    StartBspBenchCore();
    map = std::make_unique<BspBenchMap>();
    map->grid = BspRoomGrid::Make(BspBenchSpec(side));
    BspBuildParams params;
    params.flags = BSP_FULL_BUILD;
    map->tree.SetParams(params);
    map->tree.Build({map->grid.polys.data(), map->grid.polys.size()}, {});
    std::vector<int32_t> indexMap;
    for (const Geom::Polygon3& p : map->grid.polys) {
        EdPoly& poly = map->polys.emplace_back();
        poly.Build({p.points.items, size_t(p.points.count)}, PLANE_EPSILON);
        poly.flags = BspInputFlags(p) & PF_PORTAL ? PF_INVISIBLE : 0;
        Geom::Box3 box;
        for (const Vec3& v : p.points)
            box.AddPoint(v);
        map->polyBounds.push_back(box);
        indexMap.push_back(int32_t(indexMap.size()));
    }
    map->tree.AssignPolysToLeafs({map->polys.data(), map->polys.size()}, {indexMap.data(), indexMap.size()});
    JobSystem::Global()->Start(0);
    map->tree.PortalFlow();
    map->tree.ComputeVisibility(true, false, false);
    return *map;
}

// Seconds per iteration of the runs the goals compare, by name.
std::map<std::string, double>& BspBenchTimes()
{
    static std::map<std::string, double> times;
    return times;
}

class BspBenchClock {
public:
    BspBenchClock() : start_(std::chrono::steady_clock::now()) {}
    void Record(const std::string& name, const benchmark::State& state) const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (state.iterations() > 0)
            BspBenchTimes()[name] = seconds / double(state.iterations());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

std::string BspBenchKey(const char* what, int64_t side, int64_t workers = -1)
{
    std::string key = std::string(what) + "/" + std::to_string(side);
    return workers < 0 ? key : key + "/" + std::to_string(workers);
}

void StartBspBenchWorkers(int64_t workers)
{
    StartBspBenchCore();
    JobSystem::Global()->Start(int32_t(workers));
}

void BM_BspFullBuild(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const BspBenchMap& map = BenchMap(side);
    BspBuildParams params;
    params.flags = BSP_FULL_BUILD;
    BspBenchClock clock;
    for (auto _ : state) {
        BspTree tree(params);
        tree.Build({map.grid.polys.data(), map.grid.polys.size()}, {});
        benchmark::DoNotOptimize(tree.visportals.count);
    }
    clock.Record(BspBenchKey("build", side), state);
    state.counters["polys"] = double(map.grid.polys.size());
    state.counters["leafs"] = map.tree.leafs.count;
    state.counters["portals"] = map.tree.portals.count;
    state.counters["zones"] = map.tree.zones.count;
}
BENCHMARK(BM_BspFullBuild)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BspPortalFlow(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    BspTree& tree = BenchMap(side).tree;
    StartBspBenchWorkers(state.range(1));
    BspBenchClock clock;
    for (auto _ : state)
        tree.PortalFlow();
    clock.Record(BspBenchKey("flow", side, state.range(1)), state);
    state.counters["visportals"] = tree.visportals.count;
    StartBspBenchWorkers(1);
}
BENCHMARK(BM_BspPortalFlow)->ArgsProduct({{8, 16, 32}, {1, 2, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BspVisibility(benchmark::State& state, bool sampled)
{
    const int32_t side = int32_t(state.range(0));
    BspTree& tree = BenchMap(side).tree;
    StartBspBenchWorkers(state.range(1));
    BspBenchClock clock;
    for (auto _ : state)
        tree.ComputeVisibility(true, sampled, false);
    clock.Record(BspBenchKey(sampled ? "sampled" : "exact", side, state.range(1)), state);
    int64_t sum = 0;
    for (const BspVisPortal& visportal : tree.visportals)
        sum += CountBspSetBits(visportal.vis);
    state.counters["vis_sum"] = double(sum);
    StartBspBenchWorkers(1);
    if (sampled)
        tree.ComputeVisibility(true, false, false);   // the exact sets for the benchmarks after
}

void BM_BspVisibilityExact(benchmark::State& state)
{
    BspVisibility(state, false);
}
BENCHMARK(BM_BspVisibilityExact)->ArgsProduct({{8, 16, 32}, {1, 2, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BspVisibilitySampled(benchmark::State& state)
{
    BspVisibility(state, true);
}
BENCHMARK(BM_BspVisibilitySampled)->ArgsProduct({{8}, {1, 2, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes of every leaf's pvs of the largest grid, as the export packs them.
std::vector<Array<uint8_t>> BspBenchPvsBytes()
{
    std::vector<Array<uint8_t>> sets;
    for (const BspLeaf& leaf : BenchMap(kBspBenchLargest).tree.leafs)
        leaf.pvs.ToBytes(sets.emplace_back());
    return sets;
}

void BM_PackPvsRuns(benchmark::State& state)
{
    const BspTree& tree = BenchMap(kBspBenchLargest).tree;
    Array<uint8_t> out;
    int64_t packed = 0, bytes = 0;
    BspBenchClock clock;
    for (auto _ : state) {
        packed = bytes = 0;
        for (const BspLeaf& leaf : tree.leafs) {
            PackPvsRuns(leaf.pvs, out);
            packed += out.count;
            bytes += 4 * leaf.pvs.Words().count;
        }
    }
    clock.Record("pack", state);
    state.counters["bytes"] = double(bytes);
    state.counters["packed"] = double(packed);
}
BENCHMARK(BM_PackPvsRuns)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ZlibCompressPvs(benchmark::State& state)
{
    const std::vector<Array<uint8_t>> sets = BspBenchPvsBytes();
    std::vector<Bytef> out(compressBound(uLong(sets.empty() ? 0 : sets[0].count)) + 64);
    int64_t packed = 0;
    BspBenchClock clock;
    for (auto _ : state) {
        packed = 0;
        for (const Array<uint8_t>& set : sets) {
            uLongf size = uLongf(out.size());
            compress2(out.data(), &size, set.items, uLong(set.count), 1);
            packed += int64_t(size);
        }
    }
    clock.Record("zlib", state);
    state.counters["packed"] = double(packed);
}
BENCHMARK(BM_ZlibCompressPvs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A view from the middle of the grid's first room, into the grid, 45 degrees each way.
Geom::Frustum BspBenchView(Vec3& eye)
{
    eye = Vec3(4.0f, 4.0f, 2.0f);
    return BspTest::ViewFrustum(eye, Vec3(1.0f, 0.4f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 45.0f, 0.05f, 400.0f);
}

void BM_BspQueryVisiblePolys(benchmark::State& state)
{
    const BspTree& tree = BenchMap(kBspBenchLargest).tree;
    Vec3 eye;
    const Geom::Frustum view = BspBenchView(eye);
    const int32_t start = tree.FindLeaf(eye, 0);
    Array<int32_t> result;
    int32_t leafs = 0;
    BspBenchClock clock;
    for (auto _ : state)
        tree.QueryVisiblePolys(result, state.range(0) != 0, eye, view, start, &leafs, nullptr);
    clock.Record(state.range(0) ? "query refine" : "query", state);
    state.counters["polys"] = result.count;
    state.counters["leafs"] = leafs;
}
BENCHMARK(BM_BspQueryVisiblePolys)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainFrustumPolyLoop(benchmark::State& state)
{
    const BspBenchMap& map = BenchMap(kBspBenchLargest);
    Vec3 eye;
    const Geom::Frustum view = BspBenchView(eye);
    Array<int32_t> result;
    BspBenchClock clock;
    for (auto _ : state) {
        result.Clear();
        for (size_t i = 0; i < map.polyBounds.size(); ++i)
            if (!BoxInFrontOfAnyPlane(map.polyBounds[i], {view.planes, size_t(view.planeCount)}))
                result.Add(int32_t(i));
        benchmark::DoNotOptimize(result.items);
    }
    clock.Record("plain", state);
    state.counters["polys"] = result.count;
}
BENCHMARK(BM_PlainFrustumPolyLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The ratios of the runs above (0 where a run is missing).
void BM_BspVisibilityGoals(benchmark::State& state)
{
    std::map<std::string, double>& t = BspBenchTimes();
    auto ratio = [&](const std::string& slow, const std::string& fast) {
        return t.count(slow) && t.count(fast) && t[fast] > 0.0 ? t[slow] / t[fast] : 0.0;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(t.size());
    StartBspBenchWorkers(0);
    const int32_t workers = JobSystem::Global()->GetThreadCount();
    StartBspBenchWorkers(1);
    state.counters["workers"] = workers;
    state.counters["flow_speedup"] = ratio(BspBenchKey("flow", 32, 1), BspBenchKey("flow", 32, 0));
    state.counters["exact_speedup"] = ratio(BspBenchKey("exact", 32, 1), BspBenchKey("exact", 32, 0));
    state.counters["sampled_speedup_8"] = ratio(BspBenchKey("sampled", 8, 1), BspBenchKey("sampled", 8, 0));
    state.counters["speedup_goal"] = 0.6 * workers;
    state.counters["pack_vs_zlib"] = ratio("zlib", "pack");
    state.counters["query_vs_plain"] = ratio("plain", "query");
    // Build time against polygon count, log-log, fitted over the grids.
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int32_t side : kBspBenchSides) {
        const std::string key = BspBenchKey("build", side);
        if (!t.count(key))
            continue;
        const double x = std::log(double(BenchMap(side).grid.polys.size())), y = std::log(t[key]);
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n >= 2.0)
        state.counters["build_slope"] = (n * sxy - sx * sy) / (n * sxx - sx * sx);
}
BENCHMARK(BM_BspVisibilityGoals)->Iterations(1);

}  // namespace
