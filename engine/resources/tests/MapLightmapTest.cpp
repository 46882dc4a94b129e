// The lightmap side of the compiled map: the Paeth row filter against PNG
// (decoded by Pillow), the parallel jobs per stored layer, the asynchronous
// load, and the cells with their poly lists.
#include <fstream>

#include <zlib.h>

#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/map/MapLightmapFilter.h"
#include "engine/resources/tests/MapTestSupport.h"
#include "geom/tests/PythonOracle.h"

// Checks how lightmap bytes get from a file into the map's cells. The row filter is held against
// three references: a plain byte-by-byte version, its own inverse and a PNG decoder.
// CollectCellPolys is checked with hand-made triangles, and is itself the reference for
// InitLightmapCells on random ones. After an asynchronous load the map's lightmap state may be
// read only once WaitForAsyncLoad has returned. Random input comes from generators with fixed
// seeds, so a failure can be repeated.
class MapLightmapTest : public MapFileTestBase {};

namespace {

MapBytes RandomLayer(int32_t width, int32_t height, std::mt19937& random)
{
    MapBytes bytes(size_t(width) * size_t(height) * 4);
    MapTest::FillRandom(bytes.data(), bytes.size(), random);
    return bytes;
}

// A PNG chunk is the big-endian length, the four type letters, the data and a CRC. The length
// counts the data alone, so IEND gets 0, while the CRC covers type and data; typed holds the two
// together for that reason.
void AppendPngChunk(MapBytes& png, const char* type, const MapBytes& data)
{
    const uint32_t length = uint32_t(data.size());
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(length >> shift));
    MapBytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        png.push_back(uint8_t(crc >> shift));
}

// A PNG of 8-bit RGBA whose every row carries filter type 4 and the given filtered bytes.
MapBytes PngOfFilteredRows(const MapBytes& filtered, int32_t width, int32_t height)
{
    MapBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    MapBytes header;
    for (uint32_t value : {uint32_t(width), uint32_t(height)})
        for (int32_t shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(value >> shift));
    // Bit depth 8, colour type 6 for RGBA, then the standard compression and filter methods and no
    // interlace. With width and height this makes the 13 bytes of IHDR.
    for (uint8_t byte : {8, 6, 0, 0, 0})
        header.push_back(byte);
    AppendPngChunk(png, "IHDR", header);
    MapBytes rows;
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        // Each PNG row starts with its filter type; 4 is Paeth, so the decoder undoes just what
        // the filter did.
        rows.push_back(4);
        rows.insert(rows.end(), filtered.begin() + std::ptrdiff_t(y * rowBytes),
                    filtered.begin() + std::ptrdiff_t((y + 1) * rowBytes));
    }
    // compressBound gives room for the worst case; compress2 then stores the real size in
    // packedSize, and the buffer is cut to it.
    uLongf packedSize = compressBound(uLong(rows.size()));
    MapBytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9), Z_OK);
    packed.resize(packedSize);
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// Lower-case digits, high half first, as Python's bytes.hex() prints them: 0xAB becomes ab.
std::string Hex(const MapBytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The map's lightmap state after a load, for comparing two loads.
struct LoadedLightmaps {
    MapBytes data;
    std::vector<std::vector<uint32_t>> baseTexels;
    std::vector<std::vector<int32_t>> polys;
    std::vector<int32_t> queued;
    std::vector<int32_t> dirtyCells;

    // Compares member by member and by value, so the order of polys and dirty cells counts too.
    bool operator==(const LoadedLightmaps&) const = default;
};

LoadedLightmaps LightmapsOf(const MapFile& map)
{
    LoadedLightmaps state;
    state.data.assign(map.lightmapData.begin(), map.lightmapData.end());
    for (const MapLightmapCell& cell : map.lightmapCells) {
        state.baseTexels.emplace_back(&cell.baseTexels[0][0], &cell.baseTexels[0][0] + 2 * kMapCellTexels);
        state.polys.emplace_back(cell.polys.begin(), cell.polys.end());
        state.queued.push_back(cell.queued);
    }
    state.dirtyCells.assign(map.dirtyCells.begin(), map.dirtyCells.end());
    return state;
}

}  // namespace

TEST_F(MapLightmapTest, PaethPredictorTiesFavourLeftThenUp)
{
    struct Case {
        uint8_t left, up, upLeft, expected;
    };
    // The estimate is left + up - upLeft, and the nearest of the three wins. For 100, 50, 75 it is
    // 75, which is upLeft itself. For 3, 200, 250 it is -47, and left is nearest at distance 50.
    // Kept in 8 bits the estimate would wrap to 209 and pick up.
    const Case cases[] = {
        {10, 20, 10, 20}, {20, 10, 10, 20}, {10, 10, 20, 10}, {0, 0, 0, 0},
        {255, 0, 255, 0}, {0, 255, 0, 255}, {100, 50, 75, 75}, {3, 200, 250, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaethPredictor(c.left, c.up, c.upLeft), c.expected)
            << int(c.left) << ", " << int(c.up) << ", " << int(c.upLeft);
}

namespace {

// The filter as the format defines it, byte by byte from the unfiltered rows.
MapBytes PaethFilteredByDefinition(const MapBytes& layer, int32_t width, int32_t height)
{
    MapBytes out(layer.size());
    // Neighbours outside the layer count as 0, so the first texel is stored unchanged.
    const auto at = [&](int32_t x, int32_t y, int32_t c) -> uint8_t {
        return x < 0 || y < 0 ? 0 : layer[size_t((y * width + x) * 4 + c)];
    };
    // Reads only the unfiltered layer and writes elsewhere, so the order of the loops does not
    // matter here. The difference is taken modulo 256: 5 - 10 gives 251.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < 4; ++c)
                out[size_t((y * width + x) * 4 + c)] =
                    uint8_t(at(x, y, c) - PaethPredictor(at(x - 1, y, c), at(x, y - 1, c), at(x - 1, y - 1, c)));
    return out;
}

}  // namespace

TEST_F(MapLightmapTest, TheFilterIsPaethByteByByte)
{
    std::mt19937 random(3);
    const int32_t sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {64, 9}, {3000, 2}};
    for (const auto& size : sizes) {
        // Round 0 is noise; rounds 1, 2 and 3 reduce each byte modulo 3, 6 and 9, which leaves
        // values from 100 up to 102, 105 and 108.
        for (int32_t round = 0; round < 4; ++round) {
            MapBytes layer = RandomLayer(size[0], size[1], random);
            // Rounds 1 and up hold values close together, where ties happen.
            if (round > 0)
                for (uint8_t& byte : layer)
                    byte = uint8_t(100 + byte % (round * 3));
            // The filter works in place, so it gets a copy and the definition still reads the
            // original.
            MapBytes filtered = layer;
            FilterLightmapLayer(filtered.data(), MapLightmapLayer{0, size[0], size[1]});
            EXPECT_EQ(filtered, PaethFilteredByDefinition(layer, size[0], size[1])) << size[0] << " x " << size[1];
        }
    }
}

TEST_F(MapLightmapTest, FilteringThenUnfilteringRestoresEveryLayer)
{
    std::mt19937 random(4);
    // Width 1 leaves only upper neighbours, height 1 only left ones.
    const int32_t sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {16, 16}, {33, 5}, {2048, 2}, {2049, 2}, {3000, 3}};
    for (const auto& size : sizes) {
        const MapBytes original = RandomLayer(size[0], size[1], random);
        // A margin of other bytes on each side stays untouched.
        MapBytes data(64, 0xAB);
        data.insert(data.end(), original.begin(), original.end());
        data.insert(data.end(), 64, 0xCD);
        const MapLightmapLayer layer{64, size[0], size[1]};
        FilterLightmapLayer(data.data(), layer);
        if (size[0] == 1 && size[1] == 1) {
            EXPECT_TRUE(std::equal(original.begin(), original.end(), data.begin() + 64));   // nothing to predict from
        } else {
            // Makes sure the filter did something; two calls that do nothing would pass the round
            // trip as well.
            EXPECT_FALSE(std::equal(original.begin(), original.end(), data.begin() + 64));
        }
        UnfilterLightmapLayer(data.data(), layer);
        EXPECT_TRUE(std::equal(original.begin(), original.end(), data.begin() + 64)) << size[0] << " x " << size[1];
        EXPECT_EQ(std::count(data.begin(), data.begin() + 64, 0xAB), 64);
        EXPECT_EQ(std::count(data.end() - 64, data.end(), 0xCD), 64);
    }
}

TEST_F(MapLightmapTest, AFilteredLayerIsAPngWithPaethRows)
{
    if (!PythonOracle::Available() || PythonOracle::Interpreter("PIL").empty())
        GTEST_SKIP() << "python3 with Pillow not found";
    std::mt19937 random(11);
    TestFolder folder;
    std::string paths;
    std::vector<MapBytes> originals;
    const int32_t sizes[][2] = {{1, 1}, {16, 16}, {37, 9}, {3000, 2}};
    for (const auto& size : sizes) {
        // Smooth rows make every predictor win somewhere; noise covers the rest.
        MapBytes layer = RandomLayer(size[0], size[1], random);
        // The first half becomes a ramp over the texels with an offset of 50 per channel, modulo
        // 256: byte 9 is channel 1 of texel 2 and gets 2 + 50 = 52.
        for (size_t i = 0; i < layer.size() / 2; ++i)
            layer[i] = uint8_t(i / 4 + (i & 3) * 50);
        originals.push_back(layer);
        MapBytes filtered = layer;
        FilterLightmapLayer(filtered.data(), MapLightmapLayer{0, size[0], size[1]});
        const std::string path = folder / ("layer" + std::to_string(originals.size()) + ".png");
        const MapBytes png = PngOfFilteredRows(filtered, size[0], size[1]);
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before Python opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        paths += path + "\n";
    }
    const std::vector<std::string> lines = PythonOracle::Run(R"(
import sys
from PIL import Image
for path in open(sys.argv[1]).read().split():
    print(Image.open(path).convert('RGBA').tobytes().hex())
)",
                                                             paths);
    ASSERT_EQ(lines.size(), originals.size());
    // Channel names play no part: the filter treats the four bytes alike, so BGRA data passes
    // through an RGBA PNG unchanged.
    for (size_t i = 0; i < originals.size(); ++i)
        EXPECT_EQ(lines[i], Hex(originals[i])) << "layer " << i;
}

TEST_F(MapLightmapTest, OnlyStoredLayersAreFiltered)
{
    std::mt19937 random(7);
    MapFile map;
    // Page 0 of kind 1 with layer 0 only; page 1 of kind 2 right after it.
    const int32_t kinds[2] = {kMapLightmapPageStored, 2};
    for (int32_t p = 0; p < 2; ++p) {
        MapLightmapPage& page = map.lightmapPages[map.lightmapPages.Add(MapLightmapPage())];
        page.width = page.height = 16;
        page.kind = kinds[p];
        // Each layer takes 16 * 16 * 4 = 1024 bytes: page 0 fills bytes 0 to 1023 and the two
        // layers of page 1 end at 3071.
        page.offset = 1024 * p;
        page.layer0Size = 1024;
        page.layer1Size = p == 0 ? 0 : 1024;
    }
    Array<uint8_t> data;
    data.SetCount(3072);
    MapTest::FillRandom(data.items, 3072, random);
    const MapBytes before(data.begin(), data.end());
    ASSERT_TRUE(map.FilterLightmapData(data, MapLightmapFilterSide::kSave));
    EXPECT_FALSE(std::equal(before.begin(), before.begin() + 1024, data.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 1024, before.end(), data.begin() + 1024));
    ASSERT_TRUE(map.FilterLightmapData(data, MapLightmapFilterSide::kLoad));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), data.begin()));
}

TEST_F(MapLightmapTest, AnAsyncLoadEndsAsASynchronousOne)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes file = MapTest::SaveMap(built, true);
    for (int32_t workers : {1, 4}) {
        JobSystem::Global()->Start(workers);
        MapFile sync, async;
        // The third argument would skip the lightmaps, the fourth asks for the asynchronous load.
        ASSERT_TRUE(MapTest::LoadMap(sync, file, false, false));
        ASSERT_TRUE(MapTest::LoadMap(async, file, false, true));
        async.WaitForAsyncLoad();
        EXPECT_TRUE(LightmapsOf(sync) == LightmapsOf(async)) << workers << " workers";
        // Also held against the source, since two loads could agree on the same wrong bytes.
        EXPECT_TRUE(MapTest::SameRecords(async.lightmapData, built.lightmapData));
        // A second async load into the same map waits for the first job.
        ASSERT_TRUE(MapTest::LoadMap(async, file, false, true));
        ASSERT_TRUE(MapTest::LoadMap(async, file, false, true));
        async.WaitForAsyncLoad();
        EXPECT_TRUE(LightmapsOf(sync) == LightmapsOf(async)) << workers << " workers, reloaded";
    }
}

TEST_F(MapLightmapTest, EveryCellIsQueuedOnceWithItsTexels)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    MapFile map;
    ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(built, false)));
    ASSERT_EQ(map.dirtyCells.count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.dirtyCells[i], i);
        EXPECT_EQ(map.lightmapCells[i].queued, 1);
    }
    // Cell 3: page 1, index 2 of a 16-wide page: texels (0, 8) to (7, 15).
    const MapLightmapCell& cell = map.lightmapCells[3];
    for (int32_t layer = 0; layer < 2; ++layer) {
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                // Page 1 starts at 2048, with 1024 bytes per layer. For layer 1, x = 3, y = 2 the
                // texel lies at 2048 + 1024 + (10 * 16 + 3) * 4 = 3724.
                const uint8_t* b = built.lightmapData.items + 2048 + layer * 1024 + ((8 + y) * 16 + x) * 4;
                const uint32_t word = uint32_t(b[2]) | uint32_t(b[1]) << 8 | uint32_t(b[0]) << 16 | uint32_t(b[3]) << 24;
                ASSERT_EQ(cell.baseTexels[layer][y * 8 + x], word) << layer << " " << x << " " << y;
            }
        }
    }
    // The world quad covers page 0 and the brush's quad the left half of page
    // 1, which cell 2 (texels 8 to 15) meets in its one-texel margin.
    const std::vector<std::vector<int32_t>> polys = {{0}, {0}, {1}, {1}};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<int32_t>(map.lightmapCells[i].polys.begin(), map.lightmapCells[i].polys.end()), polys[i])
            << "cell " << i;
}

TEST_F(MapLightmapTest, TexelWordsAreRgbaFromStoredBgra)
{
    MapFile map;
    map.lightmapData.SetCount(8);
    const uint8_t stored[4] = {0x11, 0x22, 0x33, 0x44};   // B, G, R, A
    std::memcpy(map.lightmapData.items + 4, stored, 4);
    // The argument is a byte offset, not a texel index: 4 is the second texel. The stored 11 22 33
    // 44 gives 0x33 as the lowest byte, then 0x22, 0x11 and 0x44.
    EXPECT_EQ(map.ReadTexel(4), 0x44112233u);
    // Written to the other texel, so the comparison cannot pass on the bytes copied in above.
    map.WriteTexel(0, 0x44112233u);
    EXPECT_EQ(std::memcmp(map.lightmapData.items, stored, 4), 0);
}

TEST_F(MapLightmapTest, CollectCellPolysKeepsThePolysWhoseTrianglesTouchTheCell)
{
    // Page 0 of 64 x 64; the cell at texels (8, 8): with its margin, [7, 17] on both axes.
    MapFile map;
    MapLightmapPage page;
    page.width = page.height = 64;
    page.kind = kMapLightmapPageStored;
    struct PolyCase {
        const char* name;
        std::vector<std::array<float, 6>> triangles;   // texel coordinates
        uint32_t flags;
        int16_t page;
        bool unmapped;
        bool kept;
    };
    // The cell's range is closed: a corner at 17 counts, one at 17.5 does not. The separating edge
    // runs along x + y = 35, while the far corner (17, 17) reaches only 34, so overlapping boxes
    // are not enough. The covering triangle has no corner within the cell.
    const std::vector<PolyCase> cases = {
        {"inside", {{10, 10, 12, 10, 10, 12}}, 0, 0, false, true},
        {"touching the margin", {{17, 17, 20, 17, 17, 20}}, 0, 0, false, true},
        {"beyond the margin", {{17.5f, 17.5f, 20, 17.5f, 17.5f, 20}}, 0, 0, false, false},
        {"boxes overlap, an edge separates", {{30, 5, 30, 30, 5, 30}}, 0, 0, false, false},
        {"covering the cell", {{0, 0, 64, 0, 0, 64}}, 0, 0, false, true},
        {"sky flag", {{10, 10, 12, 10, 10, 12}}, kMapPolySky, 0, false, false},
        {"invisible flag", {{10, 10, 12, 10, 10, 12}}, kMapPolyInvisible, 0, false, false},
        {"another page", {{10, 10, 12, 10, 10, 12}}, 0, 1, false, false},
        {"no triangles", {}, 0, 0, false, false},
        {"second triangle inside", {{40, 40, 42, 40, 40, 42}, {9, 9, 10, 9, 9, 10}}, 0, 0, false, true},
        {"without lightmap coordinates", {{10, 10, 12, 10, 10, 12}}, 0, 0, true, false},
    };
    map.positions.Add(Geom::Vec3(0, 0, 0));
    std::vector<int32_t> expected;
    for (const PolyCase& c : cases) {
        const int32_t p = map.polys.count;
        if (c.kept)
            expected.push_back(p);
        map.polys.Add(MapPoly{map.triangles.count, -1, uint16_t(c.triangles.size()), 0, c.page, 0, c.flags, 0,
                              Geom::Box3()});
        for (const auto& t : c.triangles) {
            const int32_t first = map.packedVertices.count;
            for (int32_t k = 0; k < 3; ++k) {
                map.packedVertices.Add(
                    MapPackedVertex{0, -1, -1, -1, c.unmapped ? -1 : map.uvs.count, 0, -1, 0});
                // Texel to page fraction: 10 becomes 10 / 64 = 0.15625. The coordinates are added
                // for unmapped vertices too, which do not point at them.
                map.uvs.Add(Geom::Vec2(t[2 * k] / 64.0f, t[2 * k + 1] / 64.0f));
            }
            map.triangles.Add(MapTriangle{{first, first + 1, first + 2}, p, -1});
        }
    }
    MapLightmapCell cell;
    // An entry from before, which the collection must drop.
    cell.polys.Add(99);
    map.CollectCellPolys(cell, 8, 8, page, 0);
    EXPECT_EQ(std::vector<int32_t>(cell.polys.begin(), cell.polys.end()), expected);
    // Collected again, the same list, not appended to.
    map.CollectCellPolys(cell, 8, 8, page, 0);
    EXPECT_EQ(std::vector<int32_t>(cell.polys.begin(), cell.polys.end()), expected);
}

TEST_F(MapLightmapTest, InitLightmapCellsFindsThePolysCollectCellPolysFinds)
{
    // Random lightmap triangles on two 32 x 32 pages (and on none), some
    // without coordinates or with NaN ones, some sky or invisible; every cell
    // of both pages.
    std::mt19937 random(11);
    // Coordinates reach past the page on both sides, and the corners of a triangle spread over up
    // to 0.3 of it, about 10 of 32 texels, so one can touch several cells.
    std::uniform_real_distribution<float> coordinate(-0.2f, 1.2f);
    std::uniform_real_distribution<float> spread(0.0f, 0.3f);
    MapFile map;
    map.positions.Add(Geom::Vec3(0, 0, 0));
    const uint32_t flagChoices[] = {0, 0, 0, kMapPolySky, kMapPolyInvisible};
    for (int32_t p = 0; p < 120; ++p) {
        const int32_t triangles = int32_t(random() % 3);
        // The page is -1, 0 or 1, with -1 for none. random() is unsigned, so its value is made
        // signed before 1 is taken off.
        map.polys.Add(MapPoly{map.triangles.count, -1, uint16_t(triangles), 0, int16_t(int32_t(random() % 3) - 1), 0,
                              flagChoices[random() % 5], 0, Geom::Box3()});
        for (int32_t t = 0; t < triangles; ++t) {
            const int32_t first = map.packedVertices.count;
            const float u = coordinate(random), v = coordinate(random);
            for (int32_t k = 0; k < 3; ++k) {
                // On average one vertex in 40 has no coordinates and one in 40 has a NaN, so such
                // corners turn up next to ordinary ones in the same triangle.
                const uint32_t kind = random() % 40;
                map.packedVertices.Add(MapPackedVertex{0, -1, -1, -1, kind == 0 ? -1 : map.uvs.count, 0, -1, 0});
                // The order in which the two spreads are drawn is left to the compiler, so the
                // triangles may differ between builds; the test compares two methods on one map
                // and does not depend on them.
                map.uvs.Add(kind == 1 ? Geom::Vec2(std::nanf(""), v) : Geom::Vec2(u + spread(random), v + spread(random)));
            }
            map.triangles.Add(MapTriangle{{first, first + 1, first + 2}, p, -1});
        }
    }
    const int32_t layerBytes = 32 * 32 * 4;
    map.lightmapData.SetCount(2 * layerBytes);
    for (int32_t p = 0; p < 2; ++p) {
        MapLightmapPage& page = map.lightmapPages[map.lightmapPages.Add(MapLightmapPage())];
        page.width = page.height = 32;
        page.kind = kMapLightmapPageStored;
        page.offset = p * layerBytes;
        page.layer0Size = layerBytes;
        for (int32_t index = 0; index < 16; ++index) {
            MapLightmapCell& cell = map.lightmapCells[map.lightmapCells.Add(MapLightmapCell())];
            cell.page = p;
            cell.index = index;
        }
    }
    // Comes last, because it works on the polys, pages and cells set up above.
    map.InitLightmapCells();
    int32_t found = 0;
    for (const MapLightmapCell& cell : map.lightmapCells) {
        MapLightmapCell expected;
        // Cells are 8 texels wide, four to a row: cell 7 starts at (7 % 4 * 8, 7 / 4 * 8) = (24,
        // 8).
        map.CollectCellPolys(expected, cell.index % 4 * 8, cell.index / 4 * 8, map.lightmapPages[cell.page], cell.page);
        EXPECT_EQ(std::vector<int32_t>(cell.polys.begin(), cell.polys.end()),
                  std::vector<int32_t>(expected.polys.begin(), expected.polys.end()))
            << "page " << cell.page << ", cell " << cell.index;
        found += cell.polys.count;
    }
    EXPECT_GT(found, 40);   // the table is not empty by accident
}
