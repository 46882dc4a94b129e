// Every stored record of the compiled map: its writer, going field by field,
// gives exactly the record's bytes in memory, which the payload reader reads
// back in one block. Random bytes fill the stored fields, NaN floats included.
#include <functional>

#include "engine/resources/KdTreeSection.h"
#include "engine/resources/tests/MapTestSupport.h"

class MapRecordsTest : public MapFileTestBase {};

namespace {

// The two sides of one comparison: what the writer put out and the same record's bytes as they lay
// in memory.
struct RecordBytes {
    MapBytes written;
    MapBytes memory;
};

// A record whose first storedBytes bytes are random, written by its writer.
template <typename T>
RecordBytes WriteRandomRecord(std::mt19937& random, size_t storedBytes)
{
    // The record is value-initialised first, because FillRandom covers storedBytes only and a type
    // may be larger than its stored part. The comparison stops at storedBytes as well.
    T record{};
    MapTest::FillRandom(&record, storedBytes, random);
    MemoryStream out;
    EXPECT_TRUE(record.Write(out));
    const auto* memory = reinterpret_cast<const uint8_t*>(&record);
    // The written side takes the whole stream, not its first storedBytes bytes, so a writer that
    // puts out a field too many or too few fails the comparison too.
    return {MapBytes(out.GetData(), out.GetData() + out.GetSize()), MapBytes(memory, memory + storedBytes)};
}

// Kd-tree nodes and leaves are written by the tree section: a tree of one
// random node (or leaf) and nothing else puts it after the count.
RecordBytes WriteRandomKdRecord(std::mt19937& random, bool node)
{
    // The tree need not be valid, since it is only written and never read back: the random child
    // and element numbers point nowhere.
    KdTree3<int32_t> tree(kKdTreeMargin);
    MapBytes memory;
    if (node) {
        KdTree3<int32_t>::Node record;
        MapTest::FillRandom(&record, sizeof(record), random);
        tree.nodes.Add(record);
        memory.assign(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof(record));
    } else {
        KdTree3<int32_t>::Leaf record;
        MapTest::FillRandom(&record, sizeof(record), random);
        tree.leafs.Add(record);
        memory.assign(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof(record));
    }
    MemoryStream out;
    EXPECT_TRUE(WriteKdTree(out, tree));
    // A node follows the 4-byte node count. A leaf follows a node count of zero and then the leaf
    // count, so it starts at 8. The remaining counts and the bounds after the record are left out
    // of the comparison.
    const uint8_t* at = out.GetData() + (node ? 4 : 8);
    return {MapBytes(at, at + memory.size()), memory};
}

}  // namespace

TEST_F(MapRecordsTest, EachWriterGivesTheRecordsBytesInMemory)
{
    // storedBytes is the record's size in the file, spelled out as a number so that a change of
    // the stored form shows up here. For the templated records the same number is repeated inside
    // the lambda, and both must change together.
    struct Case {
        const char* name;
        size_t storedBytes;
        std::function<RecordBytes(std::mt19937&)> write;
    };
    const Case cases[] = {
        {"MapPackedVertex", 32, [](std::mt19937& r) { return WriteRandomRecord<MapPackedVertex>(r, 32); }},
        {"MapTriangle", 20, [](std::mt19937& r) { return WriteRandomRecord<MapTriangle>(r, 20); }},
        {"MapPoly", 48, [](std::mt19937& r) { return WriteRandomRecord<MapPoly>(r, 48); }},
        {"MapBspNode", 20, [](std::mt19937& r) { return WriteRandomRecord<MapBspNode>(r, 20); }},
        {"MapPortal", 40, [](std::mt19937& r) { return WriteRandomRecord<MapPortal>(r, 40); }},
        {"MapVisPortal", 24, [](std::mt19937& r) { return WriteRandomRecord<MapVisPortal>(r, 24); }},
        {"MapLeaf", 68, [](std::mt19937& r) { return WriteRandomRecord<MapLeaf>(r, 68); }},
        {"MapZonePortal", 16, [](std::mt19937& r) { return WriteRandomRecord<MapZonePortal>(r, 16); }},
        {"MapZone", 16, [](std::mt19937& r) { return WriteRandomRecord<MapZone>(r, 16); }},
        {"MapLightmapPage", 24, [](std::mt19937& r) { return WriteRandomRecord<MapLightmapPage>(r, 24); }},
        {"MapLightmapCell", 16, [](std::mt19937& r) { return WriteRandomRecord<MapLightmapCell>(r, 16); }},
        {"MapCellLight", 520, [](std::mt19937& r) { return WriteRandomRecord<MapCellLight>(r, 520); }},
        {"MapLight", 8, [](std::mt19937& r) { return WriteRandomRecord<MapLight>(r, 8); }},
        {"MapNavTriangle", 32, [](std::mt19937& r) { return WriteRandomRecord<MapNavTriangle>(r, 32); }},
        {"MapNavRegion", 16, [](std::mt19937& r) { return WriteRandomRecord<MapNavRegion>(r, 16); }},
        {"MapNavTriangleRun", 16, [](std::mt19937& r) { return WriteRandomRecord<MapNavTriangleRun>(r, 16); }},
        {"Geom::Box3", 24, [](std::mt19937& r) { return WriteRandomRecord<Geom::Box3>(r, 24); }},
        {"kd-tree node", 16, [](std::mt19937& r) { return WriteRandomKdRecord(r, true); }},
        {"kd-tree leaf", 8, [](std::mt19937& r) { return WriteRandomKdRecord(r, false); }},
    };
    // The fixed seed makes a failing round repeatable. One generator runs through all cases, so a
    // case added in the middle changes the bytes that later cases get.
    std::mt19937 random(1107);
    for (const Case& c : cases) {
        for (int32_t round = 0; round < 50; ++round) {
            const RecordBytes bytes = c.write(random);
            // WriteRandomRecord cuts memory to the size it is given, so this check matters for the
            // kd-tree cases, where the size comes from sizeof.
            ASSERT_EQ(bytes.memory.size(), c.storedBytes) << c.name;
            // Bytes are compared, not fields: a NaN is unequal even to itself, so comparing floats
            // would fail on correct output.
            ASSERT_EQ(bytes.written, bytes.memory) << c.name << " round " << round;
        }
    }
}

TEST_F(MapRecordsTest, LegacyPolyReadsAsTheCurrentFormWithoutFlags2)
{
    // The 44-byte form as a file holds it: flags 0x24 at 12, page 3 at 16, buffer 7 at 18.
    uint8_t stored[44] = {};
    const int32_t first = 5, plane = -1;
    const uint16_t count = 2, material = 1, buffer = 7;
    const uint32_t flags = 0x24;
    const int16_t page = 3;
    const float bounds[6] = {1, 2, 3, 4, 5, 6};
    // Each field is copied to its explicit offset, so the stored layout is stated here
    // independently of how MapPolyLegacy declares its members. The fields fill the buffer exactly:
    // the bounds start at 20 and take 24 bytes, which ends at 44.
    std::memcpy(stored + 0, &first, 4);
    std::memcpy(stored + 4, &plane, 4);
    std::memcpy(stored + 8, &count, 2);
    std::memcpy(stored + 10, &material, 2);
    std::memcpy(stored + 12, &flags, 4);
    std::memcpy(stored + 16, &page, 2);
    std::memcpy(stored + 18, &buffer, 2);
    std::memcpy(stored + 20, bounds, 24);
    MapPolyLegacy legacy;
    // The whole form is copied in one block, so the struct's members must lie at the offsets used
    // above.
    std::memcpy(&legacy, stored, sizeof(stored));

    const MapPoly poly = legacy.ToMapPoly();
    EXPECT_EQ(poly.firstTriangle, 5);
    EXPECT_EQ(poly.planeIndex, -1);
    EXPECT_EQ(poly.numTriangles, 2);
    EXPECT_EQ(poly.materialIndex, 1);
    EXPECT_EQ(poly.flags, 0x24u);
    EXPECT_EQ(poly.lightmapPage, 3);
    EXPECT_EQ(poly.vertexBuffer, 7);
    // The legacy form has no bytes for flags2, so the conversion has to supply zero itself.
    EXPECT_EQ(poly.flags2, 0u);
    EXPECT_EQ(poly.bounds, Geom::Box3(Geom::Vec3(1, 2, 3), Geom::Vec3(4, 5, 6)));
}

TEST_F(MapRecordsTest, PackedVerticesCompareAllEightWords)
{
    const MapPackedVertex base{1, 2, 3, 4, 5, 0xFF000000u, -1, 0};
    EXPECT_TRUE(base == base);
    for (int32_t word = 0; word < 8; ++word) {
        MapPackedVertex other = base;
        // One bit of one word is flipped per round, so the two vertices differ in that word alone;
        // word 7, for example, goes from 0 to 0x10000. An operator that skipped a word would call
        // them equal in that word's round.
        reinterpret_cast<uint32_t*>(&other)[word] ^= 0x10000u;
        EXPECT_FALSE(base == other) << "word " << word;
    }
}

TEST_F(MapRecordsTest, ClearingACellLightsTexelsKeepsItsCellAndLight)
{
    MapCellLight record;
    record.cell = 7;
    record.light = 3;
    // The texels are filled with a non-zero pattern first, so that a layer or word which
    // ClearTexels missed would show. The cell and light are non-zero for the same reason: wiping
    // them would be noticed.
    for (auto& layer : record.texels)
        for (uint32_t& word : layer)
            word = 0xDEADBEEFu;
    record.ClearTexels();
    EXPECT_EQ(record.cell, 7);
    EXPECT_EQ(record.light, 3);
    for (const auto& layer : record.texels)
        for (uint32_t word : layer)
            EXPECT_EQ(word, 0u);
}
