// EdMap::BuildBsp (exact visibility, with portal flow) with 1 and 2 job
// workers on two generated maps:
//   - the CSG world of a box scene of 400 brushes (80 rooms on a grid
//     joined by corridors, with pillars and platforms; BuildCsgWorld once,
//     outside the timing): 3,474 polygons of BSP input, 806 leafs, 3,558
//     visportals
//   - 12 x 12 rooms joined by corridors (1,728 wall polygons in group 0, zone
//     portals across every fourth corridor)
//
// Each run is cut into its stages by the moments the build reports itself
// (log lines and progress calls, taken from whichever thread makes them):
//   driver_ms   the driver's own steps: gathering, its log lines, waiting
//               for the leaf assignment, the final progress call
//   split_ms    the tree's plane snapping, welding and node split
//   portal_ms   the tree's statistics and portalization
//   assign_ms   the leaf assignment (the tree's; beside the passes)
//   flow_ms     the portal-flow pass (parallel)
//   vis_ms      the visibility pass and the leafs' sets (parallel, then serial)
// and prints the whole time with a checksum of the tree's results, which
// must not change with the worker count.
//
// Goals: the driver's own steps under 5 % of the build, the two-worker
// build at most 0.6 times the one-worker time, on a map of 2,000 brushes.
// The box scene stands in for it at 400 brushes: its corridors line up
// across the whole grid, so the visibility pass grows much faster than the
// brush count; at 400 brushes it is already over four fifths of the build,
// and an emulated build at 2,000 did not end within ten minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/bench/BoxBrushScene.h"
#include "engine/editor/bench/EditorBenchSupport.h"

namespace {

constexpr int32_t kBspBenchBrushes = 400;

EditorBenchMap& BspBenchRoomsMap()
{
    static std::unique_ptr<EditorBenchMap> bench;
    if (bench)
        return *bench;
    StartEditorBenchModules();
    bench = std::make_unique<EditorBenchMap>();
    BspRoomGrid::Spec spec;
    spec.columns = spec.rows = 12;
    spec.doorSeed = 5;
    spec.zonePortalEvery = 4;
    for (const Geom::Polygon3& source : BspRoomGrid::Make(spec).polys) {
        EdPoly poly;
        for (const Geom::Vec3& p : source.points) {
            EdVertex v;
            v.Clear();
            v.pos = p;
            poly.verts.Add(v);
        }
        poly.plane = source.plane;
        poly.flags = BspInputFlags(source) | PF_STRUCTURAL;
        poly.UpdateBounds();
        bench->map.groups[0]->polys.Add(poly);
    }
    return *bench;
}

// The CSG world of the generated box scene (faces structural), built once.
EditorBenchMap& BspBenchBrushMap()
{
    static std::unique_ptr<EditorBenchMap> bench;
    if (bench)
        return *bench;
    StartEditorBenchModules();
    bench = std::make_unique<EditorBenchMap>();
    for (const BenchBox& box : BoxScene(kBspBenchBrushes))
        AddBoxBrush(bench->map, box, PF_STRUCTURAL);
    const auto start = std::chrono::steady_clock::now();
    bench->map.BuildCsgWorld();
    std::printf("CSG world of %d brushes: %d polygons in %.0f ms\n", kBspBenchBrushes,
                bench->map.groups[1]->polys.count,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return *bench;
}

// The moments a build reports, in milliseconds from its start (the first
// report of each kind counts), and the leaf assignment's own time.
class BspBuildClock {
public:
    enum Mark { kHints, kSplit, kStats, kFlowEnd, kVisEnd, kAssigned, kEnd, kMarkCount };

    void Start()
    {
        start_ = std::chrono::steady_clock::now();
        for (double& t : at_)
            t = -1.0;
        assignMs_ = 0;
    }
    void OnLine(const String& line)
    {
        static const std::pair<const char*, Mark> kPrefixes[] = {
            {"0 hint points extracted", kHints},  {"BSP built in ", kSplit},
            {"portal flow took ", kFlowEnd},      {"Visibility took ", kVisEnd},
            {"world polys assigned to leafs in ", kAssigned},
        };
        const char* text = line.CStr();
        for (const auto& [prefix, mark] : kPrefixes)
            if (std::strncmp(text, prefix, std::strlen(prefix)) == 0)
                Note(mark);
        // The tree's own statistics line starts alike; the driver's counts nodes.
        if (std::strncmp(text, "BSP stats: ", 11) == 0 && std::strstr(text, " nodes, "))
            Note(kStats);
        std::sscanf(text, "world polys assigned to leafs in %d msec", &assignMs_);
    }
    void OnProgress(float, float, const String& label)
    {
        if (label.IsEmpty())
            Note(kEnd);
    }
    double At(Mark mark) const { return at_[mark]; }
    double Between(Mark from, Mark to) const { return at_[to] - at_[from]; }
    int32_t AssignMs() const { return assignMs_; }

private:
    void Note(Mark mark)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (at_[mark] < 0.0)
            at_[mark] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

    std::chrono::steady_clock::time_point start_;
    double at_[kMarkCount] = {};
    int32_t assignMs_ = 0;
    std::mutex mutex_;
};

// FNV-1a over what the build leaves: the nodes, each leaf's polygons and
// set, each visportal's set; equal builds print equal sums.
class BspResultSum {
public:
    explicit BspResultSum(const BspTree& tree)
    {
        for (const BspNode& node : tree.nodes) {
            Add(&node.plane, sizeof(node.plane));
            Add(&node.front, sizeof(node.front));
            Add(&node.back, sizeof(node.back));
            Add(&node.leaf, sizeof(node.leaf));
        }
        for (const BspLeaf& leaf : tree.leafs) {
            Add(leaf.polys.begin(), sizeof(int32_t) * size_t(leaf.polys.count));
            AddWords(leaf.pvs);
        }
        for (const BspVisPortal& visportal : tree.visportals)
            AddWords(visportal.vis);
    }
    uint32_t Value() const { return sum_; }

private:
    void AddWords(const BitSet& set) { Add(set.Words().begin(), sizeof(uint32_t) * size_t(set.Words().count)); }
    void Add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            sum_ = (sum_ ^ bytes[i]) * 16777619u;
    }
    uint32_t sum_ = 2166136261u;
};

// Build times by (map, workers).
std::map<std::pair<bool, int32_t>, double>& BspBuildMillis()
{
    static std::map<std::pair<bool, int32_t>, double> millis;
    return millis;
}

void BM_EdMapBuildBsp(benchmark::State& state)
{
    const bool brushMap = state.range(0) != 0;
    const int32_t workers = int32_t(state.range(1));
    EdMap& map = brushMap ? BspBenchBrushMap().map : BspBenchRoomsMap().map;
    BspBuildClock clock;
    const LogCallback onLine = LogCallback::FromMethod(&clock, &BspBuildClock::OnLine);
    Log::Get()->AddCallback(onLine);
    map.onProgress = Delegate<void(float, float, const String&)>::FromMethod(&clock, &BspBuildClock::OnProgress);
    JobSystem::Global()->Start(workers);
    for (auto _ : state) {
        clock.Start();
        map.BuildBsp(1, 0, 0);
        benchmark::DoNotOptimize(map.bsp.leafs.count);
    }
    using C = BspBuildClock;
    const double total = clock.At(C::kEnd);
    const double passesEnd = std::max(clock.At(C::kVisEnd), clock.At(C::kAssigned));
    const double driver = clock.At(C::kHints) + (total - passesEnd);
    state.counters["driver_ms"] = driver;
    state.counters["driver_pct"] = 100.0 * driver / total;
    state.counters["split_ms"] = clock.Between(C::kHints, C::kSplit);
    state.counters["portal_ms"] = clock.Between(C::kSplit, C::kStats);
    state.counters["assign_ms"] = clock.AssignMs();
    state.counters["flow_ms"] = clock.Between(C::kStats, C::kFlowEnd);
    state.counters["vis_ms"] = clock.Between(C::kFlowEnd, C::kVisEnd);
    state.counters["leafs"] = double(map.bsp.leafs.count);
    state.counters["visportals"] = double(map.bsp.visportals.count);
    map.onProgress = Delegate<void(float, float, const String&)>();
    Log::Get()->RemoveCallback(onLine);
    JobSystem::Global()->Start(1);

    const char* name = brushMap ? "box scene" : "room grid";
    std::printf("%s, %d worker(s): %.0f ms, result checksum %08x\n", name, workers, total,
                BspResultSum(map.bsp).Value());
    auto& millis = BspBuildMillis();
    millis[{brushMap, workers}] = total;
    if (workers == 2 && millis.count({brushMap, 1}))
        std::printf("%s: two workers / one worker %.2f (goal at most 0.60)\n", name,
                    total / millis.at({brushMap, 1}));
}
// Arguments: the map (0 the room grid, 1 the box scene), the job workers.
BENCHMARK(BM_EdMapBuildBsp)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
