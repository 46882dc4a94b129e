// Seam stitching: which edges are seams, the points and texels along them,
// the luminance optimisation per basis, and the stage inside the atlas.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/bitmap/PixelWord.h"
#include "engine/lightmap/tests/LightmapperRoomFixture.h"

class LightmapperSeamTest : public LightmapperRoomTest {
protected:
    void SetUp() override
    {
        LightmapperRoomTest::SetUp();
        Image::Init();   // the luminance steps read the colour tables
    }
    void TearDown() override
    {
        Image::Shutdown();
        LightmapperRoomTest::TearDown();
    }

    static constexpr int32_t kPage = 64;
    static constexpr int32_t kRightTexelScale = 14 << kLightmapTexelScaleShift;   // texels twice as large

    // Two quads of the plane z = 0 meeting along x = 4: [0, 4] x [0, 4] and
    // [4, 8] x [0, 4], two polygons whose texel sizes differ, so two charts.
    // rightTilt raises the right quad's far edge: a crease along the cut.
    static void AddCutPlane(Lightmapper& lightmapper, float rightTilt = 0.0f, int32_t flags = 0)
    {
        AddQuad(lightmapper, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, 0, flags);
        AddQuad(lightmapper, {4, 0, 0}, {8, 0, rightTilt}, {8, 4, rightTilt}, {4, 4, 0}, 1, flags | kRightTexelScale);
    }
    // Every basis atlas with count pages of w x h filled with pixel.
    static void MakePages(Lightmapper& lightmapper, int32_t count, int32_t w, int32_t h, uint32_t pixel = 0xFF808080u)
    {
        for (Atlas& atlas : lightmapper.atlases) {
            atlas.Clear();
            atlas.SetPageSize(w, h);
            for (int32_t i = 0; i < count; ++i) {
                atlas.Allocate(w, h);
                FillRect(atlas.GetPage(i)->GetBitmap(), 0, 0, w, h, pixel);
            }
        }
    }
    static void FillRect(Bitmap& page, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t pixel)
    {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                page.Row(y)[x] = pixel;
    }
    // Grouped, then on page 0 of a kPage page: the left chart's texels at
    // (x, y) x leftScale, the right chart's at (40 + (x - 4), y x rightScale),
    // texels per world unit.
    static void LayOutCutPlane(Lightmapper& lightmapper, float leftScale, float rightScale)
    {
        GroupScene(lightmapper);
        MakePages(lightmapper, 1, kPage, kPage);
        for (LightmapTriangle& t : lightmapper.triangles) {
            const bool left = t.id == 0;
            t.page = 0;
            for (int32_t k = 0; k < 3; ++k) {
                const Geom::Vec3& p = lightmapper.positions[t.positions[k]];
                const Geom::Vec2 texel = left ? Geom::Vec2(p.x * leftScale, p.y * leftScale)
                                              : Geom::Vec2(40.0f + (p.x - 4.0f), p.y * rightScale);
                t.lightmapCoords[k] = Geom::Vec2((texel.x + 0.5f) / kPage, (texel.y + 0.5f) / kPage);
            }
        }
    }
    // The seams of the pages as they are: edges, points, texels, references.
    static void CollectSeams(Lightmapper& lightmapper, LightmapSeams& seams)
    {
        LightmapSeamEdgeSet edges;
        lightmapper.FindSeamEdges(edges);
        lightmapper.ExtractStitchPoints(edges, seams);
        lightmapper.ExtractStitchTexels(seams);
        lightmapper.CopySeamReferences(seams);
    }
    // Summed squared luminance difference of the two sides' bilinear samples
    // at every point, on basis's pages.
    static double SeamMismatch(const Lightmapper& lightmapper, const LightmapSeams& seams, int32_t basis = 0)
    {
        double sum = 0.0;
        for (const LightmapStitchPoint& point : seams.points) {
            const Atlas& atlas = lightmapper.atlases[basis];
            const Image::Color a = atlas.GetPage(point.pageA)->GetBitmap().SampleBilinear(point.a.x, point.a.y);
            const Image::Color b = atlas.GetPage(point.pageB)->GetBitmap().SampleBilinear(point.b.x, point.b.y);
            uint8_t ya, yb, cb, cr;
            a.RgbToYCbCr(ya, cb, cr);
            b.RgbToYCbCr(yb, cb, cr);
            sum += double((int32_t(ya) - int32_t(yb)) * (int32_t(ya) - int32_t(yb)));
        }
        return sum;
    }
    static std::vector<uint32_t> Pixels(const Bitmap& page)
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < page.Height(); ++y)
            pixels.insert(pixels.end(), page.Row(y), page.Row(y) + page.Width());
        return pixels;
    }
    int32_t LoggedCount(const std::string& suffix) const
    {
        for (const std::string& line : log.lines)
            if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                return std::stoi(line);
        return -1;
    }
};

// The shared edge is 4 world units long; its images on the two sides have
// the lengths of each row.
TEST_F(LightmapperSeamTest, PointsFollowTheLongerSideThreePerTexel)
{
    struct Case {
        float leftLength, rightLength;
        int32_t points;
    };
    const Case cases[] = {{10, 2, 30}, {2, 10, 30}, {0.5f, 0.1f, 2}, {0.1f, 0.1f, 0}};
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        AddCutPlane(lightmapper);
        LayOutCutPlane(lightmapper, c.leftLength / 4.0f, c.rightLength / 4.0f);
        LightmapSeamEdgeSet edges;
        lightmapper.FindSeamEdges(edges);
        ASSERT_EQ(edges.Count(), 1) << c.leftLength;
        LightmapSeams seams;
        lightmapper.ExtractStitchPoints(edges, seams);
        ASSERT_EQ(seams.points.count, c.points) << c.leftLength;
        if (c.points < 2)
            continue;
        // Both sides start at the same end of the edge and end at the other.
        const LightmapStitchPoint& first = seams.points[0];
        const LightmapStitchPoint& last = seams.points.Last();
        const bool leftIsA = lightmapper.triangles[edges.KeyAt(0).triangleA].id == 0;
        const Geom::Vec2& leftFirst = leftIsA ? first.a : first.b;
        const Geom::Vec2& rightFirst = leftIsA ? first.b : first.a;
        const Geom::Vec2& leftLast = leftIsA ? last.a : last.b;
        const Geom::Vec2& rightLast = leftIsA ? last.b : last.a;
        EXPECT_NEAR(std::fabs(leftLast.y - leftFirst.y), c.leftLength, 1e-4f);
        EXPECT_NEAR(std::fabs(rightLast.y - rightFirst.y), c.rightLength, 1e-4f);
        EXPECT_NEAR(leftFirst.y / c.leftLength, rightFirst.y / c.rightLength, 1e-4f) << "the same end";
        EXPECT_NEAR(leftFirst.x, c.leftLength, 1e-4f);
        EXPECT_NEAR(rightFirst.x, 40.0f, 1e-4f);
    }
}

TEST_F(LightmapperSeamTest, OnlySmoothEdgesBetweenPlacedChartsAreSeams)
{
    struct Case {
        const char* name;
        float rightTilt;        // height of the right quad's far edge, 4 units away
        int32_t smoothing;      // SmoothingAngleCosines index of both quads
        bool rightPlaced;
        int32_t edges;
    };
    const Case cases[] = {
        {"flat", 0.0f, 0, true, 1},
        {"a gentle fold within 47 degrees", 2.0f, 0, true, 1},        // 26.6 degrees
        {"a crease sharper than 47 degrees", 8.0f, 0, true, 0},       // 63.4 degrees
        {"the same crease within 75 degrees", 8.0f, 2, true, 1},
        {"a crease sharper than 0 degrees", 2.0f, 4, true, 0},
        {"a chart left off the pages", 0.0f, 0, false, 0},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        AddCutPlane(lightmapper, c.rightTilt, c.smoothing << kLightmapSmoothingShift);
        LayOutCutPlane(lightmapper, 1.0f, 1.0f);
        ASSERT_EQ(lightmapper.charts.count, 2) << c.name;
        if (!c.rightPlaced)
            for (LightmapTriangle& t : lightmapper.triangles)
                if (t.id == 1)
                    t.page = -1;
        LightmapSeamEdgeSet edges;
        lightmapper.FindSeamEdges(edges);
        EXPECT_EQ(edges.Count(), c.edges) << c.name;
    }
}

// Points by hand on two 8 x 8 pages: each point's footprint adds texels in
// order, and each texel lists the points whose footprint on its page covers
// it.
TEST_F(LightmapperSeamTest, TexelsAreTheFootprintsOfThePointsOnEachPage)
{
    Lightmapper lightmapper(true, false);
    MakePages(lightmapper, 2, 8, 8);
    LightmapSeams seams;
    seams.points.Add({0, 0, Geom::Vec2(1.5f, 2.25f), Geom::Vec2(2.0f, 2.0f)});   // the sides overlap on page 0
    seams.points.Add({0, 1, Geom::Vec2(7.0f, 0.0f), Geom::Vec2(1.0f, 2.0f)});    // x + 1 leaves page 0
    lightmapper.ExtractStitchTexels(seams);
    struct Expected {
        int32_t page, x, y;
        std::vector<int32_t> points;
    };
    const std::vector<Expected> expected = {
        {0, 1, 2, {0}},    {0, 2, 2, {0}},    {0, 1, 3, {0}},    {0, 2, 3, {0}},
        {0, 3, 2, {0}},    {0, 3, 3, {0}},    {0, 7, 0, {1}},    {0, 7, 1, {1}},
        {1, 1, 2, {1}},    {1, 2, 2, {1}},    {1, 1, 3, {1}},    {1, 2, 3, {1}},
    };
    ASSERT_EQ(seams.texels.count, int32_t(expected.size()));
    for (int32_t i = 0; i < seams.texels.count; ++i) {
        const LightmapStitchTexel& texel = seams.texels[i];
        EXPECT_EQ(texel.key.page, expected[i].page) << i;
        EXPECT_EQ(texel.key.x, expected[i].x) << i;
        EXPECT_EQ(texel.key.y, expected[i].y) << i;
        EXPECT_EQ(std::vector<int32_t>(texel.points.begin(), texel.points.end()), expected[i].points) << i;
    }
    EXPECT_GE(LineIndex("12 stitching texels extracted, mapping points to texels"), 0);

    // A texel under both points lists them once each, in point order.
    LightmapSeams shared;
    shared.points.Add({0, 0, Geom::Vec2(4.5f, 4.5f), Geom::Vec2(4.2f, 4.7f)});
    shared.points.Add({0, 0, Geom::Vec2(5.0f, 5.0f), Geom::Vec2(0.0f, 0.0f)});
    lightmapper.ExtractStitchTexels(shared);
    const int32_t index = shared.texelIndex.FindIndex(LightmapTexelKey{0, 5, 5});
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::vector<int32_t>(shared.texels[index].points.begin(), shared.texels[index].points.end()),
              (std::vector<int32_t>{0, 1}));
}

// A 16 x 8 page, the left half one colour and the right another, stitched
// along the middle: points at x = 6 on side A and x = 9 on side B.
class LightmapperSeamPageTest : public LightmapperSeamTest {
protected:
    static void MakeSplitPage(Lightmapper& lightmapper, uint32_t left, uint32_t right, LightmapSeams& seams)
    {
        MakePages(lightmapper, 1, 16, 8);
        for (Atlas& atlas : lightmapper.atlases) {
            FillRect(atlas.GetPage(0)->GetBitmap(), 0, 0, 8, 8, left);
            FillRect(atlas.GetPage(0)->GetBitmap(), 8, 0, 8, 8, right);
        }
        for (int32_t k = 0; k < 7; ++k)
            seams.points.Add({0, 0, Geom::Vec2(6.0f, float(k)), Geom::Vec2(9.0f, float(k))});
        lightmapper.ExtractStitchTexels(seams);
        lightmapper.CopySeamReferences(seams);
    }
    static int32_t MaxDrift(const Bitmap& page, const Bitmap& reference)
    {
        int32_t most = 0;
        for (int32_t y = 0; y < page.Height(); ++y)
            for (int32_t x = 0; x < page.Width(); ++x) {
                const Image::Color a = Image::UnpackPixel(page.Row(y)[x]);
                const Image::Color b = Image::UnpackPixel(reference.Row(y)[x]);
                const int32_t d = (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
                most = std::max(most, d);
            }
        return most;
    }
};

TEST_F(LightmapperSeamPageTest, AgreeingTexelsStayAndOnePassEnds)
{
    Lightmapper lightmapper(true, false);
    LightmapSeams seams;
    MakeSplitPage(lightmapper, 0x40607080u, 0x40607080u, seams);
    const std::vector<uint32_t> before = Pixels(lightmapper.atlases[0].GetPage(0)->GetBitmap());
    EXPECT_EQ(lightmapper.OptimizeSeamBasis(0, seams), 1);
    EXPECT_EQ(Pixels(lightmapper.atlases[0].GetPage(0)->GetBitmap()), before);
}

TEST_F(LightmapperSeamPageTest, DisagreeingSidesMoveTowardsEachOtherKeepingAlpha)
{
    Lightmapper lightmapper(true, false);
    LightmapSeams seams;
    MakeSplitPage(lightmapper, 0x40303030u, 0x80C0C0C0u, seams);
    const double before = SeamMismatch(lightmapper, seams);
    const int32_t passes = lightmapper.OptimizeSeamBasis(0, seams);
    EXPECT_GT(passes, 1);
    EXPECT_LT(SeamMismatch(lightmapper, seams), before / 4);
    EXPECT_GE(LineIndex("Basis 0"), 0);
    const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
    const Bitmap& reference = seams.references[0][0];
    int32_t changed = 0;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(Image::PixelAlpha(page.Row(y)[x]), Image::PixelAlpha(reference.Row(y)[x]));
            const bool stitched = seams.texelIndex.FindIndex(LightmapTexelKey{0, x, y}) >= 0;
            if (!stitched) {
                EXPECT_EQ(page.Row(y)[x], reference.Row(y)[x]) << x << ", " << y;
            }
            changed += page.Row(y)[x] != reference.Row(y)[x];
        }
    EXPECT_GT(changed, 0);
}

// Which bases the optimisation touches, and how far an occlusion bake lets
// a texel drift from its baked value.
TEST_F(LightmapperSeamPageTest, BasesAndTheOcclusionDriftLimit)
{
    struct Case {
        float aoDistance;
        int32_t basis;
        bool optimised;
    };
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, false}, {1, 0, true}, {1, 1, false}};
    for (const Case& c : cases) {
        Lightmapper lightmapper(false, false);
        lightmapper.aoDistance = c.aoDistance;
        LightmapSeams seams;
        MakeSplitPage(lightmapper, 0xFF000000u, 0xFFFFFFFFu, seams);
        log.lines.clear();
        const int32_t passes = lightmapper.OptimizeSeamBasis(c.basis, seams);
        const Bitmap& page = lightmapper.atlases[c.basis].GetPage(0)->GetBitmap();
        const int32_t drift = MaxDrift(page, seams.references[c.basis][0]);
        EXPECT_EQ(passes > 0, c.optimised) << c.basis;
        EXPECT_EQ(LineIndex("Basis " + std::to_string(c.basis)) >= 0, c.optimised) << c.basis;
        if (!c.optimised)
            EXPECT_EQ(drift, 0) << c.basis;
        else if (c.aoDistance > 0)
            EXPECT_LT(drift, 3072);
        else
            EXPECT_GE(drift, 3072) << "unbounded, black and white meet further";
    }
}

// The stage inside a bake: a plane cut into two charts with texels of
// different sizes, lit by a light close to the cut.
class LightmapperSeamBakeTest : public LightmapperSeamTest {
protected:
    static LightmapperSettings CutPlaneSettings(int32_t flags, int32_t basisCount = 3)
    {
        LightmapperSettings settings = RoomSettings(false, basisCount);
        settings.gatherRays = 0;
        settings.flags = flags | LM_KEEP_CHARTS | LM_NO_PAGE_SHRINK;
        settings.pageSize = 128;
        return settings;
    }
    static void AddLitCutPlane(Lightmapper& lightmapper)
    {
        AddCutPlane(lightmapper);
        lightmapper.AddLight(PointLight(Geom::Vec3(4.3f, 1.5f, 0.6f), 6.0f));
    }
};

TEST_F(LightmapperSeamBakeTest, StitchingLowersTheMismatchAcrossTheCut)
{
    Lightmapper lightmapper(CutPlaneSettings(0));
    AddLitCutPlane(lightmapper);
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    ASSERT_EQ(lightmapper.charts.count, 2);
    EXPECT_FALSE(LoggedPrefix("LM: fix seams"));
    LightmapSeams seams;
    CollectSeams(lightmapper, seams);
    ASSERT_GT(seams.points.count, 0);
    const double before = SeamMismatch(lightmapper, seams);
    ASSERT_GT(before, 0.0);
    const int32_t passes = lightmapper.OptimizeSeamBasis(0, seams);
    EXPECT_GT(passes, 1);
    EXPECT_LT(SeamMismatch(lightmapper, seams), before);
}

TEST_F(LightmapperSeamBakeTest, TheStageRunsOnlyUnderItsFlagAndLeavesTheThirdBasis)
{
    std::vector<std::vector<uint32_t>> pages[2];
    for (int32_t fix = 0; fix < 2; ++fix) {
        Lightmapper lightmapper(CutPlaneSettings(fix ? LM_FIX_SEAMS : 0));
        Record(lightmapper);
        AddLitCutPlane(lightmapper);
        log.lines.clear();
        ASSERT_TRUE(lightmapper.Rebuild(false, false));
        for (int32_t b = 0; b < 3; ++b)
            pages[fix].push_back(Pixels(lightmapper.atlases[b].GetPage(0)->GetBitmap()));
        if (!fix) {
            // Called on its own with the flag clear, the stage leaves the
            // bled pages as they are and says nothing.
            const size_t lines = log.lines.size();
            lightmapper.FixSeams();
            EXPECT_EQ(log.lines.size(), lines);
            for (int32_t b = 0; b < 3; ++b)
                EXPECT_EQ(Pixels(lightmapper.atlases[b].GetPage(0)->GetBitmap()), pages[fix][b]) << b;
        }
        bool reported = false;
        for (const LightmapProgressReport& report : reports)
            reported |= report == LightmapProgressReport{0, 100, "Fixing seams"};
        EXPECT_EQ(reported, fix == 1);
        const int lines[] = {LineIndex("LM: fix seams"), LineIndex("optimizing seams"), LineIndex("Basis 0"),
                             LineIndex("Basis 1")};
        for (int line : lines)
            EXPECT_EQ(line >= 0, fix == 1);
        EXPECT_LT(LineIndex("Basis 2"), 0);
        if (fix) {
            EXPECT_EQ(LoggedCount(" seam edges found"), 1);
            EXPECT_GT(LoggedCount(" stitching points extracted"), 0);
            EXPECT_GT(LoggedCount(" stitching texels extracted, mapping points to texels"), 0);
            EXPECT_LT(LineIndex("LM: atlas"), LineIndex("LM: fix seams"));
            EXPECT_LT(LineIndex("LM: fix seams"), LineIndex("LM: done"));
        }
    }
    EXPECT_NE(pages[1][0], pages[0][0]);
    EXPECT_EQ(pages[1][2], pages[0][2]) << "the third basis is never stitched";
}

// A chart that does not fit on a page (the page made smaller by a hook just
// before the atlas) stays off the pages; the others are placed and stitched,
// and the seam it shares is left out. A dynamic light over all three keeps
// cells only on the pages, for the placed charts.
TEST_F(LightmapperSeamBakeTest, AChartLargerThanThePageIsLeftOutOfTheSeams)
{
    Lightmapper lightmapper(CutPlaneSettings(LM_FIX_SEAMS, 1));
    lightmapper.flags &= ~LM_NO_PAGE_SHRINK;
    AddLitCutPlane(lightmapper);
    LightmapLight dynamic = PointLight(Geom::Vec3(6.0f, 2.0f, 3.0f));
    dynamic.dynamic = 1;
    lightmapper.AddLight(dynamic);
    // A third quad beyond the right one, its texels larger again.
    AddQuad(lightmapper, {8, 0, 0}, {12, 0, 0}, {12, 4, 0}, {8, 4, 0}, 2, 12 << kLightmapTexelScaleShift);
    lightmapper.progress = Lightmapper::ProgressDelegate::FromLambda(
        [&lightmapper](float, float, const String& caption) {
            if (caption == "Building atlas")
                lightmapper.pageSize = 12;
        });
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    EXPECT_GE(LineIndex("Fatal: failed to build initial atlas groups!"), 0);
    for (const LightmapTriangle& t : lightmapper.triangles)
        EXPECT_EQ(t.page >= 0, t.id != 0) << t.id;
    EXPECT_EQ(LoggedCount(" seam edges found"), 1);
    EXPECT_GE(LineIndex("Basis 0"), 0);

    const LightmapLight& light = lightmapper.lights[1];
    EXPECT_TRUE(LoggedPrefix("reduced dynamic texels from "));
    ASSERT_GT(light.dynamicTexels.count, 0);
    ASSERT_EQ(light.cells.count, lightmapper.atlases[0].GetPageCount());
    for (int32_t page = 0; page < light.cells.count; ++page) {
        const Bitmap& bitmap = lightmapper.atlases[0].GetPage(page)->GetBitmap();
        for (const LightmapPlacement& cell : light.cells[page])
            EXPECT_TRUE(cell.rect.x >= 0 && cell.rect.y >= 0 && cell.rect.Right() <= bitmap.Width() &&
                        cell.rect.Bottom() <= bitmap.Height());
    }
}
