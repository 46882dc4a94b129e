// The compiled map's run-time queries: the leaf of a point, the visible-set
// iterator (against a packer written from the export's rules) and the map
// info of the meta heap.
#include "engine/resources/tests/MapPvsPacking.h"
#include "engine/resources/tests/MapTestSupport.h"

class MapQueriesTest : public MapFileTestBase {};

namespace {

std::vector<int32_t> AllBits(const MapFile& map, int32_t offset, int32_t length)
{
    std::vector<int32_t> bits;
    PvsIterator pvs = map.BeginPvs(offset, length);
    for (int32_t bit = pvs.Next(); bit >= 0; bit = pvs.Next())
        bits.push_back(bit);
    EXPECT_EQ(pvs.Next(), -1);   // and stays at the end
    return bits;
}

std::vector<int32_t> BitsOf(std::initializer_list<uint8_t> coded)
{
    MapFile map;
    for (uint8_t byte : coded)
        map.pvsData.Add(byte);
    return AllBits(map, 0, map.pvsData.count);
}

std::vector<int32_t> Range(int32_t first, int32_t end)
{
    std::vector<int32_t> values;
    for (int32_t i = first; i < end; ++i)
        values.push_back(i);
    return values;
}

}  // namespace

TEST_F(MapQueriesTest, FindLeafDescendsByThePlanes)
{
    MapFile map;
    EXPECT_EQ(map.FindLeaf({0, 0, 0}), -1);   // no nodes

    // x >= 2 is leaf 5; below, y >= 0 is leaf 7 and the rest has no child.
    map.planes.Add(Geom::Plane3({1, 0, 0}, -2));
    map.planes.Add(Geom::Plane3({0, 1, 0}, 0));
    map.bspNodes.Add(MapBspNode{-1, 1, 2, -1, 0});
    map.bspNodes.Add(MapBspNode{0, -1, -1, 5, 0});
    map.bspNodes.Add(MapBspNode{0, 3, -1, -1, 1});
    map.bspNodes.Add(MapBspNode{2, -1, -1, 7, 0});
    const struct {
        Geom::Vec3 point;
        int32_t leaf;
    } rows[] = {
        {{3, 0, 0}, 5},
        {{2, -9, 0}, 5},      // on the root's plane: front
        {{1, 0, 0}, 7},       // on the second plane: front
        {{1, 4, 0}, 7},
        {{1, -0.5f, 0}, -1},  // the missing back child
    };
    for (const auto& row : rows)
        EXPECT_EQ(map.FindLeaf(row.point), row.leaf) << row.point.x << ", " << row.point.y;
}

TEST_F(MapQueriesTest, PvsRowsDecode)
{
    EXPECT_EQ(BitsOf({0x00, 0x02, 0x81}), (std::vector<int32_t>{24, 31}));
    EXPECT_EQ(BitsOf({0xFF, 0x00}), Range(0, 8));
    EXPECT_EQ(BitsOf({}), std::vector<int32_t>{});
    std::vector<int32_t> mixed = {4};
    for (int32_t bit : Range(8, 24))
        mixed.push_back(bit);
    mixed.insert(mixed.end(), {32, 33});
    EXPECT_EQ(BitsOf({0x10, 0xFF, 0x01, 0x00, 0x00, 0x03}), mixed);
    // A run byte without its count ends the range, whatever follows it in pvsData.
    EXPECT_EQ(BitsOf({0x01, 0xFF}), std::vector<int32_t>{0});
    EXPECT_EQ(BitsOf({0x00}), std::vector<int32_t>{});
    MapFile map;
    for (uint8_t byte : {0x02, 0xFF, 0x05, 0x80})
        map.pvsData.Add(byte);
    EXPECT_EQ(AllBits(map, 0, 2), std::vector<int32_t>{1});
    EXPECT_EQ(AllBits(map, 3, 1), std::vector<int32_t>{7});
    EXPECT_EQ(AllBits(map, 0, 0), std::vector<int32_t>{});
    // Ranges outside pvsData are empty.
    EXPECT_EQ(AllBits(map, 2, 3), std::vector<int32_t>{});
    EXPECT_EQ(AllBits(map, -1, 2), std::vector<int32_t>{});
}

TEST_F(MapQueriesTest, TheExportsPackingOfRandomSetsDecodesToTheSameBits)
{
    EXPECT_EQ(MapPvsPacking::PackPvs(std::vector<uint8_t>(600, 0)),
              (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF, 0x00, 0x57}));
    EXPECT_EQ(MapPvsPacking::PackPvs({0, 0, 0, 0x7F, 0xFF}), (std::vector<uint8_t>{0x00, 0x02, 0x7F, 0xFF, 0x00}));
    std::mt19937 random(1161);
    for (int32_t round = 0; round < 300; ++round) {
        // Long empty and full stretches (beyond 256 bytes) with scattered bits.
        const int32_t bytes = 4 * int32_t(1 + random() % 300);
        std::vector<uint8_t> set(size_t(bytes), 0);
        int32_t i = 0;
        while (i < bytes) {
            const int32_t stretch = std::min(bytes - i, int32_t(1 + random() % 400));
            const uint32_t kind = random() % 3;
            for (int32_t k = 0; k < stretch; ++k, ++i)
                set[size_t(i)] = kind == 0 ? 0 : kind == 1 ? 0xFF : uint8_t(random() % 4 == 0 ? random() : 0);
        }
        std::vector<int32_t> expected;
        for (int32_t bit = 0; bit < bytes * 8; ++bit)
            if (set[size_t(bit >> 3)] >> (bit & 7) & 1)
                expected.push_back(bit);
        MapFile map;
        map.pvsData.Add(0x55);   // the range starts inside pvsData
        for (uint8_t byte : MapPvsPacking::PackPvs(set))
            map.pvsData.Add(byte);
        map.pvsData.Add(0xFF);
        ASSERT_EQ(AllBits(map, 1, map.pvsData.count - 2), expected) << "round " << round;
    }
}

TEST_F(MapQueriesTest, FindMapInfoTakesTheMetaHeapsFirstMapInfo)
{
    MapFile other;
    other.CreateObjectHeaps();
    auto* olderInfo = static_cast<Engine::MapInfo*>(MapTest::AddObject<Engine::MapInfo>(*other.metaHeap));

    MapFile map;
    map.mapInfo = olderInfo;
    map.FindMapInfo();
    EXPECT_EQ(map.mapInfo, nullptr);   // no meta heap

    map.CreateObjectHeaps();
    MapTest::AddObject<Engine::Light>(*map.metaHeap);
    map.mapInfo = olderInfo;
    map.FindMapInfo();
    EXPECT_EQ(map.mapInfo, nullptr);   // a heap without a MapInfo

    Core::Object* first = MapTest::AddObject<Engine::MapInfo>(*map.metaHeap);
    MapTest::AddObject<Engine::MapInfo>(*map.metaHeap);
    map.FindMapInfo();
    EXPECT_EQ(map.mapInfo, first);
}
