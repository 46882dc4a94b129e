// Settings, both constructors, Clear, and the replacement of unusable settings.
#include <cmath>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Pins the values a Lightmapper starts with, by building one from a LightmapperSettings or from
// two bools and reading its public members back. Defaults are checked first, then the fields
// derived from them, then what Clear empties and what it keeps, and last the fallback for values
// out of range. The tests share no lightmapper: each builds its own, and the table tests build a
// new one per row. The fallback test also reads the fixture's log, so it empties that log before
// each construction it checks.
TEST_F(LightmapperTest, SettingsDefaultsAndFlagValues)
{
    LightmapperSettings settings;
    // 10 is 2 + 8, which the order checked below makes LM_FILTER_INDIRECT and LM_EXTEND_POW2; the
    // other nine flags start clear.
    EXPECT_EQ(settings.flags, 10);
    EXPECT_EQ(settings.texelSize, 0.25f);
    EXPECT_EQ(settings.basisCount, 3);
    EXPECT_EQ(settings.gatherRays, 2048);
    EXPECT_EQ(settings.pageSize, 2048);
    EXPECT_EQ(settings.rayBias, 0.01f);
    EXPECT_EQ(settings.gamma, 1.0f);
    EXPECT_EQ(settings.aoDistance, 0.0f);
    EXPECT_EQ(settings.aoPower, 1.0f);
    EXPECT_EQ(settings.filterSize, 0);
    EXPECT_EQ(settings.filterPasses, 4);
    EXPECT_EQ(settings.sizeStep, 8);
    EXPECT_TRUE(settings.supersample);

    const int32_t flags[] = {LM_BLUR_DIRECT,     LM_FILTER_INDIRECT, LM_POW2_SEARCH, LM_EXTEND_POW2,
                             LM_FIX_SEAMS,       LM_NO_CHART_BOUNDS, LM_NO_PAGE_SHRINK, LM_BLEED_ALL,
                             LM_KEEP_CHARTS,     LM_NO_ROTATE,       LM_NO_HALF_TEXEL};
    // The array order is the bit order, so LM_BLUR_DIRECT must be 1 and LM_NO_HALF_TEXEL 1024. A
    // flag added to the array is tested only if the bound of 11 grows with it.
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(flags[i], 1 << i);
}

TEST_F(LightmapperTest, SettingsConstructorTable)
{
    struct Case {
        const char* name;
        int32_t gatherRays;
        bool supersample;
        int32_t basisCount;
        bool noFinalGather;
        int32_t samplesPerTexel;
        int32_t atlasPageSize;
    };
    // Each row departs from the defaults in at most one input, so a changed result points at that
    // input. Zero and negative gather rays both turn the final gather off, and supersample alone
    // moves the sample count between 49 and 1.
    const Case cases[] = {
        {"defaults", 2048, true, 3, false, 49, 2048},
        {"no gather rays", 0, true, 3, true, 49, 2048},
        {"negative gather rays", -5, true, 3, true, 49, 2048},
        {"one sample", 2048, false, 3, false, 1, 2048},
        {"no basis", 2048, true, 0, false, 49, 0},
    };
    for (const Case& c : cases) {
        LightmapperSettings settings;
        settings.gatherRays = c.gatherRays;
        settings.supersample = c.supersample;
        settings.basisCount = c.basisCount;
        Lightmapper lightmapper(settings);
        EXPECT_EQ(lightmapper.noFinalGather, c.noFinalGather) << c.name;
        EXPECT_EQ(lightmapper.samplesPerTexel, c.samplesPerTexel) << c.name;
        // Starting at -1 tells a size of 0 that was really written, as the row without a basis
        // expects, from outputs left untouched.
        int32_t w = -1, h = -1;
        lightmapper.atlases[0].GetPageSize(w, h);
        EXPECT_EQ(w, c.atlasPageSize) << c.name;
        EXPECT_EQ(h, c.atlasPageSize) << c.name;
        EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 0) << c.name;
    }
}

TEST_F(LightmapperTest, EditorConstructorMakesOneAtlasAndClearKeepsSettings)
{
    Lightmapper lightmapper(true, false);
    EXPECT_EQ(lightmapper.basisCount, 1);
    EXPECT_EQ(lightmapper.samplesPerTexel, 49);
    EXPECT_FALSE(lightmapper.noFinalGather);
    EXPECT_EQ(lightmapper.gatherRays, 2048);
    int32_t w = 0, h = 0;
    lightmapper.atlases[0].GetPageSize(w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    // Only atlases below basisCount get a page size. w still holds 2048 here, so reading 0 proves
    // the call wrote it.
    lightmapper.atlases[1].GetPageSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 0);

    AtlasTile tile = lightmapper.atlases[0].Allocate(4, 4);
    ASSERT_EQ(tile.page, 0);
    // A new page is blue with alpha 0. Clear repaints it with alpha 255, so alpha is the channel
    // that tells the two states apart further down.
    Image::Color fill = lightmapper.atlases[0].GetPage(0)->GetBitmap().GetPixel(100, 100, false);
    EXPECT_EQ(fill.r, 0);
    EXPECT_EQ(fill.g, 0);
    EXPECT_EQ(fill.b, 255);
    EXPECT_EQ(fill.a, 0);

    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    lightmapper.AddLight(LightmapLight::MakeAmbient({1, 1, 1}));
    lightmapper.Clear();
    EXPECT_EQ(lightmapper.triangles.count, 0);
    EXPECT_EQ(lightmapper.positions.count, 0);
    EXPECT_EQ(lightmapper.materials.count, 0);
    EXPECT_EQ(lightmapper.edges.count, 0);
    EXPECT_EQ(lightmapper.lights.count, 0);
    EXPECT_EQ(lightmapper.basisCount, 1);
    EXPECT_EQ(lightmapper.samplesPerTexel, 49);
    // Clear empties the scene arrays but keeps the allocated page, so the page count stays 1 and
    // not 0.
    ASSERT_EQ(lightmapper.atlases[0].GetPageCount(), 1);
    Image::Color cleared = lightmapper.atlases[0].GetPage(0)->GetBitmap().GetPixel(100, 100, false);
    EXPECT_EQ(cleared.b, 255);
    EXPECT_EQ(cleared.a, 255);
    EXPECT_EQ(cleared.r, 0);

    Lightmapper three(false, true);
    EXPECT_EQ(three.basisCount, 3);
    EXPECT_TRUE(three.noFinalGather);
    three.atlases[2].GetPageSize(w, h);
    EXPECT_EQ(w, 2048);
}

TEST_F(LightmapperTest, FilledLightmapperIsReleasedWhole)
{
    auto* lightmapper = new Lightmapper(false, false);
    lightmapper->AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    lightmapper->AddPatch(FlatPatch(3, 3));
    lightmapper->AddPatchGroups();
    LightmapLight light = LightmapLight::MakeAmbient({1, 1, 1});
    // cells is an array of arrays, which gives the destructor nested storage to free.
    light.cells.Resize(1);
    light.cells[0].Resize(2);
    lightmapper->AddLight(light);
    lightmapper->atlases[0].Allocate(8, 8);
    EXPECT_EQ(lightmapper->charts.count, 1);
    // No expectation follows the delete, so without a leak checker this test shows only that
    // destruction completes.
    delete lightmapper;                             // LeakSanitizer checks the rest
}

TEST_F(LightmapperTest, UnusableSettingsTakeDefaults)
{
    struct Case {
        const char* name;
        void (*set)(LightmapperSettings&);
        const char* line;
    };
    // Each row spoils one field and leaves the rest at their defaults, which is why the same four
    // expectations fit every row. NaN needs its own row because it compares false with everything,
    // so a test such as texelSize < 0 would let it through.
    const Case cases[] = {
        {"page size 1", [](LightmapperSettings& s) { s.pageSize = 1; }, "Lightmapper: setting pageSize out of range, using 2048"},
        {"page size 2", [](LightmapperSettings& s) { s.pageSize = 2; }, "Lightmapper: setting pageSize out of range, using 2048"},
        {"page size 16384", [](LightmapperSettings& s) { s.pageSize = 16384; }, "Lightmapper: setting pageSize out of range, using 2048"},
        {"size step 0", [](LightmapperSettings& s) { s.sizeStep = 0; }, "Lightmapper: setting sizeStep out of range, using 8"},
        {"texel size -1", [](LightmapperSettings& s) { s.texelSize = -1.0f; }, "Lightmapper: setting texelSize out of range, using 0.25"},
        {"texel size NaN", [](LightmapperSettings& s) { s.texelSize = NAN; }, "Lightmapper: setting texelSize out of range, using 0.25"},
        {"texel size infinite", [](LightmapperSettings& s) { s.texelSize = INFINITY; }, "Lightmapper: setting texelSize out of range, using 0.25"},
        {"basis count 5", [](LightmapperSettings& s) { s.basisCount = 5; }, "Lightmapper: setting basisCount out of range, using 3"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        LightmapperSettings settings;
        c.set(settings);
        Lightmapper lightmapper(settings);
        EXPECT_EQ(lightmapper.pageSize, 2048) << c.name;
        EXPECT_EQ(lightmapper.sizeStep, 8) << c.name;
        EXPECT_EQ(lightmapper.texelSize, 0.25f) << c.name;
        EXPECT_EQ(lightmapper.basisCount, 3) << c.name;
        // One line in total, together with one match of the expected text, means the bad field was
        // reported once and no other field was.
        EXPECT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_EQ(log.Count(c.line), 1) << c.name;
    }
    log.lines.clear();
    LightmapperSettings fine;
    // 3 and 1 sit just above the rejected page size 2 and size step 0, so they pin the lower
    // limits; a silent log shows that nothing was replaced.
    fine.pageSize = 3;
    fine.sizeStep = 1;
    fine.basisCount = 1;
    Lightmapper lightmapper(fine);
    EXPECT_EQ(lightmapper.pageSize, 3);
    EXPECT_TRUE(log.lines.empty());
}
