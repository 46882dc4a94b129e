// The lightmap benchmarks' scene and start-up: a closed 8 x 8 x 8 room of
// six quads with 2,000 small random triangles of clutter inside it.
#pragma once

#include <cstring>
#include <random>

#include "core/system/Core.h"
#include "engine/lightmap/Lightmapper.h"

// Every chart's lighting layers, bit for bit, so that a faster stage can
// show it changed nothing.
inline uint64_t LightmapLayersChecksum(const Lightmapper& lightmapper)
{
    uint64_t sum = 0;
    for (const LightmapGroup* chart : lightmapper.charts)
        for (const Array<Geom::Vec3>& layer : chart->layers)
            for (const Geom::Vec3& v : layer) {
                uint32_t bits[3];
                std::memcpy(bits, &v, sizeof(bits));
                sum = sum * 1099511628211ull + bits[0] + (uint64_t(bits[1]) << 11) + (uint64_t(bits[2]) << 22);
            }
    return sum;
}

// Core once per benchmark program, whichever benchmark runs first.
inline void StartLightmapBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

inline void AddLightmapBenchQuad(Lightmapper& lightmapper, const Geom::Vec3& a, const Geom::Vec3& b,
                                 const Geom::Vec3& c, const Geom::Vec3& d, int32_t id)
{
    const Geom::Vec3 normal = Cross(b - a, c - a).Normalized();
    const Geom::Vec3 corners[2][3] = {{a, b, c}, {a, c, d}};
    for (const auto& tri : corners) {
        LightmapInputTriangle input;
        for (int32_t k = 0; k < 3; ++k) {
            input.positions[k] = tri[k];
            input.normals[k] = normal;
        }
        input.material = "bench";
        input.group = 0;
        input.id = id;
        lightmapper.AddTriangle(input);
    }
}

// The room's six walls facing inwards, ids 0 to 5.
inline void AddLightmapBenchWalls(Lightmapper& lightmapper)
{
    const float s = 8.0f;
    AddLightmapBenchQuad(lightmapper, {0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, 0);
    AddLightmapBenchQuad(lightmapper, {0, 0, s}, {0, s, s}, {s, s, s}, {s, 0, s}, 1);
    AddLightmapBenchQuad(lightmapper, {0, 0, 0}, {0, s, 0}, {0, s, s}, {0, 0, s}, 2);
    AddLightmapBenchQuad(lightmapper, {s, 0, 0}, {s, 0, s}, {s, s, s}, {s, s, 0}, 3);
    AddLightmapBenchQuad(lightmapper, {0, 0, 0}, {0, 0, s}, {s, 0, s}, {s, 0, 0}, 4);
    AddLightmapBenchQuad(lightmapper, {0, s, 0}, {s, s, 0}, {s, s, s}, {0, s, s}, 5);
}

// Walls with ids 0 to 5, clutter with ids from 100; the same scene each call.
inline void AddLightmapBenchRoom(Lightmapper& lightmapper)
{
    AddLightmapBenchWalls(lightmapper);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    int32_t added = 0;
    while (added < 2000) {
        const Geom::Vec3 c(0.5f + unit(random) * 7, 0.5f + unit(random) * 7, 0.3f + unit(random) * 7.4f);
        LightmapInputTriangle input;
        for (Geom::Vec3& p : input.positions)
            p = c + Geom::Vec3(normal(random), normal(random), normal(random)) * 0.15f;
        const Geom::Vec3 n = Cross(input.positions[1] - input.positions[0], input.positions[2] - input.positions[0]);
        for (Geom::Vec3& corner : input.normals)
            corner = n.Normalized();
        input.material = "bench";
        input.group = 0;
        input.id = 100 + added;
        added += lightmapper.AddTriangle(input) >= 0;
    }
}
