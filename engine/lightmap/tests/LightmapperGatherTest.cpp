// Indirect light between a floor and a glowing ceiling, where each gather
// ray's contribution is known: the bounce sums, the ray counts per bounce,
// the hit rules, surface reflectance and textures, one basis, darkening
// lights, and results that do not depend on the worker count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/tests/LightmapperPlanesFixture.h"

class LightmapperGatherTest : public LightmapperPlanesTest {
protected:
    static void ExpectGrey(const Geom::Vec3& v, float expected, float tolerance, const char* what)
    {
        EXPECT_NEAR(v.x, expected, tolerance) << what;
        EXPECT_NEAR(v.y, expected, tolerance) << what;
        EXPECT_NEAR(v.z, expected, tolerance) << what;
    }
};

// Three rays at cosines 1, sqrt(2/3) and sqrt(1/3) all meet the ceiling,
// whose glow counts in full in the first bounce: 0.5 (1 + 2/3 + 1/3) / 3.
TEST_F(LightmapperGatherTest, OneBounceUnderAGlowingCeiling)
{
    Lightmapper lightmapper(PlaneSettings(0.25f, 3, LM_FILTER_INDIRECT));
    Record(lightmapper);
    const int32_t floor = AddFloor(lightmapper);
    AddCeiling(lightmapper);
    SetReflectance(lightmapper, "floor", {kHalf, kHalf, kHalf});
    Prepare(lightmapper);
    lightmapper.FinalGather(4);
    ExpectGrey(LayerNear(lightmapper, floor, 20, 20), 1.0f / 3.0f, 1e-4f, "three rays");
    EXPECT_GE(LineIndex("LM: bounce 0"), 0);
    EXPECT_EQ(LineIndex("LM: bounce 1"), -1);
    const LightmapProgressReport first{0, 50, "Indirect bounce 1/4"};
    EXPECT_NE(std::find(reports.begin(), reports.end(), first), reports.end());
    EXPECT_EQ(lightmapper.workingRays, 0);
    // The gather lit every triangle for the next bounce.
    for (const LightmapTriangle& triangle : lightmapper.triangles)
        EXPECT_TRUE(triangle.flags & kLightmapLit);
}

// n rays: the sum of cos^2 over the pattern is (n + 1) / 2.
TEST_F(LightmapperGatherTest, SixtyFourRaysSumTheirCosines)
{
    Lightmapper lightmapper(PlaneSettings(1.0f, 64, LM_FILTER_INDIRECT));
    const int32_t floor = AddFloor(lightmapper);
    AddCeiling(lightmapper);
    Prepare(lightmapper);
    lightmapper.FinalGather(1);
    ExpectGrey(LayerNear(lightmapper, floor, 20, 20), 0.5f * 65.0f / 128.0f, 1e-4f, "64 rays");
    EXPECT_EQ(lightmapper.workingRays, 16);
}

// The floor is unlit during the first bounce, so the ceiling gathers nothing
// from it then; in the second bounce it gathers the floor's first bounce
// (0.5 x 17 / 32 at 16 rays) times the floor's reflectance times 0.625 (4 rays).
TEST_F(LightmapperGatherTest, SecondBounceReflectsTheFloor)
{
    struct Case {
        const char* name;
        Geom::Vec3 reflectance;
        int32_t floorFlags;
        Geom::Vec3 ceiling;
    };
    const float floorLight = 0.5f * 17.0f / 32.0f;
    const float k = floorLight * 0.625f;
    const Case cases[] = {
        {"grey", {0.5f, 0.5f, 0.5f}, 0, {k * 0.5f, k * 0.5f, k * 0.5f}},
        {"coloured", {0.2f, 0.5f, 0.8f}, 0, {k * 0.2f, k * 0.5f, k * 0.8f}},
        {"grey rule (0x80)", {0.2f, 0.5f, 0.8f}, kLightmapGrey, {k * 0.5f, k * 0.5f, k * 0.5f}},
        {"black without an image", {0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int32_t bounces : {1, 2}) {
            Lightmapper lightmapper(PlaneSettings(1.0f, 16, 0));
            const int32_t floor = AddFloor(lightmapper);
            const int32_t ceiling = AddCeiling(lightmapper);
            SetReflectance(lightmapper, "floor", c.reflectance);
            lightmapper.triangles[floor].flags |= c.floorFlags;
            lightmapper.triangles[floor + 1].flags |= c.floorFlags;
            Prepare(lightmapper);
            lightmapper.FinalGather(bounces);
            ExpectGrey(LayerNear(lightmapper, floor, 20, 20), floorLight, 1e-4f, c.name);
            const Geom::Vec3& up = LayerNear(lightmapper, ceiling, 20, 20);
            const Geom::Vec3 expected = bounces == 1 ? Geom::Vec3(0, 0, 0) : c.ceiling;
            EXPECT_NEAR(up.x, expected.x, 1e-4f) << c.name << " bounces " << bounces;
            EXPECT_NEAR(up.y, expected.y, 1e-4f) << c.name << " bounces " << bounces;
            EXPECT_NEAR(up.z, expected.z, 1e-4f) << c.name << " bounces " << bounces;
        }
    }
}

TEST_F(LightmapperGatherTest, BackFacesCountOnlyWhenTwoSided)
{
    struct Case {
        const char* name;
        bool facingUp;
        int32_t ceilingFlags;
        float floor;
    };
    const Case cases[] = {
        {"front face", false, 0, 1.0f / 3.0f},
        {"back face", true, 0, 0.0f},
        {"two-sided back face", true, kLightmapTwoSided, 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(PlaneSettings(1.0f, 3, 0));
        const int32_t floor = AddFloor(lightmapper);
        const int32_t ceiling = AddCeiling(lightmapper, c.facingUp);
        lightmapper.triangles[ceiling].flags |= c.ceilingFlags;
        lightmapper.triangles[ceiling + 1].flags |= c.ceilingFlags;
        Prepare(lightmapper);
        lightmapper.FinalGather(4);
        ExpectGrey(LayerNear(lightmapper, floor, 20, 20), c.floor, 1e-4f, c.name);
    }
}

// Only the first sample decides: a texel whose first sample misses is not
// gathered though its other 48 lie on the floor; its neighbour is.
TEST_F(LightmapperGatherTest, TexelsWithoutAFirstSampleAreNotGathered)
{
    LightmapperSettings settings = PlaneSettings(1.0f, 3, 0);
    settings.supersample = true;
    Lightmapper lightmapper(settings);
    const int32_t floor = AddFloor(lightmapper);
    AddCeiling(lightmapper);
    Prepare(lightmapper);
    const int32_t chart = lightmapper.triangles[floor].chart;
    const int32_t texel = TexelNear(lightmapper, floor, 30, 10);
    DropFirstSample(lightmapper, chart, texel);
    lightmapper.FinalGather(1);
    const LightmapGroup& floorChart = *lightmapper.charts[chart];
    EXPECT_EQ(floorChart.layers[0][texel], Geom::Vec3(0, 0, 0));
    ExpectGrey(floorChart.layers[0][texel + 1], 1.0f / 3.0f, 1e-4f, "neighbour");
    ExpectGrey(floorChart.layers[0][texel - floorChart.width], 1.0f / 3.0f, 1e-4f, "row above");
}

// The ceiling's glow (0.5) times its texture's pixel, the second image mixed
// in by the corners' edge bytes at the same place on its own grid.
TEST_F(LightmapperGatherTest, ShadeHitReadsTheTexture)
{
    Lightmapper lightmapper(PlaneSettings(1.0f, 3, 0));
    AddFloor(lightmapper);
    AddCeiling(lightmapper);
    Prepare(lightmapper);
    for (int32_t c = 0; c < lightmapper.charts.count; ++c)
        lightmapper.ComputeCornerTexelCoords(c);
    Ref<Bitmap> first(new Bitmap(2, 2));
    first->Row(0)[0] = 0xFF336699u;
    first->Row(0)[1] = 0xFF000000u;
    first->Row(1)[0] = 0xFFCC8844u;
    first->Row(1)[1] = 0xFF000000u;
    Ref<Bitmap> same(new Bitmap(2, 2));
    same->Row(1)[0] = 0xFF102030u;
    Ref<Bitmap> small(new Bitmap(1, 1));
    small->Row(0)[0] = 0xFFFF0000u;
    const Geom::Ray3 ray(Geom::Vec3(20.2f, 20.6f, 0.01f), Geom::Vec3(0, 0, 1));
    int32_t hit = -1;
    ASSERT_NE(lightmapper.Raycast(0, 0x20, ray.c, ray.d, 4096.0f, &hit), kKdTreeNoHit);
    ASSERT_GE(hit, 0);
    const auto rgb = [](uint32_t pixel) {
        return Geom::Vec3(float((pixel >> 16) & 0xFF), float((pixel >> 8) & 0xFF), float(pixel & 0xFF)) / 255.0f;
    };
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        Geom::Vec2 uv;
        uint8_t edge;
        Ref<Bitmap> second;
        Geom::Vec3 color;
    };
    const Case cases[] = {
        {"first image", {0.3f, 0.7f}, 0, Ref<Bitmap>(), rgb(0xCC8844u)},
        {"fractional uv", {1.3f, -0.3f}, 0, Ref<Bitmap>(), rgb(0xCC8844u)},
        {"texel row 0", {0.2f, 0.2f}, 0, Ref<Bitmap>(), rgb(0x336699u)},
        {"same-size second image", {0.3f, 0.7f}, 255, same, rgb(0x102030u)},
        {"half-size second image", {0.3f, 0.7f}, 255, small, rgb(0xFF0000u)},
        {"a fifth of the second", {0.3f, 0.7f}, 51, small,
         rgb(0xCC8844u) + (rgb(0xFF0000u) - rgb(0xCC8844u)) * 0.2f},
        {"no second image", {0.3f, 0.7f}, 255, Ref<Bitmap>(), rgb(0xCC8844u)},
        {"non-finite uv", {nan, 0.7f}, 0, Ref<Bitmap>(), rgb(0x336699u)},
    };
    LightmapMaterial& glow = lightmapper.materials[lightmapper.triangles[hit].material];
    glow.images[1][0] = first;
    for (const Case& c : cases) {
        glow.images[1][1] = c.second;
        LightmapTriangle& triangle = lightmapper.triangles[hit];
        for (int32_t k = 0; k < 3; ++k) {
            lightmapper.uvs[triangle.uvs[k]] = c.uv;
            triangle.edgeFlags[k] = c.edge;
        }
        Geom::Vec3 normal(0, 0, 0);
        const Geom::Vec3 light = lightmapper.ShadeHit(0, hit, ray, normal);
        EXPECT_NEAR(light.x, 0.5f * c.color.x, 1e-5f) << c.name;
        EXPECT_NEAR(light.y, 0.5f * c.color.y, 1e-5f) << c.name;
        EXPECT_NEAR(light.z, 0.5f * c.color.z, 1e-5f) << c.name;
        EXPECT_EQ(normal, Geom::Vec3(0, 0, -1)) << c.name;
    }
    Geom::Vec3 normal;
    EXPECT_EQ(lightmapper.ShadeHit(0, hit, Geom::Ray3(ray.c, Geom::Vec3(1, 0, 0)), normal), Geom::Vec3(0, 0, 0));
}

// One basis: layer 0 as with three, nothing written past it. A darkening
// light alone (the ceiling not glowing) with gamma 2.2 stays finite and packs
// to 0.
TEST_F(LightmapperGatherTest, OneBasisAndDarkeningLights)
{
    const auto bake = [](Lightmapper& lightmapper, const Geom::Vec3& color, bool glowing) {
        AddFloor(lightmapper);
        AddCeiling(lightmapper);
        if (!glowing)
            SetReflectance(lightmapper, "glow", {kHalf, kHalf, kHalf});
        SetReflectance(lightmapper, "floor", {0.7f, 0.6f, 0.5f});
        LightmapLight light = PointLight(Geom::Vec3(12, 20, 0.5f));
        light.color = color;
        lightmapper.AddLight(light);
        Prepare(lightmapper);
        lightmapper.FinalGather(4);
    };
    LightmapperSettings one = PlaneSettings(1.0f, 16, LM_FILTER_INDIRECT);
    one.basisCount = 1;
    LightmapperSettings three = PlaneSettings(1.0f, 16, LM_FILTER_INDIRECT);
    Lightmapper a(one), b(three);
    bake(a, {1, 1, 1}, true);
    bake(b, {1, 1, 1}, true);
    ASSERT_EQ(a.charts.count, b.charts.count);
    for (int32_t c = 0; c < a.charts.count; ++c) {
        const LightmapGroup& ca = *a.charts[c];
        const LightmapGroup& cb = *b.charts[c];
        ASSERT_EQ(ca.layers[0].count, cb.layers[0].count);
        EXPECT_EQ(std::memcmp(ca.layers[0].begin(), cb.layers[0].begin(), size_t(ca.layers[0].count) * sizeof(Geom::Vec3)), 0);
        EXPECT_TRUE(ca.layers[1].IsEmpty());
        EXPECT_TRUE(ca.layers[2].IsEmpty());
    }

    LightmapperSettings dark = PlaneSettings(1.0f, 16, LM_FILTER_INDIRECT);
    dark.gamma = 2.2f;
    Lightmapper d(dark);
    bake(d, {-1, -1, -1}, false);
    d.FinishCharts();
    int32_t covered = 0;
    for (const LightmapGroup* chart : d.charts) {
        for (int32_t layer = 0; layer < 3; ++layer) {
            for (const Geom::Vec3& v : chart->layers[layer])
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            if (layer == 2)
                continue;
            Bitmap image(1, 1);
            d.ChartToImage(*chart, image, layer);
            for (int32_t y = 0; y < image.Height(); ++y)
                for (int32_t x = 0; x < image.Width(); ++x)
                    if (image.Row(y)[x] != 0x00FF0000u) {
                        ++covered;
                        EXPECT_EQ(image.Row(y)[x], 0xFF000000u);
                    }
        }
    }
    EXPECT_GT(covered, 0);
}

// The cluttered room with a glowing panel, a dynamic light that feeds the
// indirect light and a point light, gathered to the end of the closing step:
// the same bytes with one, two and all workers, and twice in one process.
TEST_F(LightmapperGatherTest, ResultsDoNotDependOnTheWorkers)
{
    std::vector<std::vector<Geom::Vec3>> results;
    for (int32_t workers : {1, 2, 0, 0}) {
        JobSystem::Global()->Start(workers);
        LightmapperSettings settings = RoomSettings();
        settings.texelSize = 0.5f;
        settings.gatherRays = 64;
        settings.flags = LM_FILTER_INDIRECT;
        settings.gamma = 2.2f;
        Lightmapper lightmapper(settings);
        AddRoom(lightmapper);
        AddClutter(lightmapper, 12);
        lightmapper.AddLight(PointLight(Geom::Vec3(2, 2, 6)));
        LightmapLight dynamic = PointLight(Geom::Vec3(5, 2, 2));
        dynamic.dynamic = 1;
        dynamic.dynamicIndirect = 1;
        lightmapper.AddLight(dynamic);
        Prepare(lightmapper);
        ASSERT_FALSE(lightmapper.lights[1].dynamicTexels.IsEmpty());
        lightmapper.FinalGather(4);
        lightmapper.FinishCharts();
        std::vector<Geom::Vec3> layers;
        for (const LightmapGroup* chart : lightmapper.charts)
            for (int32_t b = 0; b < 3; ++b)
                layers.insert(layers.end(), chart->layers[b].begin(), chart->layers[b].end());
        results.push_back(std::move(layers));
    }
    JobSystem::Global()->Start(1);
    for (size_t i = 1; i < results.size(); ++i) {
        ASSERT_EQ(results[i].size(), results[0].size());
        EXPECT_EQ(std::memcmp(results[i].data(), results[0].data(), results[0].size() * sizeof(Geom::Vec3)), 0) << i;
    }
}

// A dynamic light's texels send light into the bounce only when it also
// feeds the indirect light.
TEST_F(LightmapperGatherTest, DynamicLightsFeedTheBounceWhenAsked)
{
    for (uint16_t indirect : {uint16_t(0), uint16_t(1)}) {
        Lightmapper lightmapper(PlaneSettings(1.0f, 3, 0));
        const int32_t floor = AddFloor(lightmapper);
        const int32_t ceiling = AddCeiling(lightmapper);
        SetReflectance(lightmapper, "glow", {kHalf, kHalf, kHalf});
        SetReflectance(lightmapper, "floor", {1, 1, 1});
        LightmapLight light = PointLight(Geom::Vec3(20, 20, 0.5f));
        light.dynamic = 1;
        light.dynamicIndirect = indirect;
        lightmapper.AddLight(light);
        Prepare(lightmapper);
        EXPECT_EQ(LayerNear(lightmapper, floor, 20, 20), Geom::Vec3(0, 0, 0));
        lightmapper.FinalGather(1);
        const float up = LayerNear(lightmapper, ceiling, 20, 20).x;
        if (indirect)
            EXPECT_GT(up, 0.01f);
        else
            EXPECT_EQ(up, 0.0f);
    }
}

// filterSize 1 switches the indirect filter off even with LM_FILTER_INDIRECT
// set: the floor's bounce light, which falls off towards the ceiling's
// edges, comes out as unfiltered; kernel 5 changes it.
TEST_F(LightmapperGatherTest, FilterSizeOneFiltersNothing)
{
    const auto floorLight = [this](int32_t flags, int32_t filterSize) {
        LightmapperSettings settings = PlaneSettings(1.0f, 64, flags);
        settings.filterSize = filterSize;
        Lightmapper lightmapper(settings);
        const int32_t floor = AddFloor(lightmapper);
        AddCeiling(lightmapper);
        Prepare(lightmapper);
        lightmapper.FinalGather(1);
        const Array<Geom::Vec3>& layer = lightmapper.charts[lightmapper.triangles[floor].chart]->layers[0];
        return std::vector<Geom::Vec3>(layer.begin(), layer.end());
    };
    const std::vector<Geom::Vec3> unfiltered = floorLight(0, 0);
    ASSERT_FALSE(unfiltered.empty());
    EXPECT_EQ(floorLight(LM_FILTER_INDIRECT, 1), unfiltered);
    EXPECT_NE(floorLight(LM_FILTER_INDIRECT, 5), unfiltered);
}
