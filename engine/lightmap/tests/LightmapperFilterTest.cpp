// The chart filter on hand-made grids: its weights, covered texels only,
// wrapping on closed patches, and which layers it filters.
#include <cmath>
#include <vector>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

class LightmapperFilterTest : public LightmapperTest {
protected:
    // A chart of width x height texels with one sample each; texel i is
    // covered when covered[i] (all when empty); every layer and bounce layer
    // holds values.
    static LightmapGroup* AddGrid(Lightmapper& lightmapper, int32_t width, int32_t height,
                                  const std::vector<float>& values, const std::vector<bool>& covered = {})
    {
        LightmapGroup* chart = new LightmapGroup();
        lightmapper.charts.Add(chart);
        chart->width = width;
        chart->height = height;
        chart->texelCount = width * height;
        chart->samplesPerTexel = 1;
        for (int32_t i = 0; i < chart->texelCount; ++i) {
            chart->runTriangles.Add(covered.empty() || covered[i] ? 0 : -1);
            chart->runLengths.Add(1);
        }
        for (int32_t b = 0; b < 3; ++b) {
            for (float v : values) {
                chart->layers[b].Add(Geom::Vec3(v, v, v));
                chart->bounceLayers[b].Add(Geom::Vec3(v, v, v));
            }
        }
        return chart;
    }
    // The formula's normalised weights of a kernel.
    static std::vector<float> Weights(int32_t kernel)
    {
        const float sigma = float(kernel) / 2.5f;
        std::vector<float> weights;
        float sum = 0.0f;
        for (int32_t i = 0; i < kernel; ++i) {
            const float d = float(std::abs(kernel / 2 - i));
            weights.push_back(std::exp(-d * d / (2.0f * sigma * sigma)) / std::sqrt(2.0f * 3.14159265f * sigma * sigma));
            sum += weights.back();
        }
        for (float& w : weights)
            w /= sum;
        return weights;
    }
};

// An impulse in a covered grid spreads as the product of the two passes'
// weights.
TEST_F(LightmapperFilterTest, AnImpulseSpreadsByTheKernelWeights)
{
    for (int32_t kernel : {3, 5}) {
        Lightmapper lightmapper(false, false);
        std::vector<float> values(9 * 9, 0.0f);
        values[4 * 9 + 4] = 1.0f;
        LightmapGroup* chart = AddGrid(lightmapper, 9, 9, values);
        lightmapper.FilterChart(kernel, 0, true);
        const std::vector<float> w = Weights(kernel);
        const int32_t half = kernel / 2;
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                const int32_t dx = x - 4 + half, dy = y - 4 + half;
                const float expected =
                    dx >= 0 && dx < kernel && dy >= 0 && dy < kernel ? w[kernel - 1 - dx] * w[kernel - 1 - dy] : 0.0f;
                EXPECT_NEAR(chart->layers[0][y * 9 + x].x, expected, 1e-6f) << kernel << " " << x << " " << y;
                EXPECT_EQ(chart->bounceLayers[0][y * 9 + x].x, values[y * 9 + x]);
            }
        }
        EXPECT_NEAR(w[half], kernel == 3 ? 0.4143710f : 0.2513791f, 1e-5f);
    }
}

TEST_F(LightmapperFilterTest, AUniformChartStaysUniform)
{
    Lightmapper lightmapper(false, false);
    LightmapGroup* chart = AddGrid(lightmapper, 7, 5, std::vector<float>(35, 0.75f));
    lightmapper.FilterChart(5, 0, false);
    for (int32_t b = 0; b < 3; ++b)
        for (const Geom::Vec3& value : chart->bounceLayers[b])
            EXPECT_NEAR(value.x, 0.75f, 1e-6f);
}

// An uncovered texel takes the weighted mean of the covered run before it;
// uncovered texels never feed their neighbours.
TEST_F(LightmapperFilterTest, UncoveredTexelsTakeTheRunBeforeThem)
{
    Lightmapper lightmapper(false, false);
    const std::vector<float> values = {1, 2, 3, 100, 5, 6};
    const std::vector<bool> covered = {true, true, true, false, true, true};
    // One column: the horizontal pass leaves covered texels as they are.
    LightmapGroup* chart = AddGrid(lightmapper, 1, 6, values, covered);
    lightmapper.FilterChart(5, 0, false);
    const std::vector<float> w = Weights(5);
    // Texel 3: taps 1 and 2 before it; its own tap and those after are cut.
    EXPECT_NEAR(chart->bounceLayers[0][3].x, (w[0] * 2 + w[1] * 3) / (w[0] + w[1]), 1e-5f);
    // Texel 4: taps before it stop at the uncovered texel 3; the tap past
    // the column's end reads its last texel.
    EXPECT_NEAR(chart->bounceLayers[0][4].x, (w[2] * 5 + (w[3] + w[4]) * 6) / (w[2] + w[3] + w[4]), 1e-5f);
    // Texel 0: the taps before the column's start read its first texel.
    EXPECT_NEAR(chart->bounceLayers[0][0].x, (w[0] + w[1] + w[2]) * 1 + w[3] * 2 + w[4] * 3, 1e-5f);
}

// A patch chart closed in u wraps its horizontal pass; an open one does not.
TEST_F(LightmapperFilterTest, ClosedPatchesWrap)
{
    for (bool closed : {false, true}) {
        Lightmapper lightmapper(false, false);
        LightmapPatch patch;
        patch.closedU = closed;
        lightmapper.patches.Add(patch);
        LightmapGroup* chart = AddGrid(lightmapper, 6, 1, {10, 0, 0, 0, 0, 0});
        chart->patchIndex = 0;
        lightmapper.FilterChart(3, 0, false);
        const std::vector<float> w = Weights(3);
        EXPECT_NEAR(chart->bounceLayers[0][5].x, closed ? w[2] * 10 : 0.0f, 1e-6f) << closed;
        // Open, the tap left of texel 0 reads texel 0 itself.
        EXPECT_NEAR(chart->bounceLayers[0][0].x, closed ? w[1] * 10 : (w[0] + w[1]) * 10, 1e-5f) << closed;
    }
}

// LM_BLUR_DIRECT filters the lighting layers 0 to basisCount - 1 after
// raytracing, and nothing without it.
TEST_F(LightmapperFilterTest, BlurDirectFiltersTheLightingLayers)
{
    for (int32_t basisCount : {1, 3}) {
        for (bool blur : {false, true}) {
            LightmapperSettings settings;
            settings.basisCount = basisCount;
            settings.flags = blur ? LM_BLUR_DIRECT : 0;
            Lightmapper lightmapper(settings);
            std::vector<float> values(25, 0.0f);
            values[12] = 1.0f;
            LightmapGroup* chart = AddGrid(lightmapper, 5, 5, values);
            lightmapper.Raytrace(0);
            for (int32_t b = 0; b < 3; ++b) {
                const bool filtered = blur && b < basisCount;
                EXPECT_EQ(chart->layers[b][12].x != 1.0f, filtered) << basisCount << blur << b;
                EXPECT_EQ(chart->layers[b][11].x != 0.0f, filtered) << basisCount << blur << b;
                EXPECT_EQ(chart->bounceLayers[b][12].x, 1.0f);
            }
        }
    }
}
