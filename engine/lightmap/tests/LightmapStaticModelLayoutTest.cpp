// The check of a static model's layout blob: a laid-out model passes, every
// cut and each kind of inconsistency fails with nothing kept.
#include <memory>

#include "engine/lightmap/LightmapInstance.h"
#include "engine/lightmap/tests/LightmapLayoutRewrite.h"
#include "engine/lightmap/tests/LightmapperTestSupport.h"
#include "engine/model/tests/ModelBoxFixture.h"

// Each test gets a freshly laid-out box, so every failure comes from the change the test made to a
// blob that passes.
class LightmapStaticModelLayoutTest : public LightmapperTest {
protected:
    void SetUp() override
    {
        // The base comes first because the model needs the core it sets up; TearDown goes the
        // other way round.
        LightmapperTest::SetUp();
        ModelBox::Fill(box, 0.5f);
        ASSERT_TRUE(box.GenerateLightmapUVs(1.0f));
    }
    // The model's delegates hold pooled storage, which dies with the core.
    void TearDown() override
    {
        // From here on box refers to a model that is gone, so nothing after this line may use it.
        ownedBox.reset();
        LightmapperTest::TearDown();
    }
    // The triangle count and lightmap size come from the intact model, leaving the blob as the
    // only thing that varies. After a success the caller must release each chart.
    bool Check(const Array<uint8_t>& blob, Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts) const
    {
        return ReadStaticModelLayout(blob.items, blob.count, box.triangles.count, int32_t(box.header.lightmapWidth),
                                     int32_t(box.header.lightmapHeight), triangleCharts, charts);
    }

    std::unique_ptr<ModelFile> ownedBox = std::make_unique<ModelFile>();
    // Declared after ownedBox because members are initialised in that order; the other way round
    // it would bind through a pointer not yet set.
    ModelFile& box = *ownedBox;
};

TEST_F(LightmapStaticModelLayoutTest, LaidOutModelPasses)
{
    Array<int32_t> triangleCharts;
    Array<LightmapGroup*> charts;
    ASSERT_TRUE(Check(box.lightmapBlob, triangleCharts, charts));
    // Six sides of two triangles each; the charts must number at least one a side.
    EXPECT_EQ(triangleCharts.count, 12);
    EXPECT_GE(charts.count, 6);
    for (LightmapGroup* chart : charts) {
        EXPECT_EQ(chart->layers[0].count, chart->width * chart->height);
        chart->Release();
    }
}

// Every triangle without a chart and no charts: a layout like any other.
TEST_F(LightmapStaticModelLayoutTest, LayoutWithoutChartsPasses)
{
    const Array<uint8_t> blob = RewrittenLayout(box, [](Array<int32_t>& t, Array<LightmapGroup*>& c) {
        // The indexes have to go along with the charts: with an empty list, even chart 0 would be
        // out of range.
        for (int32_t& chart : t)
            chart = -1;
        // RewrittenLayout releases only the charts still in the array when it writes them, so
        // those dropped here must be released first.
        for (LightmapGroup* chart : c)
            chart->Release();
        c.SetCount(0);
    });
    Array<int32_t> triangleCharts;
    Array<LightmapGroup*> charts;
    ASSERT_TRUE(Check(blob, triangleCharts, charts));
    EXPECT_EQ(triangleCharts.count, 12);
    for (int32_t chart : triangleCharts)
        EXPECT_EQ(chart, -1);
    EXPECT_TRUE(charts.IsEmpty());
}

TEST_F(LightmapStaticModelLayoutTest, EveryCutFails)
{
    // The full length is left out, as that blob passes. Each round cuts a new copy.
    for (int32_t cut = 0; cut < box.lightmapBlob.count; ++cut) {
        Array<uint8_t> blob = box.lightmapBlob;
        blob.SetCount(cut);
        Array<int32_t> triangleCharts;
        Array<LightmapGroup*> charts;
        ASSERT_FALSE(Check(blob, triangleCharts, charts)) << cut;
        // Both arrays must be empty after a failure, even when whole charts were read before the
        // cut. That is also why nothing is released here.
        EXPECT_TRUE(triangleCharts.IsEmpty() && charts.IsEmpty());
    }
}

TEST_F(LightmapStaticModelLayoutTest, InconsistentLayoutsFail)
{
    // Most changes miss by as little as possible: chart index C and run triangle T are one past
    // the last valid index, and the extra run covers a single texel. An off-by-one in the check
    // would let them pass. The x of 1 << 20 is 1048576, far beyond the lightmap.
    const struct {
        const char* name;
        LightmapLayoutChange change;
    } cases[] = {
        {"chart index C", [](Array<int32_t>& t, Array<LightmapGroup*>& c) { t[3] = c.count; }},
        {"T one short", [](Array<int32_t>& t, Array<LightmapGroup*>&) { t.SetCount(t.count - 1); }},
        {"run triangle T", LightmapLayoutDamage::RunTriangleT},
        {"chart triangle -1", [](Array<int32_t>&, Array<LightmapGroup*>& c) { c[1]->triangles[0] = -1; }},
        {"a texel too many", LightmapLayoutDamage::TexelTooMany},
        {"a run across texels", [](Array<int32_t>&, Array<LightmapGroup*>& c) { c[0]->runLengths[0] += 1; }},
        {"coverage size", LightmapLayoutDamage::CoverageSize},
        {"samples per texel", [](Array<int32_t>&, Array<LightmapGroup*>& c) { c[0]->samplesPerTexel = 4; }},
        {"outside the lightmap", [](Array<int32_t>&, Array<LightmapGroup*>& c) { c[0]->x = 1 << 20; }},
        {"a patch chart", [](Array<int32_t>&, Array<LightmapGroup*>& c) { c[0]->patchIndex = 0; }},
    };
    for (const auto& c : cases) {
        // The layout is read afresh from the intact blob for each case, so damage does not add up
        // from one to the next.
        const Array<uint8_t> blob = RewrittenLayout(box, c.change);
        Array<int32_t> triangleCharts;
        Array<LightmapGroup*> charts;
        EXPECT_FALSE(Check(blob, triangleCharts, charts)) << c.name;
        EXPECT_TRUE(triangleCharts.IsEmpty() && charts.IsEmpty()) << c.name;
    }
}
