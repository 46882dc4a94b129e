// The closing step and chart images: texel encoding, colour packing with its
// dither, chart bitmaps, the indirect kernel sizes, patch seams and
// sub-charts copied into their parent.
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/tests/LightmapperTestSupport.h"

class LightmapperOutputTest : public LightmapperTest {
protected:
    // A chart of width x height texels made by hand, every layer filled
    // with value; covered texels from the predicate.
    template <typename Covered>
    static LightmapGroup* HandChart(Lightmapper& lightmapper, int32_t width, int32_t height, const Geom::Vec3& value,
                                    Covered covered)
    {
        LightmapGroup* chart = new LightmapGroup();
        chart->width = width;
        chart->height = height;
        chart->texelCount = width * height;
        chart->coverage.Resize((chart->texelCount + 31) / 32, 0u);
        for (int32_t texel = 0; texel < chart->texelCount; ++texel)
            if (covered(texel % width, texel / width))
                chart->coverage[texel >> 5] |= 1u << (texel & 31);
        for (int32_t b = 0; b < lightmapper.basisCount; ++b)
            chart->layers[b].Resize(chart->texelCount, value);
        lightmapper.charts.Add(chart);
        return chart;
    }
    static LightmapperSettings Settings(float gamma = 1.0f)
    {
        LightmapperSettings settings;
        settings.gamma = gamma;
        return settings;
    }
};

TEST_F(LightmapperOutputTest, EncodeTexelTable)
{
    struct Case {
        Geom::Vec3 in;
        int32_t basis;
        float gamma;
        Geom::Vec3 out;
    };
    const Case cases[] = {
        {{3, 1, 0}, 0, 1.0f, {1, 1.0f / 3.0f, 0}},
        {{1, 0.5f, 0.25f}, 1, 1.0f, {0.5f, 0.25f, 0.125f}},
        {{1, 0.5f, 0}, 0, 2.0f, {0.25f, 0.0625f, 0}},
        {{0, -4, 2}, 0, 1.0f, {0, 0, 0.5f}},                 // y dominant, negative clamped
        {{0, 0, 0}, 2, 2.2f, {0.5f, 0.5f, 0.5f}},
        {{0, 0, 2}, 2, 2.2f, {0.5f, 0.5f, 1}},
        {{-3, 0, 0}, 2, 1.0f, {0, 0.5f, 0.5f}},
        {{-1, -1, -1}, 0, 2.2f, {0, 0, 0}},                   // a darkening light stays finite
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(Settings(c.gamma));
        Geom::Vec3 v = c.in;
        lightmapper.EncodeTexel(v, c.basis);
        EXPECT_NEAR(v.x, c.out.x, 1e-6f) << c.in.x << " basis " << c.basis;
        EXPECT_NEAR(v.y, c.out.y, 1e-6f) << c.in.y << " basis " << c.basis;
        EXPECT_NEAR(v.z, c.out.z, 1e-6f) << c.in.z << " basis " << c.basis;
    }
}

TEST_F(LightmapperOutputTest, PackColorDitherTable)
{
    struct Case {
        float r, g, b;
        int32_t basis;
        bool noDither;
        std::array<uint8_t, 4> bytes;
    };
    const float half = 100.5f / 255.0f;
    const float nan = std::nanf("");
    const Case cases[] = {
        {half, half, half, 0, false, {100, 101, 100, 255}},     // luminance 0.5: row 4
        {half, half, half, 1, false, {100, 101, 100, 255}},
        {half, half, half, 2, false, {101, 101, 101, 255}},
        {half, half, half, 0, true, {101, 101, 101, 255}},
        {1, 1, 1, 0, false, {255, 255, 255, 255}},
        {1, 1, 1, 2, false, {255, 255, 255, 255}},
        {0, 0, 0, 0, false, {0, 0, 0, 255}},
        {2, 5, 1e30f, 0, false, {255, 255, 255, 255}},
        {-1, -0.5f, 0, 0, false, {0, 0, 0, 255}},
        {nan, nan, nan, 0, false, {0, 0, 0, 255}},
        {nan, 0.5f, -1, 2, false, {0, 128, 0, 255}},
        {0.6528713f, 0.6528713f, 0.6528713f, 0, false, {167, 166, 167, 255}},   // row 3
        // Just below half a step rounds down (x + 0.5 would reach 1 in float).
        {0x1.0101p-9f, 0x1.0101p-9f, 0x1.0101p-9f, 2, false, {0, 0, 0, 255}},
        // Red beyond 1 keeps its fraction 0.75 for the row: 8 x 0.3 x 0.75 is row 1.
        {300.75f / 255.0f, 0, 0, 0, false, {255, 0, 1, 255}},
        {INFINITY, 0, 0, 0, false, {255, 0, 0, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackColorDither(c.r, c.g, c.b, c.basis, c.noDither), c.bytes)
            << c.r << " " << c.g << " " << c.b << " basis " << c.basis << " noDither " << c.noDither;
}

TEST_F(LightmapperOutputTest, ChartImagesFollowRotationAndCoverage)
{
    Lightmapper lightmapper(Settings());
    LightmapGroup& chart = *HandChart(lightmapper, 3, 5, {0, 0, 0}, [](int32_t x, int32_t y) { return x != 1 || y != 2; });
    for (int32_t texel = 0; texel < chart.texelCount; ++texel)
        chart.layers[0][texel] = Geom::Vec3(float(texel) / 255.0f, 0, 1);
    for (bool rotated : {false, true}) {
        chart.rotated = rotated;
        Bitmap image(1, 1);
        EXPECT_FALSE(lightmapper.ChartToImage(chart, image, 0));   // one texel uncovered
        ASSERT_EQ(image.Width(), rotated ? 5 : 3);
        ASSERT_EQ(image.Height(), rotated ? 3 : 5);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                const int32_t texel = x + y * 3;
                const uint32_t pixel = rotated ? image.Row(x)[y] : image.Row(y)[x];
                const uint32_t expected = (x == 1 && y == 2) ? 0x00FF0000u : 0xFF0000FFu | uint32_t(texel) << 16;
                EXPECT_EQ(pixel, expected) << "rotated " << rotated << " texel " << x << "," << y;
            }
        }
    }
    LightmapGroup& empty = *HandChart(lightmapper, 4, 2, {1, 1, 1}, [](int32_t, int32_t) { return false; });
    Bitmap image(1, 1);
    EXPECT_FALSE(lightmapper.ChartToImage(empty, image, 2));
    ASSERT_EQ(image.Width(), 4);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(image.Row(y)[x], 0x00FF0000u);
    // Covered all over it says so, unless its values are missing (then no
    // pixel is covered).
    LightmapGroup& full = *HandChart(lightmapper, 40, 3, {0.5f, 0.5f, 0.5f}, [](int32_t, int32_t) { return true; });
    EXPECT_TRUE(lightmapper.ChartToImage(full, image, 0));
    EXPECT_EQ(image.Row(2)[39] >> 24, 255u);
    full.layers[0].Clear();
    EXPECT_FALSE(lightmapper.ChartToImage(full, image, 0));
    EXPECT_EQ(image.Row(2)[39], 0x00FF0000u);
}

// Rows longer than a coverage word, with runs of covered and uncovered
// texels crossing the words, runs of one value and values changing inside a
// run: every pixel is its own texel's packing, either way round.
TEST_F(LightmapperOutputTest, ChartImagesOfLongRunsAreEveryTexelsOwnPixel)
{
    constexpr int32_t kWidth = 70, kHeight = 4;
    const auto covered = [](int32_t x, int32_t y) {
        return !(y == 1 && x >= 30 && x < 41) && !(y == 2 && x % 17 == 0) && !(y == 3 && x >= 60);
    };
    Lightmapper lightmapper(Settings());
    LightmapGroup& chart = *HandChart(lightmapper, kWidth, kHeight, {0.25f, 0.5f, 0.75f}, covered);
    chart.layers[0][1 * kWidth + 50] = Geom::Vec3(0.9f, 0.1f, 0.2f);   // one value inside a long run
    for (int32_t x = 0; x < kWidth; ++x)
        chart.layers[0][2 * kWidth + x] = Geom::Vec3(float(x % 5) / 7.0f, 0.3f, 0.6f);
    for (bool rotated : {false, true}) {
        chart.rotated = rotated;
        Bitmap image;
        lightmapper.ChartToImage(chart, image, 0);
        ASSERT_EQ(image.Width(), rotated ? kHeight : kWidth);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = rotated ? image.Row(x)[y] : image.Row(y)[x];
                const uint32_t expected =
                    covered(x, y) ? PackColorDitherPixel(chart.layers[0][y * kWidth + x], 0) : 0x00FF0000u;
                ASSERT_EQ(pixel, expected) << "rotated " << rotated << " texel " << x << "," << y;
            }
    }
}

// A run of one value but for one texel, at every place of runs from 1 to
// 40 texels (the first four, the steps of eight after them, the tail): that
// texel keeps its own pixel, however its bits differ from the others'.
TEST_F(LightmapperOutputTest, ARunWithOneOtherValueIsNotFilledWithTheFirst)
{
    struct Case {
        const char* name;
        Geom::Vec3 other;
    };
    const Case cases[] = {{"red differs", {0.9f, 0.5f, 0.5f}}, {"blue differs", {0.5f, 0.5f, 0.1f}}};
    Lightmapper lightmapper(Settings());
    for (const Case& c : cases)
        for (int32_t width = 1; width <= 40; ++width) {
            LightmapGroup& chart = *HandChart(lightmapper, width, 1, {0.5f, 0.5f, 0.5f}, [](int32_t, int32_t) { return true; });
            for (int32_t odd = 0; odd < width; ++odd) {
                for (int32_t x = 0; x < width; ++x)
                    chart.layers[0][x] = x == odd ? c.other : Geom::Vec3(0.5f, 0.5f, 0.5f);
                Bitmap image;
                ASSERT_TRUE(lightmapper.ChartToImage(chart, image, 0));
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(image.Row(0)[x], PackColorDitherPixel(chart.layers[0][x], 0))
                        << c.name << ", width " << width << ", other at " << odd << ", pixel " << x;
            }
        }
}

// Drawn into a larger bitmap whose rows are longer than its width (a crop),
// at a corner off the origin: every pixel of the chart's rectangle is its own
// texel's packing, found through the row table, and nothing around it moves.
TEST_F(LightmapperOutputTest, ChartsDrawnIntoATargetLandInTheirRectangleOnly)
{
    constexpr int32_t kWidth = 45, kHeight = 7, kLeft = 3, kTop = 2;
    constexpr uint32_t kAround = 0x12345678u;
    const auto covered = [](int32_t x, int32_t y) { return int64_t(x) * kHeight <= int64_t(kHeight - y) * kWidth; };
    Lightmapper lightmapper(Settings());
    LightmapGroup& chart = *HandChart(lightmapper, kWidth, kHeight, {0.25f, 0.5f, 0.75f}, covered);
    for (int32_t x = 0; x < kWidth; ++x)
        chart.layers[0][4 * kWidth + x] = Geom::Vec3(float(x % 3) / 5.0f, 0.3f, 0.6f);
    struct Case {
        const char* name;
        bool rotated;
    };
    const Case cases[] = {{"as it is", false}, {"rotated", true}};
    for (const Case& c : cases) {
        chart.rotated = c.rotated;
        Bitmap target(80, 60);
        ASSERT_TRUE(target.Crop(kLeft + 1 + (c.rotated ? kHeight : kWidth), kTop + 1 + (c.rotated ? kWidth : kHeight)));
        for (int32_t j = 0; j < target.Height(); ++j)
            std::fill_n(target.Row(j), target.Width(), kAround);
        EXPECT_FALSE(lightmapper.DrawChart(chart, target, kLeft, kTop, 0)) << c.name;
        for (int32_t j = 0; j < target.Height(); ++j)
            for (int32_t i = 0; i < target.Width(); ++i) {
                const int32_t x = c.rotated ? j - kTop : i - kLeft, y = c.rotated ? i - kLeft : j - kTop;
                uint32_t expected = kAround;
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
                    expected = covered(x, y) ? PackColorDitherPixel(chart.layers[0][y * kWidth + x], 0) : 0x00FF0000u;
                ASSERT_EQ(target.Row(j)[i], expected) << c.name << " pixel " << i << "," << j;
            }
    }
}

// Random charts of one value or of several, covered all over, below their
// diagonal or at random, drawn as they are and rotated into a crop of a
// larger bitmap: every pixel is its texel's own packing (or the uncovered
// marker), written where the chart lands, and the answer says whether every
// texel is covered.
TEST_F(LightmapperOutputTest, RandomChartsAreDrawnTexelByTexel)
{
    constexpr int32_t kLeft = 2, kTop = 3;
    constexpr uint32_t kAround = 0x12345678u;
    std::mt19937 random(17);
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t width = 1 + int32_t(random() % 40), height = 1 + int32_t(random() % 40);
        const uint32_t coverKind = random() % 3, valueKind = random() % 3;
        const uint32_t density = random() % 100;
        Lightmapper lightmapper(Settings());
        LightmapGroup& chart = *HandChart(lightmapper, width, height, {0.25f, 0.5f, 0.75f}, [&](int32_t x, int32_t y) {
            if (coverKind == 0)
                return true;
            if (coverKind == 1)
                return int64_t(x) * height <= int64_t(height - y) * width;
            return random() % 100u < density;
        });
        // One value; one texel different (its bits only, or its colour); or
        // a few values at random.
        const int32_t odd = int32_t(random() % uint32_t(width * height));
        if (valueKind == 1)
            chart.layers[0][odd] = Geom::Vec3(0.25f, 0.5f, random() % 2 ? 0.9f : std::nextafter(0.75f, 1.0f));
        else if (valueKind == 2)
            for (Geom::Vec3& value : chart.layers[0])
                value = Geom::Vec3(float(random() % 3) / 4.0f, 0.5f, 0.5f);
        bool everyCovered = true;
        for (int32_t texel = 0; texel < width * height; ++texel)
            everyCovered = everyCovered && chart.IsCovered(texel);
        for (const bool rotated : {false, true}) {
            chart.rotated = rotated;
            const int32_t columns = rotated ? height : width, rows = rotated ? width : height;
            Bitmap target(64, 64);
            ASSERT_TRUE(target.Crop(kLeft + columns + 1, kTop + rows + 1));
            for (int32_t j = 0; j < target.Height(); ++j)
                std::fill_n(target.Row(j), target.Width(), kAround);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << height << ", cover "
                                            << coverKind << ", values " << valueKind << ", rotated " << rotated);
            ASSERT_EQ(lightmapper.DrawChart(chart, target, kLeft, kTop, 0), everyCovered);
            for (int32_t j = 0; j < target.Height(); ++j)
                for (int32_t i = 0; i < target.Width(); ++i) {
                    const int32_t x = rotated ? j - kTop : i - kLeft, y = rotated ? i - kLeft : j - kTop;
                    uint32_t expected = kAround;
                    if (x >= 0 && y >= 0 && x < width && y < height) {
                        const int32_t texel = y * width + x;
                        expected = chart.IsCovered(texel) ? PackColorDitherPixel(chart.layers[0][texel], 0)
                                                          : 0x00FF0000u;
                    }
                    ASSERT_EQ(target.Row(j)[i], expected) << "pixel " << i << "," << j;
                }
        }
    }
}

TEST_F(LightmapperOutputTest, IndirectKernelSizes)
{
    struct Case {
        int32_t filterSize;
        float texelSize;
        int32_t kernel;
    };
    const Case cases[] = {{4, 0.25f, 5}, {3, 0.0625f, 3}, {8, 1.0f, 9}, {0, 0.25f, 5},
                          {0, 0.0625f, 9}, {0, 1.0f, 5}, {0, 0.125f, 7}, {0, 0.0f, 5}};
    for (const Case& c : cases) {
        LightmapperSettings settings;
        settings.filterSize = c.filterSize;
        Lightmapper lightmapper(settings);
        LightmapGroup& chart = *HandChart(lightmapper, 2, 2, {0, 0, 0}, [](int32_t, int32_t) { return true; });
        chart.texelSizeU = c.texelSize;
        chart.texelSizeV = c.texelSize / 2.0f;
        EXPECT_EQ(lightmapper.IndirectKernel(0), c.kernel) << c.filterSize << " at " << c.texelSize;
    }
}

// A patch closed in v and u: seams averaged first along rows, then columns.
TEST_F(LightmapperOutputTest, ClosedPatchSeamsMatchAfterFinishing)
{
    Lightmapper lightmapper(Settings());
    LightmapPatch patch;
    patch.closedU = true;
    patch.closedV = true;
    lightmapper.patches.Add(patch);
    LightmapGroup& chart = *HandChart(lightmapper, 4, 3, {0, 0, 0}, [](int32_t, int32_t) { return true; });
    chart.patchIndex = 0;
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t texel = 0; texel < chart.texelCount; ++texel)
            chart.layers[b][texel] = Geom::Vec3(0.1f * float(texel), 0.05f * float(b), 0.0f);
    lightmapper.FinishCharts();
    for (int32_t b = 0; b < 3; ++b) {
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(chart.layers[b][x], chart.layers[b][8 + x]) << "layer " << b << " column " << x;
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(chart.layers[b][y * 4], chart.layers[b][y * 4 + 3]) << "layer " << b << " row " << y;
    }
    // Texel (0, 0): rows average (0 + 0.8) / 2, columns then with (3, 0)'s
    // (0.3 + 1.1) / 2; encoded once (x 0.5).
    EXPECT_NEAR(chart.layers[0][0].x, (0.4f + 0.7f) / 2.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(chart.layers[0][5].x, 0.25f, 1e-6f);                       // texel 5, untouched by seams
}

// Every layer below basisCount is encoded exactly once; layers beyond are not touched.
TEST_F(LightmapperOutputTest, LayersAreEncodedOnce)
{
    LightmapperSettings settings;
    settings.basisCount = 1;
    Lightmapper lightmapper(settings);
    LightmapGroup& chart = *HandChart(lightmapper, 2, 2, {4, 1, 0}, [](int32_t, int32_t) { return true; });
    lightmapper.FinishCharts();
    for (const Geom::Vec3& v : chart.layers[0]) {
        EXPECT_NEAR(v.x, 1.0f, 1e-6f);
        EXPECT_NEAR(v.y, 0.25f, 1e-6f);
    }
    EXPECT_TRUE(chart.layers[1].IsEmpty());
    EXPECT_TRUE(chart.layers[2].IsEmpty());

    Lightmapper three(Settings());
    LightmapGroup& full = *HandChart(three, 1, 1, {0, 0, 4}, [](int32_t, int32_t) { return true; });
    three.FinishCharts();
    EXPECT_EQ(full.layers[0][0], Geom::Vec3(0, 0, 1));
    EXPECT_EQ(full.layers[1][0], Geom::Vec3(0, 0, 1));
    EXPECT_EQ(full.layers[2][0], Geom::Vec3(0.5f, 0.5f, 1));
}

// A sub-chart writes every texel's values into its parent at its offset and
// its coverage only where covered; the parent's own texels are encoded once.
TEST_F(LightmapperOutputTest, SubChartsFillTheirParent)
{
    Lightmapper lightmapper(Settings());
    LightmapGroup& parent = *HandChart(lightmapper, 6, 5, {2, 2, 2}, [](int32_t, int32_t) { return false; });
    LightmapGroup& sub = *HandChart(lightmapper, 3, 2, {0, 0, 0}, [](int32_t x, int32_t y) { return x == y; });
    sub.parent = &parent;
    sub.x = 2;
    sub.y = 1;
    for (int32_t texel = 0; texel < sub.texelCount; ++texel)
        sub.layers[0][texel] = Geom::Vec3(0.2f * float(texel), 0, 0);
    lightmapper.FinishCharts();
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const int32_t texel = y * 6 + x;
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const bool covered = (parent.coverage[texel >> 5] >> (texel & 31)) & 1u;
            EXPECT_EQ(covered, inside && x - 2 == y - 1) << x << "," << y;
            const float expected = inside ? 0.1f * float((y - 1) * 3 + x - 2) : 1.0f;
            EXPECT_NEAR(parent.layers[0][texel].x, expected, 1e-6f) << x << "," << y;
            EXPECT_NEAR(parent.layers[1][texel].x, inside ? 0.0f : 1.0f, 1e-6f) << x << "," << y;
        }
    }
}
