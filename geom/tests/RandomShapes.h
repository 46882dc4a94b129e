#pragma once
// The random shapes that the geometry benchmarks time and the output
// checksum tests pin down, made in one place so both see the same ones.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/random/Random.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

namespace GeomShapes {

// Simple polygons, counter-clockwise, star-shaped around the origin: 4 to 64
// corners at random angles and radii between 10 and 100.
inline Array<Array<Geom::Vec2>> RandomStarPolygons(int32_t count, int64_t seed)
{
    using Geom::Vec2;
    Array<Array<Vec2>> all;
    Random random;
    random.Seed(seed);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t corners = 4 + int32_t(random.Next() % 61);
        Array<double> angles;
        for (int32_t k = 0; k < corners; ++k)
            angles.Add((random.Next() % 1000000) * (6.283185307179586 / 1000000.0));
        std::sort(angles.begin(), angles.end());
        Array<Vec2> polygon;
        for (double angle : angles) {
            const double radius = 10.0 + (random.Next() % 1000) * 0.09;
            polygon.Add(Vec2(float(std::cos(angle) * radius), float(std::sin(angle) * radius)));
        }
        all.Add(std::move(polygon));
    }
    return all;
}

// Points spread evenly in the cube [-100, 100)³, 24 random bits per coordinate.
inline Array<Geom::Vec3> RandomCubeCloud(int32_t count, int64_t seed)
{
    Array<Geom::Vec3> out;
    Random random;
    random.Seed(seed);
    auto coordinate = [&] { return float(random.Next() >> 8) / 16777216.0f * 200.0f - 100.0f; };
    for (int32_t i = 0; i < count; ++i) {
        const float x = coordinate();
        const float y = coordinate();
        const float z = coordinate();
        out.Add(Geom::Vec3(x, y, z));
    }
    return out;
}

}  // namespace GeomShapes
