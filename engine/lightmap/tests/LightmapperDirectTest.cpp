// Direct lighting on a closed room: point, directional, spot, ambient and
// dynamic lights, shadows, partial texels, one basis, the chart filter, and
// results that do not depend on the worker count.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/lightmap/tests/LightmapperRoomFixture.h"

// Bakes small scenes and checks the charts' layers against values worked out separately from the
// sample points, or against a second bake that must agree. A test adds triangles and lights, runs
// the bake stages, then finds a chart through the index stored in its triangles and reads texels
// as y * width + x. Where rays matter, the stages are run one by one so that the shared rayTests
// counter can be reset just before the stage under test. Tests that change the worker count do so
// on the global job system and set it back to one worker at the end.
class LightmapperDirectTest : public LightmapperRoomTest {};

// One point light at the room's centre: layer 0 is the cosine at the sample
// point, layers 2 and 1 the formulas from the same sample points.
TEST_F(LightmapperDirectTest, PointLightOnTheFloor)
{
    Lightmapper lightmapper(RoomSettings());
    AddRoom(lightmapper);
    const Geom::Vec3 lightPosition(4, 4, 4);
    lightmapper.AddLight(PointLight(lightPosition));
    Bake(lightmapper);
    const int32_t floorIndex = lightmapper.triangles[0].chart;
    const LightmapGroup& floor = *lightmapper.charts[floorIndex];
    // The loops and indices below use 33 as a literal row width, so a chart of another size must
    // stop the test here.
    ASSERT_EQ(floor.width, 33);
    ASSERT_EQ(floor.height, 33);
    const Geom::Vec3 sample = FloorSample(floor, 16, 16, 0);
    EXPECT_NEAR(sample.x, 4.0275908f, 1e-6f);
    EXPECT_NEAR(sample.y, 4.1108818f, 1e-6f);
    // The sample lies slightly off the point under the light, so the cosine is just below 1: the
    // offsets 0.0276 and 0.1109 give a distance of sqrt(16 + 0.0131) = 4.00163, and 4 / 4.00163 =
    // 0.9995922.
    const Geom::Vec3& texel = floor.layers[0][16 * 33 + 16];
    EXPECT_NEAR(texel.x, 0.9995922f, 1e-5f);
    EXPECT_NEAR(texel.y, 0.9995922f, 1e-5f);
    EXPECT_NEAR(texel.z, 0.9995922f, 1e-5f);

    int32_t checked = 0;
    for (int32_t y = 0; y < 33; ++y) {
        for (int32_t x = 0; x < 33; ++x) {
            if (!Interior(x, y, 33))
                continue;
            const int32_t index = y * 33 + x;
            const Geom::Vec3 s = FloorSample(floor, x, y, 0);
            // The floor normal is +z and the light is 4 above the floor, so the cosine is the
            // height 4 divided by the distance to the sample, with no falloff.
            const float expected0 = 4.0f / (lightPosition - s).Length();
            ASSERT_NEAR(floor.layers[0][index].x, expected0, 1e-5f) << x << " " << y;
            // With one sample per texel there is one run per texel, so decoding can start at the
            // texel's own index instead of walking there from the first run.
            int32_t samples[1], run = index;
            lightmapper.DecodeTexelSamples(floor, samples, run);
            LightmapSurfacePoint point;
            ASSERT_TRUE(lightmapper.EvaluateSample(samples[0], floorIndex, Geom::Vec2(s.x, s.y), point));
            // EvaluateSample must rebuild exactly the point FloorSample gave; otherwise the
            // tangent frame below would belong to another point than the expected values.
            ASSERT_EQ(point.position, s);
            const Geom::Vec3 n(0, 0, 1);
            Geom::Vec3 tangent = point.tangent.Xyz();
            // The interpolated tangent is made perpendicular to the normal again and rescaled, and
            // the sign of w picks the side of the bitangent. Layer 2 is expressed in this frame,
            // so a flipped sign would show up in its y component.
            tangent = (tangent - n * Dot(tangent, n)).Normalized();
            const Geom::Vec3 bitangent = Cross(n, tangent) * (point.tangent.w < 0 ? -1.0f : 1.0f);
            // The direction for layer 2 starts 0.01 above the surface, while its length is the
            // cosine taken at the unlifted sample. Using one point for both would shift the
            // expected components.
            const Geom::Vec3 v = lightPosition - (s + n * 0.01f);
            const Geom::Vec3 d = v / v.Length() * expected0;
            const Geom::Vec3 expected2(Dot(d, tangent), Dot(d, bitangent), Dot(d, n));
            const Geom::Vec3& layer2 = floor.layers[2][index];
            EXPECT_NEAR(layer2.x, expected2.x, 1e-5f);
            EXPECT_NEAR(layer2.y, expected2.y, 1e-5f);
            EXPECT_NEAR(layer2.z, expected2.z, 1e-5f);
            const Geom::Vec3 unit = expected2.Normalized();
            // The layer 2 vector is normalised and turned back from tangent space into world
            // space. Layer 1 is then its cosine with the direction from the unlifted sample to the
            // light, so it comes out close to 1 but not exactly 1.
            const Geom::Vec3 dominant = tangent * unit.x + bitangent * unit.y + n * unit.z;
            const float expected1 = Dot(dominant, (lightPosition - s).Normalized());
            EXPECT_NEAR(floor.layers[1][index].x, expected1, 1e-5f);
            ++checked;
        }
    }
    // The interior leaves out two texels on each side, 33 - 4 = 29 per axis. The count proves that
    // the loop really compared texels.
    EXPECT_EQ(checked, 29 * 29);
    for (const LightmapTriangle& triangle : lightmapper.triangles)
        EXPECT_TRUE(triangle.flags & kLightmapLit);
}

// With 49 samples a texel is the mean over its sample points.
TEST_F(LightmapperDirectTest, SupersampledTexelsAverageTheirSamples)
{
    // The first argument turns on the 49 samples per texel, the second asks for a single basis, as
    // only layer 0 is compared.
    LightmapperSettings settings = RoomSettings(true, 1);
    settings.texelSize = 1.0f;
    Lightmapper lightmapper(settings);
    AddRoom(lightmapper);
    const Geom::Vec3 lightPosition(4, 4, 4);
    lightmapper.AddLight(PointLight(lightPosition));
    Bake(lightmapper);
    const LightmapGroup& floor = ChartOfFace(lightmapper, kFloor);
    // Eight units at one unit per texel take nine texels, one more than the number of steps.
    ASSERT_EQ(floor.width, 9);
    // Texels 2 to 6 keep clear of the chart's border, where a sample may miss the floor and add
    // nothing to the sum while still counting in the divisor.
    for (int32_t y = 2; y < 7; ++y) {
        for (int32_t x = 2; x < 7; ++x) {
            float sum = 0.0f;
            for (int32_t j = 0; j < 49; ++j)
                sum += 4.0f / (lightPosition - FloorSample(floor, x, y, j)).Length();
            EXPECT_NEAR(floor.layers[0][y * 9 + x].y, sum / 49.0f, 1e-5f) << x << " " << y;
        }
    }
}

// A square under the light shades exactly the floor texels whose sample lies
// in its shadow [3, 5]², and no other.
TEST_F(LightmapperDirectTest, AnOccluderCastsItsShadow)
{
    Lightmapper open(RoomSettings(false, 1));
    AddRoom(open);
    open.AddLight(PointLight(Geom::Vec3(4, 4, 4)));
    Bake(open);
    Lightmapper shaded(RoomSettings(false, 1));
    AddRoom(shaded);
    // The square is halfway between the light at height 4 and the floor, so its outline doubles
    // about (4, 4): half a side grows from 0.5 to 1, which gives the shadow from 3 to 5 on both
    // axes.
    AddQuad(shaded, {3.5f, 3.5f, 2}, {4.5f, 3.5f, 2}, {4.5f, 4.5f, 2}, {3.5f, 4.5f, 2}, 6);
    shaded.AddLight(PointLight(Geom::Vec3(4, 4, 4)));
    Bake(shaded);
    const LightmapGroup& lit = ChartOfFace(open, kFloor);
    const LightmapGroup& dark = ChartOfFace(shaded, kFloor);
    // The extra square must not change the floor's chart, since the loop compares both bakes texel
    // by texel at the same index.
    ASSERT_EQ(lit.texelCount, dark.texelCount);
    int32_t inShadow = 0;
    for (int32_t y = 0; y < 33; ++y) {
        for (int32_t x = 0; x < 33; ++x) {
            const Geom::Vec3 s = FloorSample(dark, x, y, 0);
            const int32_t index = y * 33 + x;
            if (s.x > 3 && s.x < 5 && s.y > 3 && s.y < 5) {
                EXPECT_EQ(dark.layers[0][index], Geom::Vec3(0, 0, 0)) << x << " " << y;
                ++inShadow;
            } else {
                // Compared for equality, not nearness: an occluder may only switch a sample's
                // light off, never alter the value of a texel that still sees the light.
                EXPECT_EQ(dark.layers[0][index], lit.layers[0][index]) << x << " " << y;
            }
        }
    }
    // The shadow is 2 units wide and texels are 8 / 32 = 0.25 apart, so 8 samples per axis fall
    // inside it.
    EXPECT_EQ(inShadow, 8 * 8);
}

// Light kinds and flags, one case per row; floor and ceiling layer 0 at the
// floor's centre texel.
TEST_F(LightmapperDirectTest, LightKindsTable)
{
    struct Case {
        const char* name;
        LightmapLight light;
        int32_t ceilingFlags;
        bool skyAbove;                  // a sky quad above the room
        float floorValue;
        bool floorTasksOnly;            // light only the floor's tasks
        // Checked both ways: rows without it must cast at least one ray. A floor value of 0 does
        // not imply no rays, because other faces of the room may still test the light.
        bool expectNoRays;
    };
    const LightmapLight down = LightmapLight::MakeDirectional(Geom::Vec3(0, 0, -1), Geom::Vec3(1, 1, 1));
    const LightmapLight up = LightmapLight::MakeDirectional(Geom::Vec3(0, 0, 1), Geom::Vec3(1, 1, 1));
    // In the out-of-range row the light is 7 above the floor with a radius of 3, so the floor
    // needs no rays. The ceiling is only 1 away and would cast some, which is why that row keeps
    // the floor's tasks alone.
    const std::vector<Case> cases = {
        {"sun through a sky ceiling", down, kLightmapSky, false, 1.0f, false, false},
        {"sun under a plain ceiling", down, 0, false, 0.0f, false, false},
        {"sun facing away", up, kLightmapSky, false, 0.0f, false, false},
        {"sun through a transparent ceiling", down, kLightmapRayTransparent, true, 1.0f, false, false},
        {"point light below the floor", PointLight(Geom::Vec3(4, 4, -1)), 0, false, 0.0f, false, false},
        {"point light out of range", PointLight(Geom::Vec3(4, 4, 7), 3.0f), 0, false, 0.0f, true, true},
        {"ambient light", LightmapLight::MakeAmbient(Geom::Vec3(0.5f, 0.25f, 1)), 0, false, 0.5f, false, true},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(RoomSettings());
        // Only the second face, the ceiling, takes the row's flags.
        const int32_t faceFlags[6] = {0, c.ceilingFlags, 0, 0, 0, 0};
        AddRoom(lightmapper, faceFlags);
        if (c.skyAbove)
            AddQuad(lightmapper, {-1, -1, 10}, {-1, 9, 10}, {9, 9, 10}, {9, -1, 10}, 6, kLightmapSky);
        lightmapper.AddLight(c.light);
        // The stages are called one by one instead of through Bake, so that the task list can be
        // cut down between BuildGroupTasks and the raytracing. The floor's chart index is only
        // read once Group has run.
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.BuildGroupTasks();
        const int32_t floorIndex = lightmapper.triangles[0].chart;
        if (c.floorTasksOnly) {
            Array<LightmapGroupTask> floorTasks;
            for (const LightmapGroupTask& task : lightmapper.groupTasks)
                if (task.chart == floorIndex)
                    floorTasks.Add(task);
            // The floor's tasks replace the full list before either raytrace call, so the ray
            // count below covers the floor alone.
            lightmapper.groupTasks.Swap(floorTasks);
        }
        // Reset before both raytrace calls, so a row that expects no rays must cast none in either
        // of them.
        rayTests = 0;
        CountRays(lightmapper);
        lightmapper.Raytrace(1);
        lightmapper.Raytrace(0);
        const LightmapGroup& floor = *lightmapper.charts[floorIndex];
        const Geom::Vec3& value = floor.layers[0][16 * floor.width + 16];
        EXPECT_NEAR(value.x, c.floorValue, 1e-6f) << c.name;
        if (c.light.kind == kLightmapAmbientLight) {
            EXPECT_NEAR(value.y, 0.25f, 1e-6f) << c.name;
            EXPECT_NEAR(value.z, 1.0f, 1e-6f) << c.name;
            // Ambient light depends on neither position nor normal, so with one sample per texel
            // the whole floor, border included, must hold a single value.
            for (int32_t texel = 0; texel < floor.texelCount; ++texel)
                ASSERT_EQ(floor.layers[0][texel], value) << texel;
            for (const LightmapTriangle& triangle : lightmapper.triangles)
                EXPECT_TRUE(triangle.flags & kLightmapLit) << c.name;
        }
        if (c.expectNoRays) {
            EXPECT_EQ(rayTests.load(), 0) << c.name;
        } else {
            EXPECT_GT(rayTests.load(), 0) << c.name;
        }
        const LightmapGroup& ceiling = ChartOfFace(lightmapper, kCeiling);
        // A sky surface lets the sun in but receives no light itself, so its layer 0 stays black.
        if (c.ceilingFlags & kLightmapSky) {
            for (int32_t texel = 0; texel < ceiling.texelCount; ++texel)
                ASSERT_EQ(ceiling.layers[0][texel], Geom::Vec3(0, 0, 0)) << c.name;
        }
    }
}

// Samples on no triangle count in the divisor: an ambient light on a texel
// with k of 49 samples covered gives k / 49 of its colour.
TEST_F(LightmapperDirectTest, PartlyCoveredTexelsDivideByAllSamples)
{
    Lightmapper lightmapper(RoomSettings(true, 1));
    LightmapInputTriangle input = Triangle({0, 0, 0}, {3, 0, 0}, {0, 3, 0});
    input.id = 0;
    ASSERT_GE(lightmapper.AddTriangle(input), 0);
    lightmapper.AddLight(LightmapLight::MakeAmbient(Geom::Vec3(1, 1, 1)));
    Bake(lightmapper);
    const LightmapGroup& chart = *lightmapper.charts[0];
    // The run cursor starts at 0 and is carried from one call to the next, so the texels have to
    // be decoded in order and none may be skipped.
    int32_t run = 0, samples[49], partial = 0;
    for (int32_t texel = 0; texel < chart.texelCount; ++texel) {
        lightmapper.DecodeTexelSamples(chart, samples, run);
        // A negative triangle index marks a sample that hit no triangle.
        const int32_t covered = int32_t(std::count_if(samples, samples + 49, [](int32_t t) { return t >= 0; }));
        partial += covered > 0 && covered < 49;
        // A texel with 10 of its samples covered must hold 10 / 49, about 0.204. Dividing by the
        // covered samples alone would give 1 for every texel the triangle touches.
        EXPECT_NEAR(chart.layers[0][texel].x, float(covered) / 49.0f, 1e-6f) << texel;
    }
    // Without texels cut by the slanted edge, the check above would only ever see 0 and 1.
    EXPECT_GT(partial, 0);
}

// One basis: layer 0 as with three, and no other layer is read or written.
TEST_F(LightmapperDirectTest, OneBasisLightsLayerZeroOnly)
{
    Lightmapper three(RoomSettings(false, 3));
    AddRoom(three);
    three.AddLight(PointLight(Geom::Vec3(2, 3, 5)));
    Bake(three);
    Lightmapper one(RoomSettings(false, 1));
    AddRoom(one);
    one.AddLight(PointLight(Geom::Vec3(2, 3, 5)));
    Bake(one);
    // The basis count must not influence how triangles are grouped, as the charts are paired by
    // index below.
    ASSERT_EQ(one.charts.count, three.charts.count);
    for (int32_t i = 0; i < one.charts.count; ++i) {
        const LightmapGroup& a = *one.charts[i];
        const LightmapGroup& b = *three.charts[i];
        ASSERT_EQ(a.texelCount, b.texelCount);
        EXPECT_TRUE(a.layers[1].IsEmpty());
        EXPECT_TRUE(a.layers[2].IsEmpty());
        // Compared byte by byte: computing the two further layers must not disturb even the
        // rounding of layer 0.
        EXPECT_EQ(std::memcmp(a.layers[0].begin(), b.layers[0].begin(), sizeof(Geom::Vec3) * a.texelCount), 0) << i;
    }
}

// A dynamic light leaves the layers alone and records what a static light
// would have added, the same records with any number of workers.
TEST_F(LightmapperDirectTest, DynamicLightsRecordTheirTexels)
{
    // The same light baked as a static one gives the colours that the dynamic records have to
    // reproduce.
    Lightmapper reference(RoomSettings());
    AddRoom(reference);
    reference.AddLight(PointLight(Geom::Vec3(3, 5, 2)));
    Bake(reference);

    using Record = std::tuple<int32_t, int32_t, int32_t, float, float, float>;
    std::vector<std::vector<Record>> runs;
    for (int32_t workers : {1, 2, 0}) {
        JobSystem::Global()->Start(workers);
        Lightmapper lightmapper(RoomSettings());
        AddRoom(lightmapper);
        LightmapLight light = PointLight(Geom::Vec3(3, 5, 2));
        light.dynamic = 1;
        lightmapper.AddLight(light);
        Bake(lightmapper);
        std::vector<Record> records;
        for (const LightmapDynamicTexel& texel : lightmapper.lights[0].dynamicTexels) {
            records.emplace_back(texel.chart, texel.y, texel.x, texel.colors[0].x, texel.colors[1].x,
                                 texel.colors[2].z);
            const LightmapGroup& chart = *lightmapper.charts[texel.chart];
            const int32_t index = texel.y * chart.width + texel.x;
            EXPECT_EQ(texel.colors[0], reference.charts[texel.chart]->layers[0][index]);
            // Coverage holds one bit per texel in 32-bit words: texel 37 is bit 5 of word 1.
            EXPECT_TRUE((chart.coverage[index >> 5] >> (index & 31)) & 1);
        }
        int32_t lit = 0;
        for (const LightmapGroup* chart : lightmapper.charts) {
            for (int32_t b = 0; b < 3; ++b)
                for (const Geom::Vec3& value : chart->layers[b])
                    ASSERT_EQ(value, Geom::Vec3(0, 0, 0));
        }
        for (const LightmapGroup* chart : reference.charts)
            for (const Geom::Vec3& value : chart->layers[0])
                lit += value.x != 0.0f;
        // One record is expected for each texel the static light leaves non-zero, so unlit texels
        // must not be recorded, and a lost or doubled record changes the count.
        EXPECT_EQ(int32_t(records.size()), lit);
        // The order in which workers add their records is not part of the result, so each run is
        // sorted before the runs are compared.
        std::sort(records.begin(), records.end());
        runs.push_back(records);
    }
    // The job system is global, so the last worker count would otherwise carry over into later
    // tests.
    JobSystem::Global()->Start(1);
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
}

// A cluttered room under several lights: the same bytes with one, two and
// all workers.
TEST_F(LightmapperDirectTest, ResultsDoNotDependOnTheWorkers)
{
    // Holds the data of all charts, joined in chart order, because each lightmapper is gone by the
    // time the runs are compared.
    struct Result {
        std::vector<Geom::Vec3> layers;
        std::vector<uint32_t> coverage;
        std::vector<int32_t> runTriangles;
        std::vector<uint8_t> runLengths;
    };
    std::vector<Result> results;
    for (int32_t workers : {1, 2, 0}) {
        JobSystem::Global()->Start(workers);
        Lightmapper lightmapper(RoomSettings());
        AddRoom(lightmapper);
        for (int32_t i = 0; i < 12; ++i) {
            // The boxes stand in a grid of 4 by 3, where i / 4 is meant as a whole division. Box 5
            // starts at (2.4, 3.0, 1.4) and is 1.6 high, so it floats above the floor. The spacing
            // of 1.9 and 2.5 exceeds the box sizes of 0.8 and 1.1, so no two boxes overlap.
            const Geom::Vec3 lo(0.5f + float(i % 4) * 1.9f, 0.5f + float(i / 4) * 2.5f, float(i % 3) * 0.7f);
            AddBox(lightmapper, lo, lo + Geom::Vec3(0.8f, 1.1f, 0.6f + float(i % 2)), 10 + i * 6);
        }
        lightmapper.AddLight(PointLight(Geom::Vec3(2, 2, 6)));
        lightmapper.AddLight(PointLight(Geom::Vec3(6, 5, 3)));
        LightmapLight spot = PointLight(Geom::Vec3(4, 4, 7.5f));
        spot.kind = kLightmapSpotLight;
        spot.direction = Geom::Vec3(0, 0, -1);
        spot.innerCone = 20.0f;
        spot.outerCone = 40.0f;
        lightmapper.AddLight(spot);
        LightmapLight dynamic = PointLight(Geom::Vec3(5, 2, 2));
        dynamic.dynamic = 1;
        lightmapper.AddLight(dynamic);
        Bake(lightmapper);
        Result result;
        for (const LightmapGroup* chart : lightmapper.charts) {
            for (int32_t b = 0; b < 3; ++b)
                result.layers.insert(result.layers.end(), chart->layers[b].begin(), chart->layers[b].end());
            result.coverage.insert(result.coverage.end(), chart->coverage.begin(), chart->coverage.end());
            result.runTriangles.insert(result.runTriangles.end(), chart->runTriangles.begin(), chart->runTriangles.end());
            result.runLengths.insert(result.runLengths.end(), chart->runLengths.begin(), chart->runLengths.end());
        }
        results.push_back(std::move(result));
    }
    JobSystem::Global()->Start(1);
    for (size_t i = 1; i < results.size(); ++i) {
        // The sizes are checked first because memcmp reads the first run's length from both
        // buffers.
        ASSERT_EQ(results[i].layers.size(), results[0].layers.size());
        EXPECT_EQ(std::memcmp(results[i].layers.data(), results[0].layers.data(),
                              results[0].layers.size() * sizeof(Geom::Vec3)),
                  0)
            << i;
        EXPECT_EQ(results[i].coverage, results[0].coverage);
        EXPECT_EQ(results[i].runTriangles, results[0].runTriangles);
        EXPECT_EQ(results[i].runLengths, results[0].runLengths);
    }
}

// Raytracing reads the visibility pre-raytracing found instead of casting
// the rays again, with the same layers as when it casts them (new group
// tasks drop the bits), whatever the mix of light kinds.
TEST_F(LightmapperDirectTest, RaytracingReusesThePreRaytracingVisibility)
{
    struct Case {
        const char* name;
        std::vector<LightmapLight> lights;
        int32_t ceilingFlags;
    };
    // The dynamic light sits between two static ones in the first case, so stored visibility that
    // slipped by one light would change the layers.
    LightmapLight dynamic = PointLight(Geom::Vec3(5, 2, 2));
    dynamic.dynamic = 1;
    const LightmapLight sun =
        LightmapLight::MakeDirectional(Geom::Vec3(0.3f, 0.2f, -1).Normalized(), Geom::Vec3(1, 1, 1));
    const std::vector<Case> cases = {
        {"point lights around a dynamic one",
         {PointLight(Geom::Vec3(2, 2, 6)), dynamic, PointLight(Geom::Vec3(6, 5, 3))},
         0},
        {"sun through a sky ceiling and a point light", {sun, PointLight(Geom::Vec3(6, 5, 3))}, kLightmapSky},
    };
    for (const Case& c : cases) {
        std::vector<Geom::Vec3> layers[2];
        // Pass 0 rebuilds the group tasks and so has to cast its rays again; pass 1 keeps the
        // tasks with the visibility already found. Everything else is the same in both.
        for (int32_t reuse = 0; reuse < 2; ++reuse) {
            Lightmapper lightmapper(RoomSettings());
            const int32_t faceFlags[6] = {0, c.ceilingFlags, 0, 0, 0, 0};
            AddRoom(lightmapper, faceFlags);
            for (int32_t i = 0; i < 6; ++i) {
                const Geom::Vec3 lo(0.5f + float(i % 3) * 2.5f, 0.5f + float(i / 3) * 3.5f, float(i % 2) * 0.7f);
                AddBox(lightmapper, lo, lo + Geom::Vec3(0.8f, 1.1f, 1.5f), 10 + i * 6);
            }
            for (const LightmapLight& light : c.lights)
                lightmapper.AddLight(light);
            PreRaytrace(lightmapper);
            if (!reuse)
                lightmapper.BuildGroupTasks();
            // Reset after the pre-raytracing, so that only the rays of the final pass are counted.
            rayTests = 0;
            CountRays(lightmapper);
            lightmapper.Raytrace(0);
            if (reuse)
                EXPECT_EQ(rayTests.load(), 0) << c.name;
            else
                EXPECT_GT(rayTests.load(), 0) << c.name;
            for (const LightmapGroup* chart : lightmapper.charts)
                for (int32_t b = 0; b < 3; ++b)
                    layers[reuse].insert(layers[reuse].end(), chart->layers[b].begin(), chart->layers[b].end());
        }
        ASSERT_EQ(layers[1].size(), layers[0].size()) << c.name;
        // Identical bytes show that the stored visibility stands for the same answers as fresh
        // rays, light by light.
        EXPECT_EQ(std::memcmp(layers[1].data(), layers[0].data(), layers[0].size() * sizeof(Geom::Vec3)), 0) << c.name;
    }
}

// A triangle whose corners carry no normal shares the floor's chart with a
// lit one: blurred across the chart, every layer stays finite.
TEST_F(LightmapperDirectTest, ASurfaceWithoutNormalsLeavesTheLayersFinite)
{
    LightmapperSettings settings = RoomSettings();
    // The blur is what makes this case hard: a single NaN texel, such as one from normalising a
    // zero vector, would spread to its neighbours through the weighted sums.
    settings.flags = LM_BLUR_DIRECT;
    Lightmapper lightmapper(settings);
    LightmapInputTriangle lit = Triangle({0, 0, 0}, {8, 0, 0}, {8, 8, 0});
    LightmapInputTriangle unlit = Triangle({0, 0, 0}, {8, 8, 0}, {0, 8, 0});
    // The shared id lets both triangles end up in one chart, which is asserted after the bake; in
    // separate charts the blur could not mix them.
    lit.id = unlit.id = 1;
    for (Geom::Vec3& n : unlit.normals)
        n = Geom::Vec3(0, 0, 0);
    ASSERT_EQ(lightmapper.AddTriangle(lit), 0);
    ASSERT_EQ(lightmapper.AddTriangle(unlit), 1);
    lightmapper.AddLight(PointLight({4, 4, 2}));
    Bake(lightmapper);
    const LightmapGroup& chart = *lightmapper.charts[lightmapper.triangles[0].chart];
    ASSERT_EQ(lightmapper.triangles[1].chart, lightmapper.triangles[0].chart);
    for (int32_t b = 0; b < 3; ++b) {
        // Counts the finite texels per layer, so a failure reports how many went bad instead of
        // stopping at the first.
        int32_t finite = 0;
        for (const Geom::Vec3& v : chart.layers[b])
            finite += std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        EXPECT_EQ(finite, chart.texelCount) << "layer " << b;
    }
}
