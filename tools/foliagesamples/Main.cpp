// foliagesamples <out.bin> [minimum distance]: a tileable Poisson-disk
// pattern in the unit square, written as the foliage generator reads it.
// Darts are thrown at the square from a fixed seed and kept when no kept
// point lies closer than the minimum distance, measured with wrap-around so
// that tiles placed side by side keep it across their edges too. The pattern
// is the same on every machine.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/io/File.h"
#include "core/random/Random.h"
#include "core/system/Core.h"
#include "engine/runtime/FoliageGenerator.h"

namespace {

constexpr float kDefaultMinDistance = 1.0f / 24.0f;
constexpr int32_t kDartsPerPoint = 60;           // misses in a row before the square counts as full
constexpr int64_t kSeed = 0x5eed;

float WrappedDistanceSquared(const Geom::Vec2& a, const Geom::Vec2& b)
{
    float dx = std::fabs(a.x - b.x);
    float dy = std::fabs(a.y - b.y);
    dx = std::fmin(dx, 1.0f - dx);
    dy = std::fmin(dy, 1.0f - dy);
    return dx * dx + dy * dy;
}

Array<Geom::Vec2> ThrowDarts(float minDistance)
{
    Random random;
    random.Seed(kSeed);
    Array<Geom::Vec2> points;
    const float unit = 1.0f / 4294967296.0f;
    for (int32_t misses = 0; misses < kDartsPerPoint * (points.count + 1);) {
        const Geom::Vec2 dart(float(random.Next()) * unit, float(random.Next()) * unit);
        if (dart.x >= 1.0f || dart.y >= 1.0f)
            continue;
        bool clear = true;
        for (const Geom::Vec2& point : points)
            if (WrappedDistanceSquared(dart, point) < minDistance * minDistance) {
                clear = false;
                break;
            }
        if (clear) {
            points.Add(dart);
            misses = 0;
        } else {
            ++misses;
        }
    }
    return points;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: foliagesamples <out.bin> [minimum distance]\n");
        return 2;
    }
    const float minDistance = argc == 3 ? std::strtof(argv[2], nullptr) : kDefaultMinDistance;
    if (!(minDistance > 0.0f && minDistance < 0.5f)) {
        std::fprintf(stderr, "foliagesamples: the minimum distance must lie in (0, 0.5)\n");
        return 2;
    }
    Core::Init(nullptr);
    FoliageGenerator generator;
    generator.samples = ThrowDarts(minDistance);
    generator.spacing = minDistance;
    File file;
    const bool written = file.Open(String(argv[1]), "w") &&
                         generator.SaveSamples(file) && file.Close();
    std::printf("%d samples, spacing %g\n", generator.samples.count, double(minDistance));
    Core::Shutdown();
    if (!written) {
        std::fprintf(stderr, "foliagesamples: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
