#pragma once
// Generated navigation-mesh input shared by the tests and the benchmarks: a
// soup of blocks of 8 x 8 units side by side, each with a floor of 1 x 1
// tiles, a box, ramps of 30 and 50 degrees, stairs and a bridge, placed with
// a seeded jitter, so every soup of a given size is the same.
#include <cmath>
#include <random>
#include <vector>

#include "engine/editor/NavMeshBuilder.h"
#include "geom/Vec3.h"

namespace NavTest {

using Geom::Vec3;

// About 170 triangles per block.
class NavScene {
public:
    std::vector<NavInputTriangle> triangles;

    NavScene(int32_t blocksX, int32_t blocksY)
    {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
        for (int32_t by = 0; by < blocksY; ++by)
            for (int32_t bx = 0; bx < blocksX; ++bx)
                AddBlock(float(bx) * 8.0f, float(by) * 8.0f, jitter(random), jitter(random));
    }

private:
    // Corners clockwise seen from the side the face looks at.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        triangles.push_back({a, b, c, 0});
        triangles.push_back({a, c, d, 0});
    }

    // A face looking up: clockwise seen from above.
    void UpQuad(float x0, float y0, float x1, float y1, float z00, float z01, float z11, float z10)
    {
        Quad(Vec3(x0, y0, z00), Vec3(x0, y1, z01), Vec3(x1, y1, z11), Vec3(x1, y0, z10));
    }

    void DownQuad(float x0, float y0, float x1, float y1, float z)
    {
        Quad(Vec3(x0, y0, z), Vec3(x1, y0, z), Vec3(x1, y1, z), Vec3(x0, y1, z));
    }

    void Box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        UpQuad(x0, y0, x1, y1, z1, z1, z1, z1);
        DownQuad(x0, y0, x1, y1, z0);
        Quad(Vec3(x0, y0, z0), Vec3(x0, y0, z1), Vec3(x1, y0, z1), Vec3(x1, y0, z0));
        Quad(Vec3(x1, y1, z0), Vec3(x1, y1, z1), Vec3(x0, y1, z1), Vec3(x0, y1, z0));
        Quad(Vec3(x0, y1, z0), Vec3(x0, y1, z1), Vec3(x0, y0, z1), Vec3(x0, y0, z0));
        Quad(Vec3(x1, y0, z0), Vec3(x1, y0, z1), Vec3(x1, y1, z1), Vec3(x1, y1, z0));
    }

    void Ramp(float x0, float y0, float length, float degrees)
    {
        const float rise = length * std::tan(degrees * 3.14159265f / 180.0f);
        UpQuad(x0, y0, x0 + length, y0 + 1.0f, 0.0f, 0.0f, rise, rise);
        triangles.push_back({Vec3(x0, y0, 0), Vec3(x0 + length, y0, rise), Vec3(x0 + length, y0, 0), 0});
        triangles.push_back({Vec3(x0, y0 + 1, 0), Vec3(x0 + length, y0 + 1, 0), Vec3(x0 + length, y0 + 1, rise), 0});
    }

    void AddBlock(float ox, float oy, float u, float v)
    {
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i)
                UpQuad(ox + float(i), oy + float(j), ox + float(i + 1), oy + float(j + 1), 0, 0, 0, 0);
        Box(ox + 0.5f + u, oy + 0.5f + v, 0.0f, ox + 2.0f + u, oy + 2.0f + v, 1.5f);
        Ramp(ox + 4.0f, oy + 0.5f, 3.0f, 30.0f);
        Ramp(ox + 4.0f, oy + 2.0f, 1.5f, 50.0f);
        for (int32_t s = 0; s < 4; ++s) {
            const float x = ox + 0.5f + 0.5f * float(s), top = 0.25f * float(s + 1);
            UpQuad(x, oy + 4.0f, x + 0.5f, oy + 6.0f, top, top, top, top);
            Quad(Vec3(x, oy + 4.0f, top - 0.25f), Vec3(x, oy + 4.0f, top), Vec3(x, oy + 6.0f, top),
                 Vec3(x, oy + 6.0f, top - 0.25f));
        }
        UpQuad(ox + 3.5f, oy + 4.5f + v, ox + 7.5f, oy + 5.5f + v, 2.5f, 2.5f, 2.5f, 2.5f);
        DownQuad(ox + 3.5f, oy + 4.5f + v, ox + 7.5f, oy + 5.5f + v, 2.25f);
    }
};

}  // namespace NavTest
