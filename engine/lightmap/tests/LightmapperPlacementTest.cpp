// Chart placement on hand-made charts: the largest clear rectangle, the free
// areas of a tile, and where PlaceCharts puts charts on pages.
#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "engine/lightmap/LightmapClearRects.h"
#include "engine/lightmap/LightmapLayout.h"
#include "engine/lightmap/tests/LightmapperTestSupport.h"

class LightmapperPlacementTest : public LightmapperTest {
protected:
    // A width x height chart whose texels are covered where covered(x, y)
    // (all when null), every layer 0.5 grey.
    template <typename Covered>
    static LightmapGroup* AddChart(Lightmapper& lightmapper, int32_t width, int32_t height, Covered covered)
    {
        LightmapGroup* chart = new LightmapGroup();
        lightmapper.charts.Add(chart);
        chart->width = width;
        chart->height = height;
        chart->texelCount = width * height;
        chart->coverage.Resize((chart->texelCount + 31) / 32);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (covered(x, y))
                    chart->coverage[(y * width + x) >> 5] |= 1u << ((y * width + x) & 31);
        for (int32_t b = 0; b < 3; ++b)
            chart->layers[b].Resize(chart->texelCount, Geom::Vec3(0.5f, 0.5f, 0.5f));
        return chart;
    }
    static LightmapGroup* AddChart(Lightmapper& lightmapper, int32_t width, int32_t height)
    {
        return AddChart(lightmapper, width, height, [](int32_t, int32_t) { return true; });
    }
    // Every basis atlas with pages of size x size.
    static void SizeAtlases(Lightmapper& lightmapper, int32_t size)
    {
        for (Atlas& atlas : lightmapper.atlases) {
            atlas.Clear();
            atlas.SetPageSize(size, size);
        }
    }
    static std::vector<int32_t> Placement(const LightmapGroup& chart)
    {
        return {chart.page, chart.x, chart.y, chart.rotated ? 1 : 0};
    }
    // A mask from rows of '#' (used) and '.' (clear).
    static Array<uint8_t> Mask(const std::vector<const char*>& rows)
    {
        Array<uint8_t> mask;
        for (const char* row : rows)
            for (const char* c = row; *c; ++c)
                mask.Add(*c == '#' ? 1 : 0);
        return mask;
    }
};

TEST_F(LightmapperPlacementTest, LargestEmptyRectTakesTheLargestAreaAndTheFirstOnTies)
{
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        Rect expected;
    };
    const Case cases[] = {
        {"all clear", {".....", ".....", "....."}, Rect(0, 0, 5, 3)},
        {"all used", {"###", "###"}, Rect()},
        {"tall beats wide", {"#....", "#....", "#....", "#####"}, Rect(1, 0, 4, 3)},
        {"narrowing downwards", {"......", "..####", "..####", "..####"}, Rect(0, 0, 2, 4)},
        {"tie: the wide row first", {"......", "..####", "..####"}, Rect(0, 0, 6, 1)},
        {"tie: the first in row order", {"..#..", "..#..", "#####"}, Rect(0, 0, 2, 2)},
        {"hole: the column found before the rows", {"....", ".#..", "....", "...."}, Rect(2, 0, 2, 4)},
    };
    for (const Case& c : cases) {
        const int32_t width = int32_t(strlen(c.rows[0]));
        EXPECT_EQ(Lightmapper::LargestEmptyRect(Mask(c.rows), width, int32_t(c.rows.size())), c.expected) << c.name;
    }
}

namespace LightmapperPlacementTestDetail {

// Every top-left corner in row order, every height downwards, the width the
// shortest clear run from the corner's column; a strictly larger area wins.
Rect LargestByEveryCorner(const Array<uint8_t>& used, int32_t width, int32_t height)
{
    Rect best;
    int64_t bestArea = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int32_t w = INT32_MAX;
            for (int32_t bottom = y; bottom < height; ++bottom) {
                int32_t run = 0;
                while (x + run < width && !used[bottom * width + x + run])
                    ++run;
                w = std::min(w, run);
                const int64_t area = int64_t(w) * (bottom - y + 1);
                if (area > bestArea) {
                    bestArea = area;
                    best = Rect(x, y, w, bottom - y + 1);
                }
            }
        }
    return best;
}

// Takes the largest clear rectangle and marks it used until none is left;
// each must be the one trying every corner finds on the mask as marked so far.
void ExpectEveryTakeFoundByEveryCorner(LightmapClearRects& search, Array<uint8_t>& used, int32_t width,
                                       int32_t height)
{
    for (int32_t step = 0;; ++step) {
        const Rect expected = LargestByEveryCorner(used, width, height);
        ASSERT_EQ(search.Largest(), expected) << "step " << step;
        if (expected.IsEmpty())
            break;
        search.MarkUsed(expected);
        for (int32_t y = expected.y; y < expected.Bottom(); ++y)
            for (int32_t x = expected.x; x < expected.Right(); ++x)
                used[y * width + x] = 1;
    }
}

}  // namespace LightmapperPlacementTestDetail

// Random masks of every density and of repeated blocks and stripes (many
// equal largest rectangles): the same rectangle as trying every corner.
TEST_F(LightmapperPlacementTest, LargestEmptyRectIsWhatTryingEveryCornerFinds)
{
    std::mt19937 random(3);
    for (int32_t trial = 0; trial < 1500; ++trial) {
        const int32_t width = 1 + int32_t(random() % 24), height = 1 + int32_t(random() % 24);
        const uint32_t density = random() % 100, block = 1 + random() % 4, kind = random() % 3;
        Array<uint8_t> used;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                bool set = random() % 100u < density;
                if (kind == 1)
                    set = ((x / block + y / block) & 1) != 0 && random() % 100u < density + 50u;
                else if (kind == 2)
                    set = (y % (block + 1) == 0) != (x % (block + 2) == 0);
                used.Add(set ? 1 : 0);
            }
        ASSERT_EQ(Lightmapper::LargestEmptyRect(used, width, height),
                  LightmapperPlacementTestDetail::LargestByEveryCorner(used, width, height))
            << "trial " << trial << ", " << width << " x " << height;
    }
}

// Taking the largest rectangle and marking it used, again and again: every
// rectangle is the one trying every corner finds on the mask as marked so
// far (the rows it cut are searched again, the others keep their best).
TEST_F(LightmapperPlacementTest, ClearRectsTakenOneAfterAnotherAreWhatTryingEveryCornerFinds)
{
    std::mt19937 random(5);
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t width = 1 + int32_t(random() % 20), height = 1 + int32_t(random() % 20);
        const uint32_t density = random() % 60, kind = random() % 2;
        Array<uint8_t> used;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                used.Add(kind == 0 ? random() % 100u < density : int64_t(x) * height <= int64_t(height - y) * width);
        Array<uint32_t> usedBits;
        usedBits.Resize(height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                usedBits[y] |= uint32_t(used[y * width + x]) << x;
        LightmapClearRects search;
        ASSERT_TRUE(search.Reset(usedBits.begin(), 1, width, height));
        SCOPED_TRACE(trial);
        LightmapperPlacementTestDetail::ExpectEveryTakeFoundByEveryCorner(search, used, width, height);
    }
}

// The same on rows of two to four words (33 to 100 cells: whole words, four
// cells at a time, and a word's tail), random and triangle masks.
TEST_F(LightmapperPlacementTest, ClearRectsOfRowsOfSeveralWordsAreWhatTryingEveryCornerFinds)
{
    std::mt19937 random(9);
    for (int32_t trial = 0; trial < 150; ++trial) {
        const int32_t width = 33 + int32_t(random() % 68), height = 1 + int32_t(random() % 16);
        const int32_t rowWords = (width + 31) / 32;
        const uint32_t density = random() % 60, kind = random() % 2;
        Array<uint8_t> used;
        Array<uint32_t> usedBits;
        usedBits.Resize(rowWords * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool set = kind == 0 ? random() % 100u < density : int64_t(x) * height <= int64_t(height - y) * width;
                used.Add(set ? 1 : 0);
                usedBits[y * rowWords + x / 32] |= uint32_t(set) << (x & 31);
            }
        LightmapClearRects search;
        ASSERT_TRUE(search.Reset(usedBits.begin(), rowWords, width, height));
        SCOPED_TRACE(trial);
        LightmapperPlacementTestDetail::ExpectEveryTakeFoundByEveryCorner(search, used, width, height);
    }
}

TEST_F(LightmapperPlacementTest, FreeAreasKeepOneTexelAroundCoverageAndStayInsideTheTile)
{
    struct Case {
        const char* name;
        int32_t imageWidth, imageHeight, coveredWidth, coveredHeight, bx, by, tw, th;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        // Covered 2 x 2 at the top left, kept 4 x 4 with the border and the
        // dilation: the right strip is found first, then what is below.
        {"corner", 10, 10, 2, 2, 1, 1, 12, 12, {Rect(4, 0, 8, 12), Rect(0, 4, 4, 8)}},
        {"fully covered", 4, 4, 4, 4, 1, 1, 6, 6, {}},
        // 7 x 5 rounds to 8 x 8, but the rounding is not the tile's.
        {"nothing covered, odd size", 5, 3, 0, 0, 1, 1, 7, 5, {Rect(0, 0, 7, 5)}},
        // One texel wide but six high still goes back.
        {"thin strips", 6, 6, 4, 4, 0, 0, 6, 6, {Rect(5, 0, 1, 6), Rect(0, 5, 5, 1)}},
        // After the strip, 2 x 2 is left: narrower and lower than 4.
        {"small leftovers stay", 4, 4, 1, 1, 0, 0, 4, 4, {Rect(2, 0, 2, 4)}},
    };
    for (const Case& c : cases) {
        Bitmap image(c.imageWidth, c.imageHeight);
        image.Fill(Image::Color(255, 0, 0, 0));
        for (int32_t y = 0; y < c.coveredHeight; ++y)
            for (int32_t x = 0; x < c.coveredWidth; ++x)
                image.Row(y)[x] = 0xFF808080u;
        Array<Rect> areas;
        Lightmapper::FindTileFreeAreas(image, Rect(0, 0, c.imageWidth, c.imageHeight), c.bx, c.by, c.tw, c.th, areas);
        EXPECT_EQ(std::vector<Rect>(areas.begin(), areas.end()), c.expected) << c.name;
    }
}

// Images wide enough for the alphas to be read sixteen at a time (and the
// fours and ones after them), with alphas from 1 to 255 among clear pixels,
// placed in tiles with and without a border: the free areas are those taken
// one by one, by trying every corner, from the mask made texel by texel
// (covered where alpha is not 0, grown by one texel all round, the tile's
// rounding used).
TEST_F(LightmapperPlacementTest, FreeAreasOfWideImagesAreThoseOfTheMaskMadeTexelByTexel)
{
    std::mt19937 random(21);
    for (int32_t trial = 0; trial < 24; ++trial) {
        const int32_t imageWidth = 17 + int32_t(random() % 54), imageHeight = 1 + int32_t(random() % 10);
        const int32_t border = int32_t(random() % 2);
        const int32_t tw = imageWidth + 2 * border, th = imageHeight + 2 * border;
        const uint32_t density = random() % 20;
        Bitmap image(imageWidth, imageHeight);
        for (int32_t y = 0; y < imageHeight; ++y)
            for (int32_t x = 0; x < imageWidth; ++x) {
                const uint32_t alpha = random() % 100u < density ? 1 + random() % 255 : 0;
                image.Row(y)[x] = (alpha << 24) | (random() & 0xFFFFFFu);
            }
        const int32_t mw = (tw + 3) / 4 * 4, mh = (th + 3) / 4 * 4;
        Array<uint8_t> used;
        used.Resize(mw * mh);
        for (int32_t y = 0; y < mh; ++y)
            for (int32_t x = 0; x < mw; ++x) {
                bool near = x >= tw || y >= th;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t ix = x + dx - border, iy = y + dy - border;
                        near = near || (ix >= 0 && iy >= 0 && ix < imageWidth && iy < imageHeight &&
                                         (image.Row(iy)[ix] >> 24) != 0);
                    }
                used[y * mw + x] = near ? 1 : 0;
            }
        std::vector<Rect> expected;
        for (;;) {
            const Rect rect = LightmapperPlacementTestDetail::LargestByEveryCorner(used, mw, mh);
            if (rect.IsEmpty() || (rect.w < 4 && rect.h < 4))
                break;
            expected.push_back(rect);
            for (int32_t y = rect.y; y < rect.Bottom(); ++y)
                for (int32_t x = rect.x; x < rect.Right(); ++x)
                    used[y * mw + x] = 1;
        }
        Array<Rect> areas;
        Lightmapper::FindTileFreeAreas(image, Rect(0, 0, imageWidth, imageHeight), border, border, tw, th, areas);
        EXPECT_EQ(std::vector<Rect>(areas.begin(), areas.end()), expected)
            << "trial " << trial << ", " << imageWidth << " x " << imageHeight << ", border " << border;
    }
}

TEST_F(LightmapperPlacementTest, ChartsArePlacedInListOrderWithABorder)
{
    Lightmapper lightmapper(true, false);
    LightmapGroup* first = AddChart(lightmapper, 30, 20);
    LightmapGroup* second = AddChart(lightmapper, 20, 10);
    SizeAtlases(lightmapper, 64);
    ASSERT_TRUE(lightmapper.PlaceCharts(64, 64, lightmapper.charts, lightmapper.atlases, true));
    EXPECT_EQ(Placement(*first), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(Placement(*second), (std::vector<int32_t>{0, 33, 1, 0}));
    EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 1);
    const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
    Bitmap image;
    lightmapper.ChartToImage(*first, image, 0);
    EXPECT_EQ(page.Row(1)[1], image.Row(0)[0]);
    EXPECT_EQ(page.Row(20)[30], image.Row(19)[29]);
    EXPECT_EQ(page.Row(0)[0], page.Row(63)[63]) << "the border keeps the fill";
    EXPECT_NE(page.Row(0)[0], image.Row(0)[0]);
}

TEST_F(LightmapperPlacementTest, TallChartsAreRotatedUnlessForbidden)
{
    for (bool noRotate : {false, true}) {
        Lightmapper lightmapper(true, false);
        if (noRotate)
            lightmapper.flags |= LM_NO_ROTATE;
        LightmapGroup* chart = AddChart(lightmapper, 10, 30);
        SizeAtlases(lightmapper, 64);
        ASSERT_TRUE(lightmapper.PlaceCharts(64, 64, lightmapper.charts, lightmapper.atlases, true));
        EXPECT_EQ(chart->rotated, !noRotate);
        // The tile's first row holds 30 texels when turned, else 10.
        const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
        EXPECT_EQ(page.Row(1)[noRotate ? 10 : 30] >> 24, 0xFFu);
        EXPECT_EQ(page.Row(1)[noRotate ? 11 : 31] >> 24, 0u);
    }
}

TEST_F(LightmapperPlacementTest, FullPagesAddPagesButATrialFailsOffPageZero)
{
    for (bool final : {true, false}) {
        Lightmapper lightmapper(true, false);
        for (int32_t i = 0; i < 3; ++i)
            AddChart(lightmapper, 40, 40);
        SizeAtlases(lightmapper, 64);
        EXPECT_EQ(lightmapper.PlaceCharts(64, 64, lightmapper.charts, lightmapper.atlases, final), final);
        if (final) {
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(Placement(*lightmapper.charts[i]), (std::vector<int32_t>{i, 1, 1, 0}));
            EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 3);
        } else {
            EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 2) << "the trial stops at the first chart off page 0";
        }
    }
}

TEST_F(LightmapperPlacementTest, AChartLargerThanAPageIsLeftOutOfTheFinalPlacementOnly)
{
    for (bool final : {true, false}) {
        Lightmapper lightmapper(true, false);
        lightmapper.flags |= LM_NO_ROTATE;
        LightmapGroup* large = AddChart(lightmapper, 70, 10);
        LightmapGroup* small = AddChart(lightmapper, 10, 10);
        SizeAtlases(lightmapper, 64);
        EXPECT_FALSE(lightmapper.PlaceCharts(64, 64, lightmapper.charts, lightmapper.atlases, final));
        EXPECT_EQ(large->page, -1);
        EXPECT_EQ(small->page, final ? 0 : -1);
    }
}

TEST_F(LightmapperPlacementTest, AChartAsWideAsThePageHasNoBorderOnThatAxis)
{
    for (int32_t size : {64, 2048}) {
        Lightmapper lightmapper(true, false);
        LightmapGroup* chart = AddChart(lightmapper, size, 20);
        SizeAtlases(lightmapper, size);
        ASSERT_TRUE(lightmapper.PlaceCharts(size, size, lightmapper.charts, lightmapper.atlases, true));
        EXPECT_EQ(Placement(*chart), (std::vector<int32_t>{0, 0, 1, 0})) << size;
        const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
        EXPECT_EQ(page.Row(1)[0] >> 24, 0xFFu) << size;
        EXPECT_EQ(page.Row(1)[size - 1] >> 24, 0xFFu) << size;
        EXPECT_EQ(page.Row(0)[0] >> 24, 0u) << size << ": the other axis keeps its border";
    }
}

TEST_F(LightmapperPlacementTest, ASmallChartFillsTheClearPartOfALargerOnesTile)
{
    Lightmapper lightmapper(true, false);
    LightmapGroup* large = AddChart(lightmapper, 30, 30, [](int32_t x, int32_t) { return x < 4; });
    LightmapGroup* small = AddChart(lightmapper, 10, 10);
    SizeAtlases(lightmapper, 64);
    ASSERT_TRUE(lightmapper.PlaceCharts(64, 64, lightmapper.charts, lightmapper.atlases, true));
    EXPECT_EQ(Placement(*large), (std::vector<int32_t>{0, 1, 1, 0}));
    // Columns 0 .. 5 of the large tile are kept (border, four texels, one
    // around them); the small tile goes right after them.
    EXPECT_EQ(Placement(*small), (std::vector<int32_t>{0, 7, 1, 0}));
}

TEST_F(LightmapperPlacementTest, SubChartsAreSkippedAndEveryBasisSharesThePlacement)
{
    Lightmapper lightmapper(false, false);
    ASSERT_EQ(lightmapper.basisCount, 3);
    LightmapGroup* parent = AddChart(lightmapper, 12, 12);
    LightmapGroup* child = AddChart(lightmapper, 4, 4);
    child->parent = parent;
    LightmapGroup* other = AddChart(lightmapper, 8, 8);
    SizeAtlases(lightmapper, 32);
    ASSERT_TRUE(lightmapper.PlaceCharts(32, 32, lightmapper.charts, lightmapper.atlases, true));
    EXPECT_EQ(child->page, -1);
    for (int32_t b = 0; b < 3; ++b) {
        ASSERT_EQ(lightmapper.atlases[b].GetPageCount(), 1) << b;
        const Bitmap& page = lightmapper.atlases[b].GetPage(0)->GetBitmap();
        Bitmap image;
        lightmapper.ChartToImage(*other, image, b);
        EXPECT_EQ(page.Row(other->y)[other->x], image.Row(0)[0]) << b;
    }
}

TEST_F(LightmapperPlacementTest, ProgressIsReportedPerChartAndACancelEndsThePlacement)
{
    Lightmapper lightmapper(true, false);
    Record(lightmapper);
    AddChart(lightmapper, 8, 8);
    AddChart(lightmapper, 8, 8);
    SizeAtlases(lightmapper, 32);
    ASSERT_TRUE(lightmapper.PlaceCharts(32, 32, lightmapper.charts, lightmapper.atlases, true));
    EXPECT_EQ(reports, (std::vector<LightmapProgressReport>{{0.0f, -1.0f, ""}, {50.0f, -1.0f, ""}}));

    Lightmapper cancelled(true, false);
    LightmapGroup* chart = AddChart(cancelled, 8, 8);
    SizeAtlases(cancelled, 32);
    cancelled.Cancel();
    EXPECT_TRUE(cancelled.PlaceCharts(32, 32, cancelled.charts, cancelled.atlases, true));
    EXPECT_EQ(chart->page, -1);
    EXPECT_EQ(cancelled.atlases[0].GetPageCount(), 0);
}

// One 10 x 10 chart on 64 x 64 pages, steps of 4: the squares 32 and 12 hold
// its 12 x 12 tile; the side searches try 24, 8 (too small) and 16 on each
// side; the page is re-baked at 12 x 12 and extended to 16 x 16.
TEST_F(LightmapperPlacementTest, TheLastPageShrinksToTheSearchesBestAndExtendsToPowersOfTwo)
{
    for (int32_t extraFlags : {0, int32_t(LM_NO_PAGE_SHRINK), -int32_t(LM_EXTEND_POW2)}) {
        Lightmapper lightmapper(true, false);
        Record(lightmapper);
        if (extraFlags > 0)
            lightmapper.flags |= extraFlags;
        else
            lightmapper.flags &= ~-extraFlags;
        lightmapper.pageSize = 64;
        lightmapper.sizeStep = 4;
        LightmapGroup* chart = AddChart(lightmapper, 10, 10);
        log.lines.clear();
        reports.clear();
        lightmapper.BuildAtlas();
        ASSERT_EQ(lightmapper.atlases[0].GetPageCount(), 1);
        const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
        int passes = 0;
        for (const LightmapProgressReport& report : reports)
            passes += report.caption.rfind("Optimizing atlas, pass ", 0) == 0 ? 1 : 0;
        const bool shrinks = extraFlags != LM_NO_PAGE_SHRINK;
        const bool extends = extraFlags == 0;
        EXPECT_EQ(passes, shrinks ? 8 : 0) << extraFlags;
        EXPECT_EQ(LineIndex("Re-baking last atlas to 12 x 12") >= 0, shrinks) << extraFlags;
        EXPECT_EQ(LineIndex("Extending last atlas to 16 x 16") >= 0, extends) << extraFlags;
        EXPECT_EQ(page.Width(), extends ? 16 : shrinks ? 12 : 64) << extraFlags;
        EXPECT_EQ(page.Height(), page.Width()) << extraFlags;
        EXPECT_EQ(Placement(*chart), (std::vector<int32_t>{0, 1, 1, 0})) << extraFlags;
        EXPECT_GE(LineIndex("Number of atlases: 1 (num_bases=1)"), 0) << extraFlags;
        // Bled twice: the border and one more ring take the chart's colour,
        // alpha staying 0; beyond that the fill.
        EXPECT_EQ(page.Row(1)[1] >> 24, 0xFFu);
        EXPECT_EQ(page.Row(0)[0] & 0x00FFFFFFu, page.Row(1)[1] & 0x00FFFFFFu) << extraFlags;
        EXPECT_EQ(page.Row(0)[0] >> 24, 0u) << extraFlags;
    }
}

// Two charts that each fill a 64 x 64 page: no smaller page holds the last
// one, so nothing is re-baked. The searches' trials place it on page 0 of
// their own pages; it stays on page 1, where the light's cell lands too.
TEST_F(LightmapperPlacementTest, TrialsLeaveAFullLastPageAsPlaced)
{
    Lightmapper lightmapper(true, false);
    lightmapper.pageSize = 64;
    lightmapper.sizeStep = 4;
    LightmapGroup* first = AddChart(lightmapper, 62, 62);
    LightmapGroup* last = AddChart(lightmapper, 62, 62);
    log.lines.clear();
    lightmapper.BuildAtlas();
    ASSERT_EQ(lightmapper.atlases[0].GetPageCount(), 2);
    EXPECT_FALSE(LoggedPrefix("Re-baking"));
    EXPECT_EQ(Placement(*first), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(Placement(*last), (std::vector<int32_t>{1, 1, 1, 0}));

    LightmapLight light;
    light.dynamic = 1;
    light.dynamicTexels.Add({1, -1, 2, 3, {Geom::Vec3(0.5f, 0.5f, 0.5f)}});
    lightmapper.lights.Add(light);
    lightmapper.MarkAllDynamicTexels();
    const LightmapCells& cells = lightmapper.lights[0].cells;
    ASSERT_EQ(cells.count, 2);
    EXPECT_EQ(cells[0].count, 0);
    ASSERT_EQ(cells[1].count, 1);
    EXPECT_EQ(cells[1][0].rect, Rect(3, 4, 1, 1));
}

TEST_F(LightmapperPlacementTest, NoChartsMeansNoPagesAndNoLines)
{
    Lightmapper lightmapper(true, false);
    log.lines.clear();
    lightmapper.BuildAtlas();
    EXPECT_EQ(lightmapper.atlases[0].GetPageCount(), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(LightmapperPlacementTest, WithThreeBasesTheThirdTravelsInTheFirstTwoAlphas)
{
    Lightmapper lightmapper(false, false);
    lightmapper.pageSize = 32;
    lightmapper.flags |= LM_NO_PAGE_SHRINK;
    LightmapGroup* chart = AddChart(lightmapper, 6, 6, [](int32_t x, int32_t y) { return x + y < 8; });
    for (int32_t i = 0; i < chart->texelCount; ++i)
        chart->layers[2][i] = Geom::Vec3(0.25f + 0.01f * float(i % 7), 0.75f, 0.1f);
    lightmapper.BuildAtlas();
    EXPECT_GE(LineIndex("Number of atlases: 1 (num_bases=3)"), 0);
    const Bitmap& first = lightmapper.atlases[0].GetPage(0)->GetBitmap();
    const Bitmap& second = lightmapper.atlases[1].GetPage(0)->GetBitmap();
    const Bitmap& third = lightmapper.atlases[2].GetPage(0)->GetBitmap();
    int32_t mismatches = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            mismatches += (first.Row(y)[x] >> 24 != (third.Row(y)[x] >> 16 & 0xFFu)) +
                          (second.Row(y)[x] >> 24 != (third.Row(y)[x] >> 8 & 0xFFu));
    EXPECT_EQ(mismatches, 0);
    EXPECT_NE(third.Row(1)[1] >> 24, third.Row(1)[1] >> 16 & 0xFFu) << "a pixel that shows the packing";
}
