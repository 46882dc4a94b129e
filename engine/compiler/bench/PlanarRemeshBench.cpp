// RemeshPlanarPolys on coplanar selections of 16, 256 and 4,096 cells:
// square grids of unit cells (quads, every third cell cut into two
// triangles, so about 1.3 polygons per cell) with sixteen single-cell holes
// spread over the inside of the two larger grids.
// Each run prints the output's triangle count and area beside the input's
// area (counters tris, area, input_area).
// BM_RemeshPlanarCgal runs the same polygons in the same order through
// CGAL's exact union (Polygon_set_2::join) and a constrained Delaunay
// triangulation of each joined outline with its holes (the program
// planar_union_cdt, bench/cgal/), timed by that program itself.
//
// Goal: faster than CGAL on every selection, with areas equal within 1e-4.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/system/Core.h"
#include "engine/compiler/PlanarRemesh.h"
#include "engine/editor/EdGeometry.h"

namespace {

void StartRemeshBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

EdVertex RemeshBenchVertex(float x, float y)
{
    EdVertex v;
    v.Clear();
    v.pos = Geom::Vec3(x, y, 0.0f);
    return v;
}

void AddRemeshBenchPoly(Array<EdPoly>& polys, std::initializer_list<EdVertex> verts)
{
    EdPoly poly;
    for (const EdVertex& v : verts)
        poly.verts.Add(v);
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    polys.Add(poly);
}

// About `count` cells; holes every `holeStep` cells along both axes.
Array<EdPoly> RemeshBenchGrid(int32_t count, double& area)
{
    const int32_t side = int32_t(std::lround(std::sqrt(double(count))));
    const int32_t holeStep = side >= 16 ? side / 4 : side;
    Array<EdPoly> polys;
    area = 0.0;
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            const bool hole = holeStep < side && i % holeStep == holeStep / 2 && j % holeStep == holeStep / 2;
            if (hole)
                continue;
            const EdVertex a = RemeshBenchVertex(float(i), float(j)), b = RemeshBenchVertex(float(i + 1), float(j));
            const EdVertex c = RemeshBenchVertex(float(i + 1), float(j + 1)), d = RemeshBenchVertex(float(i), float(j + 1));
            if ((i + j) % 3 == 0) {
                AddRemeshBenchPoly(polys, {a, b, c});
                AddRemeshBenchPoly(polys, {a, c, d});
            } else {
                AddRemeshBenchPoly(polys, {a, b, c, d});
            }
            area += 1.0;
        }
    return polys;
}

double RemeshBenchArea(const Array<EdPoly>& triangles)
{
    double sum = 0.0;
    for (const EdPoly& t : triangles) {
        const Geom::Vec3 e1 = t.verts[1].pos - t.verts[0].pos, e2 = t.verts[2].pos - t.verts[0].pos;
        sum += 0.5 * std::fabs(double(e1.x) * e2.y - double(e1.y) * e2.x);
    }
    return sum;
}

void BM_RemeshPlanarPolys(benchmark::State& state)
{
    StartRemeshBenchCore();
    double inputArea = 0.0;
    const Array<EdPoly> input = RemeshBenchGrid(int32_t(state.range(0)), inputArea);
    Array<EdPoly> output;
    for (auto _ : state) {
        RemeshPlanarPolys(input, output);
        benchmark::DoNotOptimize(output.count);
    }
    state.counters["polys"] = double(input.count);
    state.counters["tris"] = double(output.count);
    state.counters["area"] = RemeshBenchArea(output);
    state.counters["input_area"] = inputArea;
}
BENCHMARK(BM_RemeshPlanarPolys)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

#ifdef ENGINE_PLANAR_UNION_CDT
void BM_RemeshPlanarCgal(benchmark::State& state)
{
    StartRemeshBenchCore();
    double inputArea = 0.0;
    const Array<EdPoly> input = RemeshBenchGrid(int32_t(state.range(0)), inputArea);
    const std::string path = "/tmp/planar_remesh_bench_" + std::to_string(state.range(0)) + ".txt";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot write the polygon file");
        return;
    }
    for (const EdPoly& poly : input) {
        std::fprintf(file, "%d", poly.verts.count);
        for (const EdVertex& v : poly.verts)
            std::fprintf(file, " %.9g %.9g", double(v.pos.x), double(v.pos.y));
        std::fprintf(file, "\n");
    }
    std::fclose(file);
    const std::string command =
        std::string(ENGINE_PLANAR_UNION_CDT_RUNNER) + " \"" + ENGINE_PLANAR_UNION_CDT + "\" " + path;
    double ms = 0.0, area = 0.0;
    long triangles = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        const bool ran = pipe && std::fscanf(pipe, "%lf %ld %lf", &ms, &triangles, &area) == 3;
        if (pipe)
            pclose(pipe);
        if (!ran) {
            state.SkipWithError("planar_union_cdt did not answer");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["polys"] = double(input.count);
    state.counters["tris"] = double(triangles);
    state.counters["area"] = area;
    state.counters["input_area"] = inputArea;
}
BENCHMARK(BM_RemeshPlanarCgal)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
#endif

}  // namespace
