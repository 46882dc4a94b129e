// Speed of the CSG build on generated box scenes of 100, 300 and 1,000
// brushes: rooms on a grid (subtractive boxes) joined by corridors, with
// solid pillars and platforms. The same boxes, in the same order, go through
// a general mesh boolean (CGAL's corefinement over exact constructions, in a
// program of its own, run once per size) for comparison.
//   BM_BuildCsgWorld   EdMap::BuildCsgWorld on the scene; counters: faces
//                      (visible world polygons), area and carved volume,
//                      and the reference's ms, faces, area and volume
// Goals: faster than the reference on every scene with area and volume
// equal within 1e-4; the log-log slope of the build time over the three
// sizes is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "engine/objects/Brush.h"

namespace {

struct BenchBox {
    bool subtract;
    float lo[3];
    float hi[3];
};

// Five brushes per room: the room, two corridors towards its neighbours, a
// pillar and a platform; rooms on a square grid of pitch 32. The reference
// fails on a scene it cannot keep manifold; its figures are then left out.
std::vector<BenchBox> BoxScene(int32_t brushes)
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
        // The pillar stays clear of the platform: boxes meeting along an edge
        // only would leave the reference a non-manifold solid.
        const float px = x + 2 + float(next(int32_t(w) - 4)), py = y + 7 + float(next(int32_t(d) - 10));
        const BenchBox pillar{false, {px, py, 0}, {px + 1, py + 1, h}};
        const BenchBox platform{false, {x + 10, y + 1, 0}, {x + 14, y + 5, 2}};
        for (const BenchBox& b : {room, east, north, pillar, platform})
            if (int32_t(boxes.size()) < brushes)
                boxes.push_back(b);
    }
    return boxes;
}

void AddBoxBrush(EdMap& map, const BenchBox& box)
{
    map.groups[0]->polys.Clear();
    const Geom::Vec3 minv(box.lo[0], box.lo[1], box.lo[2]), maxv(box.hi[0], box.hi[1], box.hi[2]);
    const Geom::Vec3 centre = (minv + maxv) * 0.5f;
    map.AddBoxFaces(*map.groups[0], maxv - centre, centre, String(), 0);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    map.AddCsgBrush(box.subtract ? Engine::Brush::CSG_SUBTRACT : Engine::Brush::CSG_ADD, set);
    map.groups[0]->polys.Clear();
}

struct WorldFigures {
    int32_t faces = 0;
    double area = 0.0;
    double carved = 0.0;
};

WorldFigures Measure(const EdMap& map)
{
    WorldFigures f;
    const Array<EdPoly>& polys = map.groups[1]->polys;
    for (int32_t i = kWorldBoxFaceCount; i < polys.count; ++i) {
        const EdPoly& p = polys[i];
        if (p.verts.count < 3)
            continue;
        ++f.faces;
        for (int32_t k = 2; k < p.verts.count; ++k) {
            const Geom::Vec3& a = p.verts[0].pos;
            const Geom::Vec3& b = p.verts[k - 1].pos;
            const Geom::Vec3& c = p.verts[k].pos;
            const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
            const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
            const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            f.area += 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
            // Faces point out of the solid (into the carved space), wound clockwise.
            f.carved += (double(a.x) * nx + double(a.y) * ny + double(a.z) * nz) / 6.0;
        }
    }
    return f;
}

struct ReferenceFigures {
    bool ran = false;
    double ms = 0.0;
    int32_t faces = 0;
    double area = 0.0;
    double carved = 0.0;
};

ReferenceFigures RunReference(const std::vector<BenchBox>& boxes)
{
    ReferenceFigures r;
#ifdef ENGINE_CSG_BOX_BOOLEAN
    const std::string path = "/tmp/csg_bench_scene_" + std::to_string(boxes.size()) + ".txt";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return r;
    for (const BenchBox& b : boxes)
        std::fprintf(file, "%c %g %g %g %g %g %g\n", b.subtract ? 'S' : 'A', b.lo[0], b.lo[1], b.lo[2], b.hi[0],
                     b.hi[1], b.hi[2]);
    std::fclose(file);
    // The reference is an i386 program too: under emulation it needs the runner.
    const std::string command = std::string(ENGINE_BENCH_RUNNER " \"") + ENGINE_CSG_BOX_BOOLEAN + "\" " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    r.ran = std::fscanf(pipe, "%lf %d %lf %lf", &r.ms, &r.faces, &r.area, &r.carved) == 4;
    pclose(pipe);
#endif
    return r;
}

std::map<int64_t, double>& BuildMillis()
{
    static std::map<int64_t, double> millis;
    return millis;
}

void BM_BuildCsgWorld(benchmark::State& state)
{
    StartEditorBenchModules();
    MaterialCache cache;
    ModelDefs defs;
    EdMap map(&cache, &defs);
    const std::vector<BenchBox> boxes = BoxScene(int32_t(state.range(0)));
    for (const BenchBox& box : boxes)
        AddBoxBrush(map, box);
    double totalMs = 0.0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        map.BuildCsgWorld();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    const WorldFigures ours = Measure(map);
    state.counters["faces"] = ours.faces;
    state.counters["area"] = ours.area;
    state.counters["volume"] = ours.carved;
    BuildMillis()[state.range(0)] = totalMs / double(runs);
    const ReferenceFigures ref = RunReference(boxes);
    if (ref.ran) {
        state.counters["ref_ms"] = ref.ms;
        state.counters["ref_faces"] = ref.faces;
        state.counters["ref_area"] = ref.area;
        state.counters["ref_volume"] = ref.carved;
        std::printf("%5d brushes: ours %.1f ms, %d faces, area %.4f, volume %.4f | CGAL %.1f ms, %d faces, "
                    "area %.4f, volume %.4f | relative differences %.2e %.2e\n",
                    int32_t(boxes.size()), totalMs / double(runs), ours.faces, ours.area, ours.carved, ref.ms,
                    ref.faces, ref.area, ref.carved, std::fabs(ours.area - ref.area) / ref.area,
                    std::fabs(ours.carved - ref.carved) / ref.carved);
    }
    const auto& millis = BuildMillis();
    if (millis.size() == 3) {
        const double x0 = std::log(double(millis.begin()->first)), y0 = std::log(millis.begin()->second);
        const double x1 = std::log(double(millis.rbegin()->first)), y1 = std::log(millis.rbegin()->second);
        std::printf("log-log slope of the build time, 100 to 1,000 brushes: %.2f\n", (y1 - y0) / (x1 - x0));
    }
}
BENCHMARK(BM_BuildCsgWorld)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
