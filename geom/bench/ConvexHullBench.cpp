// The exact convex hull of 10,000 random points beside qconvex (qhull's
// command-line tool, started as a process on the same points and timed
// whole) when it is installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/random/Random.h"
#include "core/tests/TestFolder.h"
#include "geom/ConvexHull.h"
#include "geom/tests/RandomShapes.h"

using namespace Geom;

namespace {

constexpr int32_t kPoints = 10000;

const Array<Vec3>& Cloud()
{
    static const Array<Vec3> points = GeomShapes::RandomCubeCloud(kPoints, 10000);
    return points;
}

void BM_ConvexHull3(benchmark::State& state)
{
    int32_t corners = 0;
    for (auto _ : state) {
        ConvexHull3 hull;
        hull.Build(Cloud());
        corners = hull.points.count;
    }
    state.counters["corners"] = corners;
}

void BM_Qconvex(benchmark::State& state)
{
    if (std::system("command -v qconvex >/dev/null 2>&1") != 0) {
        state.SkipWithError("qconvex (Debian package qhull-bin) is not installed");
        return;
    }
    TestFolder folder;
    std::string input = "3\n" + std::to_string(kPoints) + "\n";
    char line[96];
    for (const Vec3& p : Cloud()) {
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
        input += line;
    }
    folder.Write("cloud.txt", input);
    const std::string command = "qconvex Fx < '" + folder / "cloud.txt" + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("qconvex failed");
}

BENCHMARK(BM_ConvexHull3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Qconvex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
