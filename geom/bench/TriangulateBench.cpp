// Triangulation of 10,000 random simple polygons (4 to 64 corners) against
// the earcut JavaScript library run by node on the same polygons (it is
// installed on first use with npm into /tmp/engine-npm; without node or npm
// its benchmark reports an error and the others run). Clipping throughput in
// polygons per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/random/Random.h"
#include "geom/Polygon3.h"
#include "geom/Triangulate.h"
#include "geom/tests/RandomShapes.h"

using namespace Geom;

namespace {

const Array<Array<Vec2>>& Polygons()
{
    static const Array<Array<Vec2>> polygons = GeomShapes::RandomStarPolygons(10000, 1234);
    return polygons;
}

void Triangulate(benchmark::State& state)
{
    const auto& polygons = Polygons();
    Array<PolygonPiece> triangles;
    for (auto _ : state) {
        for (const Array<Vec2>& polygon : polygons) {
            triangles.Clear();
            TriangulatePolygon(polygon, triangles, state.range(0) != 0);
            benchmark::DoNotOptimize(triangles.count);
        }
    }
    state.SetItemsProcessed(state.iterations() * polygons.count);
}
BENCHMARK(Triangulate)->Arg(0)->Arg(1)->ArgNames({"bestEar"})->Unit(benchmark::kMillisecond);

bool RunEarcut(double& seconds, std::string& error)
{
    const char* npm = "/tmp/engine-npm";
    const std::string module = std::string(npm) + "/node_modules/earcut/src/earcut.js";
    if (FILE* probe = std::fopen(module.c_str(), "r"))
        std::fclose(probe);
    else if (std::system("npm install --prefix /tmp/engine-npm earcut@3 --silent >/dev/null 2>&1") != 0) {
        error = "npm could not install earcut";
        return false;
    }
    const char* path = "/tmp/engine-triangulate-polygons.txt";
    FILE* file = std::fopen(path, "w");
    if (!file) {
        error = "cannot write the polygon file";
        return false;
    }
    for (const Array<Vec2>& polygon : Polygons()) {
        for (const Vec2& p : polygon)
            std::fprintf(file, "%.9g %.9g ", double(p.x), double(p.y));
        std::fprintf(file, "\n");
    }
    std::fclose(file);
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/geom/bench/earcut_time.mjs";
    const std::string command = "node " + script + " " + module + " " + path + " 5";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
        if (pipe)
            pclose(pipe);
        error = "node did not run " + script + " (set ENGINE_SOURCE_DIR to the repository)";
        return false;
    }
    pclose(pipe);
    return true;
}

// Reports earcut's own best pass time as this benchmark's time.
void EarcutReference(benchmark::State& state)
{
    for (auto _ : state) {
        double seconds = 0.0;
        std::string error;
        if (!RunEarcut(seconds, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * Polygons().count);
}
BENCHMARK(EarcutReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void ClipByPlane(benchmark::State& state)
{
    Random random;
    random.Seed(5);
    Array<Polygon3> polygons;
    Array<Plane3> planes;
    for (int32_t i = 0; i < 1000; ++i) {
        Polygon3 polygon;
        const int32_t corners = 3 + int32_t(random.Next() % 10);
        for (int32_t k = 0; k < corners; ++k) {
            const float angle = float(k) * 6.2831853f / float(corners);
            polygon.points.Add(Vec3(std::cos(angle) * 8.0f, std::sin(angle) * 8.0f, float(random.Next() % 7)));
        }
        polygon.plane = polygon.ComputePlane();
        polygons.Add(std::move(polygon));
        const Vec3 n = Vec3(float(random.Next() % 200) - 100.0f, float(random.Next() % 200) - 100.0f, 50.0f).Normalized();
        planes.Add(Plane3(n, float(random.Next() % 8) - 4.0f));
    }
    Polygon3 work;
    for (auto _ : state) {
        for (int32_t i = 0; i < polygons.count; ++i) {
            work.points.Assign(polygons[i].points);
            work.plane = polygons[i].plane;
            work.ClipByPlane(planes[i], nullptr, 1.0f / 1152.0f);
            benchmark::DoNotOptimize(work.points.count);
        }
    }
    state.SetItemsProcessed(state.iterations() * polygons.count);
}
BENCHMARK(ClipByPlane);

}  // namespace
