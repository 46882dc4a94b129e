// Speed of the editor's tools on large selections:
//   BM_ConvexHullOperation  EdMap::ConvexHull of 10,000 random quads (weld,
//                           hull, polygons, merge); counter: hull corners
//   BM_QhullOfWeldedCorners qhull (the system's reentrant library, in this
//                           program) on the same welded corners
//   BM_ClipManifold         EdMap::ClipManifold of 1,000 closed boxes by one
//                           plane; counters: kept volume, and CGAL's clip of
//                           the same boxes as closed meshes (a program of its
//                           own): ref_ms, ref_volume
//   BM_SelectTouching       polygons per second taken by SelectTouching on a
//                           grid of 10,000 squares, half of them selected
//   BM_Paste                polygons per second pasted from a clipboard of
//                           10,000 polygons
// Goals: the hull operation within 3 times qhull; the clip manifold faster
// than CGAL with volumes equal within 1e-4.
#include <benchmark/benchmark.h>

#include <libqhull_r/libqhull_r.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "geom/PointWelder.h"

using Geom::Vec3;

namespace {

constexpr int32_t kHullQuadCount = 10000;
constexpr int32_t kClipBoxCount = 1000;
constexpr int32_t kGridSide = 100;                 // 10,000 squares

EdPoly BenchPolygon(std::initializer_list<Vec3> corners)
{
    EdPoly poly;
    poly.Build(std::span<const Vec3>(corners.begin(), corners.size()), PLANE_EPSILON);
    return poly;
}

// Quads of side up to 8 scattered in a cube of side 2000, each in its own plane.
void FillRandomQuads(EdMap& map)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> size(1.0f, 8.0f);
    EdBrush& group = *map.groups[0];
    for (int32_t k = 0; k < kHullQuadCount; ++k) {
        const Vec3 o(place(random), place(random), place(random));
        const float a = size(random), b = size(random);
        group.polys.Add(BenchPolygon({o, o + Vec3(0, b, 0), o + Vec3(a, b, 0), o + Vec3(a, 0, 0)}));
        map.selection.Add(EdPolyRef{0, k});
    }
    group.ComputeBounds();
    group.TouchPolys();
    map.UpdateSelectionBounds();
}

void BM_ConvexHullOperation(benchmark::State& state)
{
    StartEditorBenchModules();
    EditorBenchMap bench;
    FillRandomQuads(bench.map);
    const int32_t sources = bench.map.groups[0]->polys.count;
    int32_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EdPolySet kept = bench.map.selection;
        state.ResumeTiming();
        bench.map.ConvexHull();
        state.PauseTiming();
        made = bench.map.groups[0]->polys.count - sources;
        bench.map.history.GetStack()->Undo();
        bench.map.selection = kept;
        state.ResumeTiming();
    }
    state.counters["hull_polys"] = made;
}

// The corners the operation hulls: welded as it welds them.
std::vector<coordT> WeldedQuadCorners()
{
    StartEditorBenchModules();
    EditorBenchMap bench;
    FillRandomQuads(bench.map);
    Geom::PointWelder welder(1.0f, VERTEX_EPSILON);
    std::vector<coordT> out;
    for (const EdPoly& poly : bench.map.groups[0]->polys)
        for (const EdVertex& v : poly.verts) {
            Vec3 p = v.pos;
            if (welder.Weld(p))
                out.insert(out.end(), {coordT(p.x), coordT(p.y), coordT(p.z)});
        }
    return out;
}

void BM_QhullOfWeldedCorners(benchmark::State& state)
{
    std::vector<coordT> coordinates = WeldedQuadCorners();
    char options[] = "qhull";
    int32_t corners = 0;
    for (auto _ : state) {
        qhT context;
        qhT* qh = &context;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 3, int(coordinates.size() / 3), coordinates.data(), False, options, nullptr, stderr) != 0)
            state.SkipWithError("qhull failed");
        corners = qh->num_vertices;
        qh_freeqhull(qh, !qh_ALL);
        int stillLong = 0;
        int totalLong = 0;
        qh_memfreeshort(qh, &stillLong, &totalLong);
    }
    state.counters["corners"] = corners;
}

struct ClipBenchBox {
    Vec3 lo;
    Vec3 hi;
};

std::vector<ClipBenchBox> ClipBoxScene()
{
    std::vector<ClipBenchBox> boxes;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> size(1.0f, 6.0f);
    for (int32_t k = 0; k < kClipBoxCount; ++k) {
        const Vec3 lo(float(k % 32) * 8.0f, float((k / 32) % 32) * 8.0f, float(k / 1024) * 8.0f);
        boxes.push_back({lo, lo + Vec3(size(random), size(random), size(random))});
    }
    return boxes;
}

// A tilted plane through the middle of the scene: most boxes are cut.
const Geom::Plane3 kClipBenchPlane = Geom::Plane3::FromPointNormal(Vec3(128, 128, 3), Vec3(0.3f, 0.2f, 1.0f).Normalized());

// The volume enclosed by each group from 3 on, summed (faces wind clockwise
// seen from outside).
double KeptVolume(const EdMap& map)
{
    double total = 0.0;
    for (int32_t g = 3; g < map.groups.count; ++g) {
        double volume = 0.0;
        for (const EdPoly& poly : map.groups[g]->polys)
            for (int32_t k = 1; k + 1 < poly.verts.count; ++k) {
                const Vec3& a = poly.verts[0].pos;
                const Vec3& b = poly.verts[k].pos;
                const Vec3& c = poly.verts[k + 1].pos;
                volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                           double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
            }
        total += std::fabs(volume);
    }
    return total;
}

struct ClipReference {
    bool ran = false;
    double ms = 0.0;
    double volume = 0.0;
};

ClipReference RunClipReference(const std::vector<ClipBenchBox>& boxes)
{
    ClipReference r;
#ifdef ENGINE_CLIP_BOXES_BY_PLANE
    const std::string path = "/tmp/clip_bench_boxes.txt";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return r;
    std::fprintf(file, "%.9g %.9g %.9g %.9g\n", kClipBenchPlane.n.x, kClipBenchPlane.n.y, kClipBenchPlane.n.z,
                 kClipBenchPlane.d);
    for (const ClipBenchBox& b : boxes)
        std::fprintf(file, "%.9g %.9g %.9g %.9g %.9g %.9g\n", b.lo.x, b.lo.y, b.lo.z, b.hi.x, b.hi.y, b.hi.z);
    std::fclose(file);
    // An i386 helper runs through the emulator where the build uses one.
    const std::string command = std::string(ENGINE_BENCH_RUNNER " \"") + ENGINE_CLIP_BOXES_BY_PLANE + "\" " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    r.ran = std::fscanf(pipe, "%lf %lf", &r.ms, &r.volume) == 2;
    pclose(pipe);
#endif
    return r;
}

void BM_ClipManifold(benchmark::State& state)
{
    StartEditorBenchModules();
    EditorBenchMap bench;
    EdMap& map = bench.map;
    const std::vector<ClipBenchBox> boxes = ClipBoxScene();
    for (const ClipBenchBox& b : boxes) {
        const int32_t g = map.AddGroup();
        const Vec3 half = (b.hi - b.lo) * 0.5f;
        map.AddBoxFaces(*map.groups[g], half, b.lo + half, String(), 0);
        map.groups[g]->ComputeBounds();
        for (int32_t i = 0; i < 6; ++i)
            map.selection.Add(EdPolyRef{g, i});
    }
    map.UpdateSelectionBounds();
    double volume = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        EdPolySet kept = map.selection;
        state.ResumeTiming();
        map.ClipManifold(kClipBenchPlane);
        state.PauseTiming();
        volume = KeptVolume(map);
        map.history.GetStack()->Undo();
        map.selection = kept;
        map.UpdateSelectionBounds();
        state.ResumeTiming();
    }
    state.counters["volume"] = volume;
    const ClipReference ref = RunClipReference(boxes);
    if (ref.ran) {
        state.counters["ref_ms"] = ref.ms;
        state.counters["ref_volume"] = ref.volume;
        state.counters["volume_diff"] = volume - ref.volume;
    }
}

void FillSquareGrid(EdMap& map)
{
    EdBrush& group = *map.groups[0];
    for (int32_t y = 0; y < kGridSide; ++y)
        for (int32_t x = 0; x < kGridSide; ++x) {
            const Vec3 o(float(x), float(y), 0.0f);
            group.polys.Add(BenchPolygon({o + Vec3(0, 1, 0), o + Vec3(1, 1, 0), o + Vec3(1, 0, 0), o}));
        }
    group.ComputeBounds();
    group.TouchPolys();
}

// A checkerboard half of the grid selected: one call takes the other half,
// every square touching selected neighbours; the rate counts the squares taken.
void BM_SelectTouching(benchmark::State& state)
{
    StartEditorBenchModules();
    EditorBenchMap bench;
    EdMap& map = bench.map;
    FillSquareGrid(map);
    int64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        map.selection.Clear();
        for (int32_t i = 0; i < kGridSide * kGridSide; ++i)
            if ((i % kGridSide + i / kGridSide) % 2 == 0)
                map.selection.Add(EdPolyRef{0, i});
        map.UpdateSelectionBounds();
        const int32_t before = map.selection.Count();
        state.ResumeTiming();
        map.SelectTouching(false, false);
        taken += map.selection.Count() - before;
    }
    state.SetItemsProcessed(taken);
}

void BM_Paste(benchmark::State& state)
{
    StartEditorBenchModules();
    EditorBenchMap source;
    EditorBenchMap clipboard;
    EditorBenchMap target;
    FillSquareGrid(source.map);
    for (int32_t i = 0; i < source.map.groups[0]->polys.count; ++i)
        source.map.selection.Add(EdPolyRef{0, i});
    source.map.CopyTo(clipboard.map);
    for (auto _ : state) {
        state.PauseTiming();
        target.map.Clear();
        state.ResumeTiming();
        target.map.Paste(clipboard.map);
    }
    state.SetItemsProcessed(state.iterations() * clipboard.map.groups[0]->polys.count);
}

BENCHMARK(BM_ConvexHullOperation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QhullOfWeldedCorners)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipManifold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SelectTouching)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
