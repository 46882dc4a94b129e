// Triangulation of 10,000 random simple polygons (4 to 64 corners) against
// the earcut JavaScript library run by node on the same polygons (it is
// installed on first use with npm into /tmp/engine-npm; without node or npm
// its benchmark reports an error and the others run). Clipping throughput in
// polygons per second.
//
// earcut exists only natively, so its benchmark prints a calibration beside
// the ratio: a plain ear clipper (EarClipKernel.h) timed in this program and
// as the native program ear_clip_native beside it, on the same polygons.
// "i386OverNative" is how much slower that work runs as the engine is built
// (emulated or not); "calibratedRatio" is the engine's time over earcut's
// with that factor taken out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/random/Random.h"
#include "geom/Polygon3.h"
#include "geom/Triangulate.h"
#include "geom/bench/EarClipKernel.h"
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

constexpr int kReferencePasses = 5;
constexpr const char* kPolygonFile = "/tmp/engine-triangulate-polygons.txt";

// The polygons as text for the programs beside this one (x y x y ... per line).
bool WritePolygonFile()
{
    FILE* file = std::fopen(kPolygonFile, "w");
    if (!file)
        return false;
    for (const Array<Vec2>& polygon : Polygons()) {
        for (const Vec2& p : polygon)
            std::fprintf(file, "%.9g %.9g ", double(p.x), double(p.y));
        std::fprintf(file, "\n");
    }
    return std::fclose(file) == 0;
}

// Runs a command that prints a time in seconds first; false when it did not.
bool ReadSecondsFrom(const std::string& command, double& seconds)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
    return pclose(pipe) == 0 && read;
}

// The best of kReferencePasses passes of work, in seconds of processor time
// (as the programs beside this one count them): on a busy machine wall time
// would measure the other processes.
template <typename Work>
double BestPass(Work work)
{
    double best = 1e30;
    for (int pass = 0; pass < kReferencePasses; ++pass) {
        const std::clock_t start = std::clock();
        work();
        best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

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
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/geom/bench/earcut_time.mjs";
    const std::string command =
        "node " + script + " " + module + " " + kPolygonFile + " " + std::to_string(kReferencePasses);
    if (!ReadSecondsFrom(command, seconds)) {
        error = "node did not run " + script + " (set ENGINE_SOURCE_DIR to the repository)";
        return false;
    }
    return true;
}

// This program's folder, where ear_clip_native is built.
std::string OwnFolder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string self = length > 0 ? std::string(path, size_t(length)) : std::string();
    return self.substr(0, self.find_last_of('/') + 1);
}

// The calibration factor: the ear clipper's time here over its native time.
bool Calibrate(double& factor, std::string& error)
{
    std::vector<std::vector<EarClipPoint>> polygons;
    for (const Array<Vec2>& polygon : Polygons()) {
        polygons.emplace_back();
        for (const Vec2& p : polygon)
            polygons.back().push_back({p.x, p.y});
    }
    const double here = BestPass([&] { benchmark::DoNotOptimize(EarClipAll(polygons)); });
    double native = 0.0;
    const std::string command = OwnFolder() + "ear_clip_native " + kPolygonFile + " " + std::to_string(kReferencePasses);
    if (!ReadSecondsFrom(command, native) || native <= 0.0) {
        error = "could not run " + command;
        return false;
    }
    factor = here / native;
    return true;
}

// earcut's best pass time as this benchmark's time, the engine's best pass
// over it as "ratio", and the calibration beside them.
void EarcutReference(benchmark::State& state)
{
    for (auto _ : state) {
        double earcut = 0.0;
        double factor = 0.0;
        std::string error;
        if (!WritePolygonFile() || !RunEarcut(earcut, error) || !Calibrate(factor, error)) {
            state.SkipWithError(error.empty() ? "cannot write the polygon file" : error.c_str());
            return;
        }
        Array<PolygonPiece> triangles;
        const double engine = BestPass([&] {
            for (const Array<Vec2>& polygon : Polygons()) {
                triangles.Clear();
                TriangulatePolygon(polygon, triangles, false);
            }
        });
        state.SetIterationTime(earcut);
        state.counters["ratio"] = engine / earcut;
        state.counters["i386OverNative"] = factor;
        state.counters["calibratedRatio"] = engine / factor / earcut;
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
