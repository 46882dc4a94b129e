// Dynamic light cells on hand-placed charts: merged rectangles, page lists,
// rotated and sub-charts, dropped texels, the pictures of every basis and the
// stored record; then a whole bake with one, two and all job workers.
#include <algorithm>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/LightmapLayout.h"
#include "engine/lightmap/tests/LightmapperRoomFixture.h"

class LightmapperCellsTest : public LightmapperRoomTest {
protected:
    // A bake of basisCount bases whose atlas 0 has pageCount 64 x 64 pages.
    static LightmapperSettings CellSettings(int32_t basisCount)
    {
        LightmapperSettings settings;
        settings.basisCount = basisCount;
        return settings;
    }
    static void GivePages(Lightmapper& lightmapper, int32_t pageCount)
    {
        Atlas& atlas = lightmapper.atlases[0];
        atlas.Clear();
        atlas.SetPageSize(64, 64);
        for (int32_t page = 0; page < pageCount; ++page)
            ASSERT_EQ(atlas.Allocate(64, 64).page, page);
    }
    // A chart already placed at (x, y) on page; its index.
    static int32_t PlacedChart(Lightmapper& lightmapper, int32_t page, int32_t x, int32_t y, bool rotated = false,
                               LightmapGroup* parent = nullptr)
    {
        LightmapGroup* chart = new LightmapGroup();
        chart->width = 8;
        chart->height = 8;
        chart->page = page;
        chart->x = x;
        chart->y = y;
        chart->rotated = rotated;
        chart->parent = parent;
        return lightmapper.charts.Add(chart);
    }
    // Basis b of the texel's colour is colour x (b + 1).
    static void AddTexel(LightmapLight& light, int32_t chart, int32_t x, int32_t y, const Geom::Vec3& color)
    {
        light.dynamicTexels.Add({chart, -1, x, y, {color, color * 2.0f, color * 3.0f}});
    }
    static LightmapLight DynamicLight()
    {
        LightmapLight light;
        light.dynamic = 1;
        return light;
    }
    // The cell pixel a texel of that colour gets for basis b.
    static uint32_t ExpectedPixel(const Lightmapper& lightmapper, Geom::Vec3 color, int32_t b)
    {
        lightmapper.EncodeTexel(color, b);
        const std::array<uint8_t, 4> bytes = PackColorDither(color.x, color.y, color.z, b, false);
        return uint32_t(bytes[3]) << 24 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
    }
    static std::vector<uint8_t> LayoutBytes(const LightmapCells& cells)
    {
        MemoryStream stream;
        EXPECT_TRUE(LightmapLayout::Write(cells, stream));
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
    }
    // Each list's cell rectangles, list by list.
    static std::vector<std::vector<Rect>> CellRects(const LightmapLight& light)
    {
        std::vector<std::vector<Rect>> rects;
        for (const Array<LightmapPlacement>& list : light.cells) {
            rects.emplace_back();
            for (const LightmapPlacement& cell : list)
                rects.back().push_back(cell.rect);
        }
        return rects;
    }
};

// Four texels of a 2 x 2 square become one cell; its pictures hold each
// texel's colour, and with three bases the third rides in the first two's alphas.
TEST_F(LightmapperCellsTest, AdjacentTexelsMergeIntoOneCell)
{
    for (int32_t basisCount : {1, 3}) {
        Lightmapper lightmapper(CellSettings(basisCount));
        GivePages(lightmapper, 1);
        const int32_t chart = PlacedChart(lightmapper, 0, 5, 7);
        LightmapLight light = DynamicLight();
        const Geom::Vec3 colors[4] = {{0.2f, 0.4f, 0.6f}, {0.8f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.5f}, {0.05f, 0.9f, 0.2f}};
        for (int32_t i = 0; i < 4; ++i)
            AddTexel(light, chart, i % 2, i / 2, colors[i]);
        lightmapper.lights.Add(light);
        lightmapper.MarkAllDynamicTexels();

        const LightmapLight& marked = lightmapper.lights[0];
        EXPECT_EQ(CellRects(marked), std::vector<std::vector<Rect>>({{Rect(5, 7, 2, 2)}})) << basisCount;
        const LightmapPlacement& cell = marked.cells[0][0];
        EXPECT_EQ(cell.page, 0);
        ASSERT_EQ(cell.imageCount, basisCount);
        for (const LightmapDynamicTexel& texel : marked.dynamicTexels)
            EXPECT_EQ(texel.cell, 0);
        for (int32_t i = 0; i < 4; ++i) {
            uint32_t pixels[3];
            for (int32_t b = 0; b < basisCount; ++b)
                pixels[b] = ExpectedPixel(lightmapper, colors[i] * float(b + 1), b);
            if (basisCount == 3)
                PackThirdBasisAlpha(pixels[0], pixels[1], pixels[2]);
            for (int32_t b = 0; b < basisCount; ++b) {
                ASSERT_EQ(cell.bitmaps[b].Width(), 2);
                EXPECT_EQ(cell.bitmaps[b].Row(i / 2)[i % 2], pixels[b]) << basisCount << " " << i << " " << b;
            }
        }
        if (basisCount == 3) {
            EXPECT_EQ(cell.bitmaps[0].Row(0)[0] >> 24, cell.bitmaps[2].Row(0)[0] >> 16 & 0xFF);
            EXPECT_EQ(cell.bitmaps[1].Row(0)[0] >> 24, cell.bitmaps[2].Row(0)[0] >> 8 & 0xFF);
        }
    }
}

// White light of twice full strength encodes to 1: every byte 255.
TEST_F(LightmapperCellsTest, FullStrengthPacksToWhite)
{
    Lightmapper lightmapper(CellSettings(1));
    GivePages(lightmapper, 1);
    LightmapLight light = DynamicLight();
    AddTexel(light, PlacedChart(lightmapper, 0, 0, 0), 3, 3, Geom::Vec3(2, 2, 2));
    lightmapper.lights.Add(light);
    lightmapper.MarkAllDynamicTexels();
    ASSERT_EQ(lightmapper.lights[0].cells[0].count, 1);
    EXPECT_EQ(lightmapper.lights[0].cells[0][0].bitmaps[0].Row(0)[0], 0xFFFFFFFFu);
}

// One list per page, empty ones included; cells in region order; a rotated
// chart exchanges the texel's x and y; a sub-chart lands inside its placed
// parent, on the parent's page.
TEST_F(LightmapperCellsTest, TexelsLandOnTheirChartsPages)
{
    Lightmapper lightmapper(CellSettings(3));
    GivePages(lightmapper, 3);
    const int32_t first = PlacedChart(lightmapper, 0, 3, 3);
    const int32_t second = PlacedChart(lightmapper, 1, 10, 2);
    const int32_t rotated = PlacedChart(lightmapper, 1, 20, 30, true);
    const int32_t parent = PlacedChart(lightmapper, 2, 40, 40);
    // The sub-chart's own page and place are from the model's layout.
    const int32_t sub = PlacedChart(lightmapper, 0, 2, 3, false, lightmapper.charts[parent]);
    LightmapLight light = DynamicLight();
    const Geom::Vec3 grey(0.5f, 0.5f, 0.5f);
    AddTexel(light, rotated, 1, 4, grey);
    AddTexel(light, first, 0, 0, grey);
    AddTexel(light, second, 2, 0, grey);
    AddTexel(light, sub, 1, 1, grey);
    lightmapper.lights.Add(light);
    lightmapper.MarkAllDynamicTexels();

    const std::vector<std::vector<Rect>> expected = {
        {Rect(3, 3, 1, 1)}, {Rect(12, 2, 1, 1), Rect(24, 31, 1, 1)}, {Rect(43, 44, 1, 1)}};
    EXPECT_EQ(CellRects(lightmapper.lights[0]), expected);
    for (int32_t page = 0; page < 3; ++page)
        for (const LightmapPlacement& cell : lightmapper.lights[0].cells[page])
            EXPECT_EQ(cell.page, page);
}

// With three bases a texel whose first basis stores as black is dropped, as
// is one whose chart found no page; one basis keeps black texels.
TEST_F(LightmapperCellsTest, TexelsThatCannotBeStoredAreDropped)
{
    struct Case {
        int32_t basisCount;
        int32_t kept;
        const char* reduction;
    };
    for (const Case& c : {Case{3, 1, "reduced dynamic texels from 4 to 1"}, Case{1, 3, "reduced dynamic texels from 4 to 3"}}) {
        log.lines.clear();
        Lightmapper lightmapper(CellSettings(c.basisCount));
        GivePages(lightmapper, 1);
        const int32_t placed = PlacedChart(lightmapper, 0, 0, 0);
        const int32_t unplaced = PlacedChart(lightmapper, -1, 0, 0);
        LightmapLight light = DynamicLight();
        AddTexel(light, placed, 0, 0, Geom::Vec3(0.4f, 0.4f, 0.4f));
        AddTexel(light, placed, 1, 0, Geom::Vec3(0, 0, 0));
        AddTexel(light, placed, 2, 0, Geom::Vec3(0.001f, 0.001f, 0.001f));   // below half a step
        AddTexel(light, unplaced, 3, 0, Geom::Vec3(0.4f, 0.4f, 0.4f));
        lightmapper.lights.Add(light);
        lightmapper.MarkAllDynamicTexels();
        EXPECT_EQ(lightmapper.lights[0].dynamicTexels.count, c.kept) << c.basisCount;
        EXPECT_TRUE(Logged("light 0 has 4 dynamic texels"));
        EXPECT_TRUE(Logged(c.reduction)) << c.basisCount;
    }
}

TEST_F(LightmapperCellsTest, LightWithoutTexelsLogsNothingAndKeepsNoCells)
{
    Lightmapper lightmapper(CellSettings(3));
    GivePages(lightmapper, 2);
    const int32_t chart = PlacedChart(lightmapper, 1, 0, 0);
    lightmapper.lights.Add(DynamicLight());
    LightmapLight lit = DynamicLight();
    AddTexel(lit, chart, 0, 0, Geom::Vec3(1, 1, 1));
    lightmapper.lights.Add(lit);
    lightmapper.MarkAllDynamicTexels();
    EXPECT_EQ(lightmapper.lights[0].cells.count, 0);
    EXPECT_FALSE(LoggedPrefix("light 0 "));
    EXPECT_TRUE(Logged("light 1 has 1 dynamic texels"));
    EXPECT_FALSE(LoggedPrefix("reduced"));
    EXPECT_EQ(CellRects(lightmapper.lights[1]), std::vector<std::vector<Rect>>({{}, {Rect(0, 0, 1, 1)}}));
}

// A scattered shape: every texel's cell holds it, the cells cover exactly the
// texels, the order the texels came in changes nothing, and the cells survive
// the stored record unchanged.
TEST_F(LightmapperCellsTest, CellsCoverTheTexelsAndSurviveTheRecord)
{
    std::vector<std::vector<uint8_t>> records;
    for (bool reversed : {false, true}) {
        Lightmapper lightmapper(CellSettings(3));
        GivePages(lightmapper, 2);
        const int32_t charts[2] = {PlacedChart(lightmapper, 0, 4, 4), PlacedChart(lightmapper, 1, 30, 9, true)};
        LightmapLight light = DynamicLight();
        std::vector<LightmapDynamicTexel> texels;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                if ((x * 7 + y * 3) % 5 < 3 || (x > 2 && x < 6))
                    texels.push_back({charts[(x + y) % 3 == 0], -1, x, y,
                                      {Geom::Vec3(0.1f * float(x + 1), 0.3f, 0.05f * float(y + 1)),
                                       Geom::Vec3(0.2f, 0.1f * float(y), 0.4f), Geom::Vec3(0.3f, 0.2f, float(x))}});
        if (reversed)
            std::reverse(texels.begin(), texels.end());
        for (const LightmapDynamicTexel& texel : texels)
            light.dynamicTexels.Add(texel);
        lightmapper.lights.Add(light);
        lightmapper.MarkAllDynamicTexels();

        const LightmapLight& marked = lightmapper.lights[0];
        ASSERT_EQ(marked.dynamicTexels.count, int32_t(texels.size()));
        int64_t area = 0;
        for (const Array<LightmapPlacement>& list : marked.cells)
            for (const LightmapPlacement& cell : list)
                area += cell.rect.Area();
        EXPECT_EQ(area, int64_t(texels.size()));
        for (const LightmapDynamicTexel& texel : marked.dynamicTexels) {
            ASSERT_GE(texel.cell, 0);
            const Rect& rect = marked.cells[texel.chart][texel.cell].rect;
            EXPECT_TRUE(texel.x >= rect.x && texel.x < rect.Right() && texel.y >= rect.y && texel.y < rect.Bottom());
        }
        EXPECT_GT(marked.cells[0].count + marked.cells[1].count, 2);

        records.push_back(LayoutBytes(marked.cells));
        MemoryStream stream = MemoryStream::FromBuffer(records.back().data(), int32_t(records.back().size()));
        LightmapCells back;
        ASSERT_TRUE(LightmapLayout::Read(back, stream));
        ASSERT_EQ(back.count, marked.cells.count);
        for (int32_t page = 0; page < back.count; ++page)
            EXPECT_EQ(back[page].count, marked.cells[page].count);
        EXPECT_EQ(LayoutBytes(back), records.back());
    }
    EXPECT_EQ(records[1], records[0]);
}

// A room lit by a static and a dynamic light, baked end to end: the dynamic
// light's cells cover its texels on the pages, and pages and cells are the
// same bytes with one, two and all job workers.
TEST_F(LightmapperCellsTest, BakedCellsDoNotDependOnTheWorkers)
{
    std::vector<std::vector<uint8_t>> results;
    for (int32_t workers : {1, 2, 0}) {
        JobSystem::Global()->Start(workers);
        LightmapperSettings settings = RoomSettings();
        settings.gatherRays = 0;
        Lightmapper lightmapper(settings);
        AddRoom(lightmapper);
        AddBox(lightmapper, Geom::Vec3(3, 3, 0), Geom::Vec3(5, 4, 2), 10);
        lightmapper.AddLight(PointLight(Geom::Vec3(2, 2, 6)));
        LightmapLight dynamic = PointLight(Geom::Vec3(6, 5, 3));
        dynamic.dynamic = 1;
        lightmapper.AddLight(dynamic);
        ASSERT_TRUE(lightmapper.Rebuild(false, false));

        const LightmapLight& light = lightmapper.lights[1];
        ASSERT_FALSE(light.dynamicTexels.IsEmpty());
        ASSERT_EQ(light.cells.count, lightmapper.atlases[0].GetPageCount());
        int64_t area = 0;
        for (int32_t page = 0; page < light.cells.count; ++page) {
            const Bitmap& pageBitmap = lightmapper.atlases[0].GetPage(page)->GetBitmap();
            for (const LightmapPlacement& cell : light.cells[page]) {
                EXPECT_TRUE(cell.rect.x >= 0 && cell.rect.y >= 0 && cell.rect.Right() <= pageBitmap.Width() &&
                            cell.rect.Bottom() <= pageBitmap.Height());
                area += cell.rect.Area();
            }
        }
        EXPECT_EQ(area, int64_t(light.dynamicTexels.count));
        EXPECT_TRUE(LoggedPrefix("light 1 has "));
        EXPECT_TRUE(lightmapper.lights[0].cells.IsEmpty());

        std::vector<uint8_t> bytes = LayoutBytes(light.cells);
        for (int32_t page = 0; page < lightmapper.atlases[0].GetPageCount(); ++page) {
            const Bitmap& pageBitmap = lightmapper.atlases[0].GetPage(page)->GetBitmap();
            for (int32_t y = 0; y < pageBitmap.Height(); ++y) {
                const uint8_t* row = reinterpret_cast<const uint8_t*>(pageBitmap.Row(y));
                bytes.insert(bytes.end(), row, row + pageBitmap.Width() * 4);
            }
        }
        results.push_back(std::move(bytes));
    }
    JobSystem::Global()->Start(1);
    EXPECT_TRUE(results[1] == results[0]);
    EXPECT_TRUE(results[2] == results[0]);
}
