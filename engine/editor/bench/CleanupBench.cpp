// Speed of the map-wide clean-up passes on generated maps of 1,000 and 8,000
// quadrilaterals of unit size in one group, coplanar, in rows of three
// kinds: a plain row; a row on top of it raised by less than the weld
// tolerance (its bottom corners weld onto the plain row's top corners); a
// row shifted by half a quad (its corners are T-junctions on the edges of
// the rows beside it). Quads of a row share their side edges.
//   BM_CleanupGeometry   EdMap::CleanupGeometry on a fresh map
//   BM_CleanupGeometryFourTimes  four EdMap::CleanupGeometry in a row on a
//                        fresh map, as the converter starts its finishing
//                        operations; "steps" counts the undo steps they keep
//                        (a pass that leaves a group as it was is not repeated)
//   BM_RepairTJunctions  EdMap::FixGroupTJunctions of the whole wall after its
//                        weld, polygon by polygon (/0) or speculatively on
//                        every core (/1)
//   BM_MergeSelection    EdMap::CleanupGeometry and EdMap::SelectAll, then the
//                        timed EdMap::MergeSelection (as the converter runs
//                        them); "left" counts the polygons afterwards
//   BM_CleanupWeld       the weld part: a PointWelder (cell 1.0, 1/2304) over
//                        the map's vertices in polygon order
//   BM_PlainHashWeld     the same welds through a std::unordered_map keyed on
//                        the same cells, searching all 27 around each point
// Goals: eight times the polygons in at most ten times the time for each
// operation; the weld within 2 times the plain hash.
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdTJunctionRepairMode.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kBrickRaise = 1.0e-4f;             // below the weld tolerance of 1/2304

struct BrickWallSize {
    int32_t columns;
    int32_t rows;
};

BrickWallSize WallSize(int64_t quads)
{
    return quads <= 1000 ? BrickWallSize{40, 25} : BrickWallSize{100, 80};
}

EdPoly BrickQuad(float x, float y)
{
    const Geom::Vec3 corners[4] = {{x, y + 1.0f, 0.0f}, {x + 1.0f, y + 1.0f, 0.0f}, {x + 1.0f, y, 0.0f}, {x, y, 0.0f}};
    EdPoly quad;
    quad.Build(corners, PLANE_EPSILON);
    quad.material = 0;
    return quad;
}

void FillBrickWall(EdMap& map, int64_t quads)
{
    const BrickWallSize size = WallSize(quads);
    EdBrush& group = *map.groups[0];
    for (int32_t row = 0; row < size.rows; ++row) {
        const float shift = row % 3 == 2 ? 0.5f : 0.0f;
        const float raise = row % 3 == 1 ? kBrickRaise : 0.0f;
        for (int32_t column = 0; column < size.columns; ++column)
            group.polys.Add(BrickQuad(float(column) + shift, float(row) + raise));
    }
    group.ComputeBounds();
}

// runs clean-ups in a row over a fresh brick wall per iteration; the
// converter runs four in a row, and most groups are then left as they were.
void RunCleanupBench(benchmark::State& state, int32_t runs)
{
    StartEditorBenchModules();
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new EditorBenchMap();
        FillBrickWall(scene->map, state.range(0));
        state.ResumeTiming();
        for (int32_t run = 0; run < runs; ++run)
            scene->map.CleanupGeometry();
        state.PauseTiming();
        state.counters["steps"] = double(scene->map.history.GetStack()->GetCount());
        delete scene;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CleanupGeometry(benchmark::State& state) { RunCleanupBench(state, 1); }
BENCHMARK(BM_CleanupGeometry)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_CleanupGeometryFourTimes(benchmark::State& state) { RunCleanupBench(state, 4); }
BENCHMARK(BM_CleanupGeometryFourTimes)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_RepairTJunctions(benchmark::State& state)
{
    StartEditorBenchModules();
    const EdTJunctionRepairMode mode =
        state.range(1) != 0 ? EdTJunctionRepairMode::kAutomatic : EdTJunctionRepairMode::kNever;
    const EdTJunctionRepairMode previous = SetTJunctionRepairMode(mode);
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new EditorBenchMap();
        FillBrickWall(scene->map, state.range(0));
        scene->map.CleanupGroupVertices(0);
        state.ResumeTiming();
        scene->map.FixGroupTJunctions(0);
        state.PauseTiming();
        delete scene;
        state.ResumeTiming();
    }
    SetTJunctionRepairMode(previous);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RepairTJunctions)->Args({8000, 0})->Args({8000, 1})->Unit(benchmark::kMillisecond);

void BM_MergeSelection(benchmark::State& state)
{
    StartEditorBenchModules();
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new EditorBenchMap();
        FillBrickWall(scene->map, state.range(0));
        scene->map.CleanupGeometry();
        scene->map.SelectAll();
        state.ResumeTiming();
        scene->map.MergeSelection();
        state.PauseTiming();
        state.counters["left"] = double(scene->map.groups[0]->polys.count);
        delete scene;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeSelection)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

std::vector<Geom::Vec3> BrickWallVertices(int64_t quads)
{
    StartEditorBenchModules();
    EditorBenchMap scene;
    FillBrickWall(scene.map, quads);
    std::vector<Geom::Vec3> points;
    for (const EdPoly& poly : scene.map.groups[0]->polys)
        for (const EdVertex& v : poly.verts)
            points.push_back(v.pos);
    return points;
}

void BM_CleanupWeld(benchmark::State& state)
{
    const std::vector<Geom::Vec3> points = BrickWallVertices(state.range(0));
    int64_t stored = 0;
    for (auto _ : state) {
        Geom::PointWelder welder(1.0f, VERTEX_EPSILON);
        for (Geom::Vec3 p : points) {
            welder.Weld(p);
            benchmark::DoNotOptimize(p);
        }
        stored = welder.Count();
    }
    state.counters["stored"] = double(stored);
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_CleanupWeld)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The yardstick: the same cells (floor of each coordinate) and the same
// rule (nearest stored point within the tolerance, else store the point).
class PlainHashWelder {
public:
    bool Weld(Geom::Vec3& p)
    {
        const int64_t cx = int64_t(std::floor(p.x)), cy = int64_t(std::floor(p.y)), cz = int64_t(std::floor(p.z));
        const Geom::Vec3* best = nullptr;
        float bestSq = 1e37f;
        for (int64_t dz = -1; dz <= 1; ++dz)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    const auto found = cells_.find(Key(cx + dx, cy + dy, cz + dz));
                    if (found == cells_.end())
                        continue;
                    for (const Geom::Vec3& q : found->second) {
                        const Geom::Vec3 d = q - p;
                        const float sq = Geom::Dot(d, d);
                        if (sq <= kToleranceSq && sq < bestSq) {
                            bestSq = sq;
                            best = &q;
                        }
                    }
                }
        if (best) {
            p = *best;
            return false;
        }
        cells_[Key(cx, cy, cz)].push_back(p);
        return true;
    }

private:
    static constexpr float kToleranceSq = VERTEX_EPSILON * VERTEX_EPSILON;
    static int64_t Key(int64_t x, int64_t y, int64_t z)
    {
        return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
    }
    std::unordered_map<int64_t, std::vector<Geom::Vec3>> cells_;
};

void BM_PlainHashWeld(benchmark::State& state)
{
    const std::vector<Geom::Vec3> points = BrickWallVertices(state.range(0));
    for (auto _ : state) {
        PlainHashWelder welder;
        for (Geom::Vec3 p : points) {
            welder.Weld(p);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_PlainHashWeld)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
