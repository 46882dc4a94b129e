// ear_clip_native POLYGON_FILE REPEATS: the calibration yardstick of the
// triangulation benchmark (geom/bench/EarClipKernel.h) built for the machine
// itself. Clips every polygon of the file (one per line: x y x y ...) REPEATS
// times and prints the best processor time of one pass in seconds and the
// triangle count.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "geom/bench/EarClipKernel.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ear_clip_native POLYGON_FILE REPEATS\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::vector<std::vector<EarClipPoint>> polygons;
    for (std::string line; std::getline(file, line);) {
        std::istringstream numbers(line);
        std::vector<EarClipPoint> polygon;
        for (EarClipPoint p; numbers >> p.x >> p.y;)
            polygon.push_back(p);
        polygons.push_back(std::move(polygon));
    }
    if (polygons.empty()) {
        std::fprintf(stderr, "ear_clip_native: no polygons in %s\n", argv[1]);
        return 1;
    }
    double best = 1e30;
    int64_t triangles = 0;
    for (int repeat = std::atoi(argv[2]); repeat > 0; --repeat) {
        const std::clock_t start = std::clock();
        triangles = EarClipAll(polygons);
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        best = seconds < best ? seconds : best;
    }
    std::printf("%.9g %lld\n", best, static_cast<long long>(triangles));
    return 0;
}
