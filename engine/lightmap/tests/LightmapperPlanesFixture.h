#pragma once
// The indirect-light tests' scene: a floor 40 x 40 at z = 0 facing up under
// a ceiling 40 x 40 at z = 1, so every gather ray from the floor's middle
// meets the ceiling and the expected light is a sum over the ray pattern.
#include <cmath>
#include <vector>

#include "engine/lightmap/tests/LightmapperRoomFixture.h"

class LightmapperPlanesTest : public LightmapperRoomTest {
protected:
    static constexpr float kPlane = 40.0f;
    static constexpr float kHalf = 0.5f;

    static LightmapperSettings PlaneSettings(float texelSize, int32_t gatherRays, int32_t flags)
    {
        LightmapperSettings settings;
        settings.supersample = false;
        settings.texelSize = texelSize;
        settings.gatherRays = gatherRays;
        settings.flags = flags;
        return settings;
    }
    // Quad c0 c1 c2 c3 of one material; returns its first triangle.
    static int32_t AddPlaneQuad(Lightmapper& lightmapper, const Geom::Vec3& c0, const Geom::Vec3& c1,
                                const Geom::Vec3& c2, const Geom::Vec3& c3, const char* material, int32_t id)
    {
        const Geom::Vec3 normal = Cross(c1 - c0, c2 - c0).Normalized();
        int32_t first = -1;
        for (LightmapInputTriangle input : {Triangle(c0, c1, c2, material), Triangle(c0, c2, c3, material)}) {
            for (Geom::Vec3& n : input.normals)
                n = normal;
            input.id = id;
            const int32_t index = lightmapper.AddTriangle(input);
            EXPECT_GE(index, 0);
            if (first < 0)
                first = index;
        }
        return first;
    }
    static int32_t AddFloor(Lightmapper& lightmapper, const char* material = "floor")
    {
        const float s = kPlane;
        return AddPlaneQuad(lightmapper, {0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, material, 0);
    }
    // The ceiling faces down unless facingUp; it glows (0.5, 0.5, 0.5) and
    // reflects (0.5, 0.5, 0.5).
    static int32_t AddCeiling(Lightmapper& lightmapper, bool facingUp = false)
    {
        const float s = kPlane;
        const int32_t first = facingUp ? AddPlaneQuad(lightmapper, {0, 0, 1}, {s, 0, 1}, {s, s, 1}, {0, s, 1}, "glow", 1)
                                       : AddPlaneQuad(lightmapper, {0, 0, 1}, {0, s, 1}, {s, s, 1}, {s, 0, 1}, "glow", 1);
        EXPECT_TRUE(lightmapper.SetMaterialColors(String("glow"), {kHalf, kHalf, kHalf}, {kHalf, kHalf, kHalf}));
        return first;
    }
    // Boxes of clutter on the room's floor (rows of four) and a panel glowing
    // (2, 1.5, 1) under its ceiling.
    static void AddClutter(Lightmapper& lightmapper, int32_t boxes)
    {
        for (int32_t i = 0; i < boxes; ++i) {
            const Geom::Vec3 lo(0.5f + float(i % 4) * 1.9f, 0.5f + float(i / 4) * 2.5f, float(i % 3) * 0.7f);
            AddBox(lightmapper, lo, lo + Geom::Vec3(0.8f, 1.1f, 0.6f + float(i % 2)), 10 + i * 6);
        }
        AddPlaneQuad(lightmapper, {3, 3, 7.9f}, {3, 5, 7.9f}, {5, 5, 7.9f}, {5, 3, 7.9f}, "glow", 100);
        EXPECT_TRUE(lightmapper.SetMaterialColors(String("glow"), {2, 1.5f, 1}, {0.5f, 0.5f, 0.5f}));
    }
    // The cluttered room's lights: two static point lights and a dynamic one.
    static void AddClutteredRoomLights(Lightmapper& lightmapper)
    {
        lightmapper.AddLight(PointLight(Geom::Vec3(2, 2, 6)));
        lightmapper.AddLight(PointLight(Geom::Vec3(6, 5, 3)));
        LightmapLight dynamic = PointLight(Geom::Vec3(5, 2, 2));
        dynamic.dynamic = 1;
        lightmapper.AddLight(dynamic);
    }
    static void SetReflectance(Lightmapper& lightmapper, const char* material, const Geom::Vec3& reflectance)
    {
        EXPECT_TRUE(lightmapper.SetMaterialColors(String(material), {0, 0, 0}, reflectance));
    }
    // As the bake marks glowing materials' triangles before anything else.
    static void MarkGlowingTriangles(Lightmapper& lightmapper)
    {
        for (LightmapTriangle& triangle : lightmapper.triangles) {
            const Geom::Vec3& e = lightmapper.materials[triangle.material].emissive;
            if (e.x != 0.0f || e.y != 0.0f || e.z != 0.0f)
                triangle.flags |= kLightmapEmitter | kLightmapLit;
        }
    }
    // The stages before the gather.
    static void Prepare(Lightmapper& lightmapper)
    {
        MarkGlowingTriangles(lightmapper);
        Bake(lightmapper);
    }
    // The texel of triangle's chart whose centre lies nearest (x, y).
    static int32_t TexelNear(const Lightmapper& lightmapper, int32_t triangle, float x, float y)
    {
        const LightmapGroup& chart = *lightmapper.charts[lightmapper.triangles[triangle].chart];
        int32_t best = -1;
        float bestDistance = 1e30f;
        for (int32_t ty = 0; ty < chart.height; ++ty) {
            for (int32_t tx = 0; tx < chart.width; ++tx) {
                const Geom::Vec3 p = Geom::Vec3(float(tx), float(ty), 1) * chart.projection;
                const float d = std::fabs(p.x - x) + std::fabs(p.y - y);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = ty * chart.width + tx;
                }
            }
        }
        return best;
    }
    static const Geom::Vec3& LayerNear(const Lightmapper& lightmapper, int32_t triangle, float x, float y,
                                       int32_t layer = 0)
    {
        const LightmapGroup& chart = *lightmapper.charts[lightmapper.triangles[triangle].chart];
        return chart.layers[layer][TexelNear(lightmapper, triangle, x, y)];
    }
    // Texel's first sample moved off every triangle (its other samples kept):
    // its run of samplesPerTexel splits into (-1, 1) and the rest.
    static void DropFirstSample(Lightmapper& lightmapper, int32_t chartIndex, int32_t texel)
    {
        LightmapGroup& chart = *lightmapper.charts[chartIndex];
        int32_t indexes[kLightmapMaxSamples];
        int32_t run = 0;
        for (int32_t t = 0; t < texel; ++t)
            lightmapper.DecodeTexelSamples(chart, indexes, run);
        ASSERT_EQ(int32_t(chart.runLengths[run]), chart.samplesPerTexel);
        std::vector<int32_t> runTriangles(chart.runTriangles.begin(), chart.runTriangles.end());
        std::vector<uint8_t> runLengths(chart.runLengths.begin(), chart.runLengths.end());
        runTriangles.insert(runTriangles.begin() + run, -1);
        runLengths.insert(runLengths.begin() + run, uint8_t(1));
        runLengths[run + 1] = uint8_t(runLengths[run + 1] - 1);
        chart.runTriangles.Clear();
        chart.runLengths.Clear();
        for (size_t i = 0; i < runTriangles.size(); ++i) {
            chart.runTriangles.Add(runTriangles[i]);
            chart.runLengths.Add(runLengths[i]);
        }
        for (LightmapGroupTask& task : lightmapper.groupTasks)
            if (task.chart == chartIndex && task.firstRow * chart.width > texel)
                task.firstRun += 1;
    }
};
