// The compiled map's lightmap cells at run time: the queue, the regions to
// re-upload, the rebuild from base texels and scaled light contributions
// (one by one and in parallel), and the sampling of a page.
#include "core/threads/JobSystem.h"
#include "engine/resources/tests/MapTestSupport.h"

// Builds small lightmap pages in memory, rebuilds cells from base texels and light contributions,
// and reads the resulting page bytes back. The helpers set up the page, its cells and each cell's
// run of lights; RebuildGlobalCell then writes one 8 x 8 block per layer, which the tests compare
// with hand-worked words, a snapshot or a second map. Other tests follow a cell through the dirty
// queue into its page's region, and sample pages at exact, halfway, out-of-range and invalid
// coordinates.
class MapCellsTest : public MapFileTestBase {};

namespace {

// With cells of 8 x 8 texels this page is 4 cells wide and 2 high, numbered row by row: cell 5 is
// column 1 of row 1.
constexpr int32_t kPageWidth = 32;
constexpr int32_t kPageHeight = 16;
constexpr int32_t kLayerBytes = kPageWidth * kPageHeight * 4;

// Red sits in the lowest byte: TexelWord(1, 2, 3, 4) is 0x04030201. Each argument must be at most
// 255, or it spills into the next channel. ReadTexel returns this order although the page stores
// BGRA.
uint32_t TexelWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

// One 32 x 16 page of two layers (or one), random bytes, its eight cells
// without lights.
void BuildCellPage(MapFile& map, bool twoLayers, uint32_t seed)
{
    MapLightmapPage page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.kind = kMapLightmapPageStored;
    page.layer0Size = kLayerBytes;
    // A size of 0 is how a page says it has no second layer; when there is one, its bytes directly
    // follow layer 0.
    page.layer1Size = twoLayers ? kLayerBytes : 0;
    map.lightmapPages.Add(page);
    // Random filler makes a stray write outside a cell visible, and the fixed seed makes failures
    // repeatable.
    std::mt19937 random(seed);
    map.lightmapData.SetCount(twoLayers ? 2 * kLayerBytes : kLayerBytes);
    for (uint8_t& byte : map.lightmapData)
        byte = uint8_t(random());
    for (int32_t i = 0; i < 8; ++i) {
        MapLightmapCell cell;
        cell.index = i;
        map.lightmapCells.Add(cell);
    }
}

// Cell and light with every texel of the contribution given per layer.
void AddCellLightTo(MapFile& map, int32_t cell, int32_t light, uint32_t layer0, uint32_t layer1)
{
    // A cell names its lights as one unbroken run in map.indices, from firstLight on for
    // lightCount entries; each entry is an index into map.cellLights. All lights of a cell must
    // therefore be added before those of the next.
    MapCellLight contribution{cell, light, {}};
    std::fill(std::begin(contribution.texels[0]), std::end(contribution.texels[0]), layer0);
    std::fill(std::begin(contribution.texels[1]), std::end(contribution.texels[1]), layer1);
    MapLightmapCell& target = map.lightmapCells[cell];
    // The run starts wherever the index array ends when the first light arrives.
    if (target.lightCount == 0)
        target.firstLight = map.indices.count;
    // If another cell added lights in between, the run would have a gap; this stops before
    // anything is appended to it.
    ASSERT_EQ(target.firstLight + target.lightCount, map.indices.count) << "one cell's lights at a time";
    map.indices.Add(uint32_t(map.cellLights.Add(contribution)));
    ++target.lightCount;
}

// One word for the whole layer, so that whichever texel of the cell a test reads has the same
// expected value.
void SetBase(MapLightmapCell& cell, uint32_t layer0, uint32_t layer1)
{
    std::fill(std::begin(cell.baseTexels[0]), std::end(cell.baseTexels[0]), layer0);
    std::fill(std::begin(cell.baseTexels[1]), std::end(cell.baseTexels[1]), layer1);
}

}  // namespace

TEST_F(MapCellsTest, RebuildAddsScaledContributionsByTheirRules)
{
    // Layer 0 adds the scaled colour and saturates: with intensity 2, 10 + 2 * 20 = 50 and 200 + 2
    // * 30 becomes 255. Layer 1 is replaced, not added to, and only if the scaled colour sum is
    // greater: 11 + 10 + 10 = 31 beats 30, while 12 + 9 + 9 = 30 does not. Both alphas then come
    // from the light, unscaled. For rounding, 3 * 1.5 = 4.5 gives 5.
    const struct {
        const char* name;
        uint32_t base0, base1;
        uint32_t light0, light1;
        float intensity;
        uint32_t expected0, expected1;
    } rows[] = {
        {"intensity 0 leaves the base", TexelWord(1, 2, 3, 4), TexelWord(5, 6, 7, 8), TexelWord(90, 90, 90, 77),
         TexelWord(90, 90, 90, 66), 0.0f, TexelWord(1, 2, 3, 4), TexelWord(5, 6, 7, 8)},
        {"intensity 2 doubles and saturates", TexelWord(10, 100, 200, 4), TexelWord(200, 200, 200, 8),
         TexelWord(20, 70, 30, 77), TexelWord(90, 90, 90, 66), 2.0f, TexelWord(50, 240, 255, 4),
         TexelWord(200, 200, 200, 8)},
        {"a greater layer-1 sum replaces layer 1 and layer 0's alpha", TexelWord(0, 0, 0, 4), TexelWord(10, 10, 10, 8),
         TexelWord(1, 1, 1, 77), TexelWord(11, 10, 10, 66), 1.0f, TexelWord(1, 1, 1, 77), TexelWord(11, 10, 10, 66)},
        {"an equal sum keeps both", TexelWord(0, 0, 0, 4), TexelWord(10, 10, 10, 8), TexelWord(1, 1, 1, 77),
         TexelWord(12, 9, 9, 66), 1.0f, TexelWord(1, 1, 1, 4), TexelWord(10, 10, 10, 8)},
        {"scaled bytes round half away from zero", TexelWord(0, 0, 0, 0), TexelWord(0, 0, 0, 0),
         TexelWord(1, 3, 255, 0), TexelWord(1, 0, 0, 9), 1.5f, TexelWord(2, 5, 255, 0), TexelWord(2, 0, 0, 9)},
        {"a negative intensity clamps to 0", TexelWord(5, 5, 5, 5), TexelWord(0, 0, 0, 0), TexelWord(50, 50, 50, 1),
         TexelWord(50, 50, 50, 1), -1.0f, TexelWord(5, 5, 5, 5), TexelWord(0, 0, 0, 0)},
    };
    for (const auto& row : rows) {
        MapFile map;
        BuildCellPage(map, true, 1);
        SetBase(map.lightmapCells[5], row.base0, row.base1);
        map.lights.Add(MapLight{0, 1, row.intensity});
        // The light is number 0, the only one just added, and its intensity scales both layers.
        AddCellLightTo(map, 5, 0, row.light0, row.light1);
        map.RebuildGlobalCell(5);
        // Cell 5 of a 32-wide page starts at texel (8, 8).
        EXPECT_EQ(map.ReadTexel((8 * kPageWidth + 8) * 4), row.expected0) << row.name;
        // The last texel of the cell, (15, 15), in layer 1; with the first texel read from layer
        // 0, two opposite corners are covered.
        EXPECT_EQ(map.ReadTexel(kLayerBytes + (15 * kPageWidth + 15) * 4), row.expected1) << row.name;
    }
}

TEST_F(MapCellsTest, TwoLightsAccumulateInLayer0AndTheStrongerKeepsLayer1)
{
    MapFile map;
    BuildCellPage(map, true, 2);
    SetBase(map.lightmapCells[0], TexelWord(0, 0, 0, 1), TexelWord(0, 0, 0, 2));
    map.lights.Add(MapLight{0, 1, 1.0f});
    map.lights.Add(MapLight{1, 1, 0.5f});
    // The first light gives 100 red in layer 0, and its layer-1 sum of 30 beats the base's 0.
    AddCellLightTo(map, 0, 0, TexelWord(100, 0, 0, 10), TexelWord(30, 0, 0, 20));
    // At half intensity this adds 50 red and 20 green to layer 0, making 150 and 20. Its layer-1
    // sum is 100 * 0.5 = 50, more than 30, so it takes over layer 1 and both alphas.
    AddCellLightTo(map, 0, 1, TexelWord(100, 40, 0, 11), TexelWord(100, 0, 0, 21));
    map.RebuildGlobalCell(0);
    EXPECT_EQ(map.ReadTexel(0), TexelWord(150, 20, 0, 11));
    EXPECT_EQ(map.ReadTexel(kLayerBytes), TexelWord(50, 0, 0, 21));
}

TEST_F(MapCellsTest, TheCellsTexelsLandInItsPlaceAsBgra)
{
    for (bool twoLayers : {true, false}) {
        MapFile map;
        BuildCellPage(map, twoLayers, 3);
        // Red carries the texel's number within the cell, 0 to 63, so a swapped row or column
        // shows. The other channels differ from each other and between the layers.
        for (int32_t t = 0; t < kMapCellTexels; ++t) {
            map.lightmapCells[5].baseTexels[0][t] = TexelWord(uint32_t(t), 1, 2, 3);
            map.lightmapCells[5].baseTexels[1][t] = TexelWord(uint32_t(t), 4, 5, 6);
        }
        // Copied after the setup and before the rebuild, as the reference for every texel outside
        // the cell.
        const std::vector<uint8_t> before(map.lightmapData.begin(), map.lightmapData.end());
        map.RebuildGlobalCell(5);
        for (int32_t layer = 0; layer < (twoLayers ? 2 : 1); ++layer) {
            for (int32_t y = 0; y < kPageHeight; ++y) {
                for (int32_t x = 0; x < kPageWidth; ++x) {
                    const int32_t offset = layer * kLayerBytes + (y * kPageWidth + x) * 4;
                    const uint8_t* bytes = map.lightmapData.items + offset;
                    const bool inCell = x >= 8 && x < 16 && y >= 8 && y < 16;
                    if (!inCell) {
                        ASSERT_TRUE(std::equal(bytes, bytes + 4, before.begin() + offset)) << x << ", " << y;
                        continue;
                    }
                    // The number within the cell, row by row: page texel (10, 9) is 1 * 8 + 2 =
                    // 10.
                    const uint8_t t = uint8_t((y - 8) * 8 + x - 8);
                    // The cell has no lights, so the base comes through unchanged but reordered:
                    // the word (t, 1, 2, 3) is stored as the bytes 2, 1, t, 3.
                    const std::vector<uint8_t> bgra = layer == 0 ? std::vector<uint8_t>{2, 1, t, 3}
                                                                 : std::vector<uint8_t>{5, 4, t, 6};
                    ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + 4), bgra) << layer << ": " << x << ", " << y;
                }
            }
        }
        // A page of one layer gets nothing written past it.
        EXPECT_EQ(map.lightmapData.count, twoLayers ? 2 * kLayerBytes : kLayerBytes);
    }
}

TEST_F(MapCellsTest, QueueAndRegions)
{
    MapFile map;
    BuildCellPage(map, true, 4);
    map.MarkCellDirty(5);
    // A cell already queued is not entered again, and the queue keeps the order of first marking.
    map.MarkCellDirty(5);
    map.MarkCellDirty(2);
    EXPECT_EQ(std::vector<int32_t>(map.dirtyCells.begin(), map.dirtyCells.end()), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(map.lightmapCells[5].queued, 1);
    map.RebuildGlobalCell(5);
    // The rebuild clears the mark on the cell.
    EXPECT_EQ(map.lightmapCells[5].queued, 0);

    map.AddCellToRegion(5);
    Region& region = map.lightmapPages[0].region;
    ASSERT_EQ(region.Count(), 1);
    const Rect rect = *region.begin();
    EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.w, rect.h}), (std::vector<int32_t>{8, 8, 8, 8}));
    // Cell 2 is column 2 of row 0, so its rectangle starts at (16, 0). It meets cell 5 only at the
    // corner (16, 8), so the two cannot join into one rectangle.
    map.AddCellToRegion(2);
    std::vector<std::vector<int32_t>> rects;
    for (const Rect& r : region)
        rects.push_back({r.x, r.y, r.w, r.h});
    // Sorted because the order in which the region lists its rectangles does not matter here.
    std::sort(rects.begin(), rects.end());
    EXPECT_EQ(rects, (std::vector<std::vector<int32_t>>{{8, 8, 8, 8}, {16, 0, 8, 8}}));
}

TEST_F(MapCellsTest, ParallelRebuildGivesTheBytesOfOneByOne)
{
    // 1,000 cells over a page of 40 x 25 cells, each lit by up to four of six lights.
    auto build = [](MapFile& map) {
        MapLightmapPage page;
        page.width = 320;
        page.height = 200;
        page.kind = kMapLightmapPageStored;
        page.layer0Size = page.layer1Size = 320 * 200 * 4;
        map.lightmapPages.Add(page);
        map.lightmapData.SetCount(2 * page.layer0Size);
        // Zeros instead of filler, so that the count at the end sees only bytes the rebuild wrote.
        map.lightmapData.Fill(0);
        // Seeded inside the builder, so both maps start from the same cells, lights and
        // contributions.
        std::mt19937 random(61);
        for (int32_t l = 0; l < 6; ++l)
            map.lights.Add(MapLight{0, 0, float(random() % 300) / 100.0f});
        for (int32_t c = 0; c < 1000; ++c) {
            MapLightmapCell cell;
            cell.index = c;
            for (uint32_t& word : cell.baseTexels[0])
                word = random();
            // Limits each base colour in layer 1 to 63 and leaves alpha free, so that many lights
            // exceed the base and the replacing branch runs often.
            for (uint32_t& word : cell.baseTexels[1])
                word = random() & 0xFF3F3F3F;
            map.lightmapCells.Add(cell);
            // From 0 to 4 lights; a cell with none must still be written from its base. The same
            // light may be drawn twice and then has two contributions.
            const int32_t count = int32_t(random() % 5);
            for (int32_t k = 0; k < count; ++k)
                AddCellLightTo(map, c, int32_t(random() % 6), random() & 0xFF7F7F7F, random());
        }
    };
    MapFile serial;
    build(serial);
    for (int32_t c = 0; c < 1000; ++c)
        serial.RebuildGlobalCell(c);
    JobSystem::Global()->Start(4);
    MapFile parallel;
    build(parallel);
    // Each cell writes its own block of the page, so the result must not depend on which thread
    // takes which cell or when. The comparison below needs the loop to have finished all 1000
    // cells on return.
    JobSystem::ParallelFor(
        JobSystem::IndexBody::FromLambda([&parallel](int32_t cell, int32_t) { parallel.RebuildGlobalCell(cell); }),
        1000, 1);
    EXPECT_TRUE(MapTest::SameRecords(serial.lightmapData, parallel.lightmapData));
    // Two untouched pages would also be equal; this shows that a good part of the 512,000 bytes
    // was really written.
    int32_t changed = 0;
    for (uint8_t byte : serial.lightmapData)
        changed += byte != 0;
    EXPECT_GT(changed, 100000);
}

TEST_F(MapCellsTest, SampleLightmapBlendsClampedTexels)
{
    MapFile map;
    BuildCellPage(map, true, 5);
    // A page of kind 2 beside it, and a page of one layer.
    MapLightmapPage other = map.lightmapPages[0];
    // Becomes page 1, which must sample as zero because of its kind although it has the same size
    // and data as page 0.
    other.kind = 2;
    map.lightmapPages.Add(other);
    MapLightmapPage oneLayer = map.lightmapPages[0];
    // Becomes page 2: layer 0 still samples, layer 1 must give zero.
    oneLayer.layer1Size = 0;
    map.lightmapPages.Add(oneLayer);
    // The expected value, read straight from the stored texel and scaled from 0..255 to 0..1.
    auto texel = [&](int32_t layer, int32_t x, int32_t y) {
        const uint32_t w = map.ReadTexel(layer * kLayerBytes + (y * kPageWidth + x) * 4);
        return Geom::Vec4(float(w & 0xFF), float(w >> 8 & 0xFF), float(w >> 16 & 0xFF), float(w >> 24)) / 255.0f;
    };
    // A NaN in the result fails too, since every comparison with NaN is false.
    auto near = [](const Geom::Vec4& a, const Geom::Vec4& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
               std::fabs(a.w - b.w) < 1e-5f;
    };
    const Geom::Vec4 zero(0, 0, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A uv is multiplied by the page size and clamped to the last texel: 1 * 32 = 32 becomes 31,
    // and 1 * 16 = 16 becomes 15.
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {1, 1}), texel(0, 31, 15)));
    EXPECT_TRUE(near(map.SampleLightmap(0, 1, {1, 1}), texel(1, 31, 15)));
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {-0.5f, 0}), texel(0, 0, 0)));
    // Only u is clamped here; v still counts, 0.25 * 16 = 4.
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {-0.5f, 0.25f}), texel(0, 0, 4)));
    // Values far beyond the int range: the clamp has to come before the conversion to a texel
    // number, which would otherwise be undefined.
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {1e30f, -1e30f}), texel(0, 31, 0)));
    // Whole multiples hit a texel exactly, with no half-texel shift: 3/32 of the width is texel 3
    // itself.
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {3.0f / 32, 5.0f / 16}), texel(0, 3, 5)));
    // Half way between texels (3, 5), (4, 5), (3, 6), (4, 6): their mean.
    const Geom::Vec4 mean = (texel(0, 3, 5) + texel(0, 4, 5) + texel(0, 3, 6) + texel(0, 4, 6)) * 0.25f;
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {3.5f / 32, 5.5f / 16}), mean));
    // A quarter of the way along x only.
    const Geom::Vec4 quarter = texel(0, 3, 5) + (texel(0, 4, 5) - texel(0, 3, 5)) * 0.25f;
    // x = 3.25 gives texel 4 a weight of 0.25, and y = 5 has no fraction, so row 6 adds nothing.
    EXPECT_TRUE(near(map.SampleLightmap(0, 0, {3.25f / 32, 5.0f / 16}), quarter));
    // In order: a page below and one past the three pages, the page of kind 2, the missing second
    // layer, a layer number of 2, and NaN in u and in v. Each must give zero.
    const struct {
        int32_t page, layer;
        Geom::Vec2 uv;
    } nothing[] = {{-1, 0, {0.5f, 0.5f}}, {3, 0, {0.5f, 0.5f}}, {1, 0, {0.5f, 0.5f}}, {2, 1, {0.5f, 0.5f}},
                   {0, 2, {0.5f, 0.5f}},  {0, 0, {nan, 0.5f}},  {0, 1, {0.5f, nan}}};
    for (const auto& row : nothing)
        EXPECT_TRUE(near(map.SampleLightmap(row.page, row.layer, row.uv), zero)) << row.page << " " << row.layer;
    // The one-layer page does sample in layer 0, so its zero in the table above came from the
    // missing layer and not from the page.
    EXPECT_TRUE(near(map.SampleLightmap(2, 0, {0, 0}), texel(0, 0, 0)));
}
