// Ambient occlusion between a floor and a ceiling one unit above it, where
// each ray's open distance is known, and on open or never-occluded surfaces.
#include <cmath>

#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/tests/LightmapperPlanesFixture.h"

// Bakes ambient occlusion on a floor, with or without a ceiling over it, and compares texels with
// values worked out by hand. One test goes through Rebuild and also reads the log, the table
// drives the stages through BakeOcclusion, and the last runs the same stages itself to alter a
// sample midway. The stages have to run in the order given, with the charts grouped before a texel
// is looked up. The fixture's rayTests counter is shared by the table's cases and shows whether a
// bake traced at all.
class LightmapperOcclusionTest : public LightmapperPlanesTest {
protected:
    // Mean over the three rays at cosines 1, sqrt(2/3), sqrt(1/3) of the
    // distance to the ceiling (less the ray bias) over aoDistance 2.
    static constexpr float kUnderCeiling = 0.6528713f;

    static LightmapperSettings OcclusionSettings(float texelSize, int32_t gatherRays, float aoPower, int32_t filterSize)
    {
        // With aoDistance 2 the longest ray, about 0.99 x 1.7321 = 1.715, still ends on the
        // ceiling, so no distance is cut off and the mean is 0.99 x (1 + 1.2247 + 1.7321) / 3 / 2
        // = 0.65287.
        LightmapperSettings settings = PlaneSettings(texelSize, gatherRays, LightmapperSettings().flags);
        settings.aoDistance = 2.0f;
        settings.aoPower = aoPower;
        settings.filterSize = filterSize;
        return settings;
    }
    // The stages an occlusion bake runs, ray tests counted from the occlusion on.
    void BakeOcclusion(Lightmapper& lightmapper)
    {
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.BuildGroupTasks();
        // Counting starts this late so that a case without rays can demand exactly 0.
        CountRays(lightmapper);
        lightmapper.AmbientOcclusion();
    }
};

TEST_F(LightmapperOcclusionTest, FloorUnderACeiling)
{
    LightmapperSettings settings = OcclusionSettings(0.25f, 3, 1.0f, 0);
    settings.flags |= LM_KEEP_CHARTS;
    Lightmapper lightmapper(settings);
    const int32_t floor = AddFloor(lightmapper);
    AddCeiling(lightmapper);
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    EXPECT_EQ(lightmapper.basisCount, 1);
    const Geom::Vec3& open = LayerNear(lightmapper, floor, 20, 20);
    EXPECT_NEAR(open.x, kUnderCeiling, 1e-5f);
    EXPECT_NEAR(open.y, kUnderCeiling, 1e-5f);
    EXPECT_NEAR(open.z, kUnderCeiling, 1e-5f);
    // 0.6528713 x 255 = 166.48; the fraction 0.48 x 8 picks dither row 3, which lifts red and blue
    // to 167 and leaves green at 166.
    EXPECT_EQ(PackColorDither(open.x, open.y, open.z, 0, false), (std::array<uint8_t, 4>{167, 166, 167, 255}));
    const int32_t ao = LineIndex("AO");
    EXPECT_GE(ao, 0);
    // LineIndex gives -1 for a line that was not logged: the occlusion bake must skip the lighting
    // stages.
    EXPECT_EQ(LineIndex("LM: pre-raytracing"), -1);
    EXPECT_EQ(LineIndex("LM: raytracing"), -1);
    EXPECT_EQ(LineIndex("LM: final gather"), -1);
    EXPECT_EQ(LineIndex("LM: bounce 0"), -1);
}

TEST_F(LightmapperOcclusionTest, OcclusionTable)
{
    struct Case {
        const char* name;
        int32_t gatherRays;
        float aoPower;
        int32_t filterSize;
        bool ceiling;
        int32_t flags;                      // on floor and ceiling
        float expected;
        bool rays;
        float aoDistance = 2.0f;
    };
    // Power 2 squares the mean to about 0.426 at filterSize 0, while filterSize 1 leaves it
    // unraised. Zero gather rays must give 0, not a division by zero.
    const Case cases[] = {
        {"open plane", 3, 1.0f, 0, false, 0, 1.0f, true},
        {"open plane, power 2", 16, 2.0f, 0, false, 0, 1.0f, true},
        {"under the ceiling", 3, 1.0f, 0, true, 0, kUnderCeiling, true},
        {"power 2", 3, 2.0f, 0, true, 0, kUnderCeiling * kUnderCeiling, true},
        {"filterSize 1 leaves the mean", 3, 2.0f, 1, true, 0, kUnderCeiling, true},
        {"never occluded (0x4)", 3, 1.0f, 0, true, kLightmapAoOpen, 1.0f, false},
        {"no rays", 0, 1.0f, 0, true, 0, 0.0f, false},
        // A miss is open however far the rays reach, beyond the miss value too.
        {"open plane, distance 1e38", 3, 1.0f, 0, false, 0, 1.0f, true, 1e38f},
        {"open plane, infinite distance", 3, 1.0f, 0, false, 0, 1.0f, true, INFINITY},
    };
    for (const Case& c : cases) {
        // Without the reset, counts from earlier cases would fail those expecting no rays.
        rayTests = 0;
        LightmapperSettings settings = OcclusionSettings(1.0f, c.gatherRays, c.aoPower, c.filterSize);
        settings.aoDistance = c.aoDistance;
        Lightmapper lightmapper(settings);
        const int32_t floor = AddFloor(lightmapper);
        // The -1 is never looked up as long as each kLightmapAoOpen case also has a ceiling.
        const int32_t ceiling = c.ceiling ? AddCeiling(lightmapper) : -1;
        for (int32_t t = 0; t < lightmapper.triangles.count; ++t)
            lightmapper.triangles[t].flags |= c.flags;
        BakeOcclusion(lightmapper);
        const Geom::Vec3& open = LayerNear(lightmapper, floor, 20, 20);
        EXPECT_NEAR(open.x, c.expected, 1e-5f) << c.name;
        EXPECT_EQ(open.x, open.y) << c.name;
        EXPECT_EQ(open.x, open.z) << c.name;
        if (c.flags & kLightmapAoOpen) {
            EXPECT_EQ(open.x, 1.0f) << c.name;
            EXPECT_EQ(LayerNear(lightmapper, ceiling, 20, 20).x, 1.0f) << c.name;
        }
        if (c.rays)
            EXPECT_GT(rayTests.load(), 0) << c.name;
        else
            EXPECT_EQ(rayTests.load(), 0) << c.name;
    }
}

// Only the first sample decides: a texel whose first sample misses keeps 0
// though its other 48 lie on the floor.
TEST_F(LightmapperOcclusionTest, TexelsWithoutAFirstSampleKeepZero)
{
    LightmapperSettings settings = OcclusionSettings(1.0f, 3, 1.0f, 1);
    settings.supersample = true;
    Lightmapper lightmapper(settings);
    const int32_t floor = AddFloor(lightmapper);
    AddCeiling(lightmapper);
    // BakeOcclusion can't be used here: the sample has to be dropped between BuildGroupTasks and
    // AmbientOcclusion.
    lightmapper.PrepareWorkers();
    lightmapper.BuildConnectivity();
    lightmapper.BuildTree();
    lightmapper.Group();
    const int32_t texel = TexelNear(lightmapper, floor, 30, 10);
    lightmapper.BuildGroupTasks();
    DropFirstSample(lightmapper, lightmapper.triangles[floor].chart, texel);
    lightmapper.AmbientOcclusion();
    const LightmapGroup& chart = *lightmapper.charts[lightmapper.triangles[floor].chart];
    EXPECT_EQ(chart.layers[0][texel], Geom::Vec3(0, 0, 0));
    // The neighbours to the right and one row back keep the full value, so the zero does not
    // spread. The chosen texel must not lie in the last column or first row.
    EXPECT_NEAR(chart.layers[0][texel + 1].x, kUnderCeiling, 1e-5f);
    EXPECT_NEAR(chart.layers[0][texel - chart.width].x, kUnderCeiling, 1e-5f);
}
