/*
 * Built or hand-made meshes are written to a byte record, read back, and compared or deliberately
 * damaged. The record holds six bounds, the tile size, then counted lists of 12-byte vertices,
 * 32-byte triangles and regions, where a region is a counted list of 16-byte outline points
 * followed by its area and three reserved integers. The small helpers build and pick apart such
 * records, and the tests compute offsets from these sizes, so a change of layout has to be carried
 * into them. Reads run both from a memory stream and from one that cannot tell its size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/LiveBytes.h"
#include "core/tests/WriteRefusingStream.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;

using NavMeshRecord = NavTest::NavMeshLogTest;

std::vector<uint8_t> NavRecordBytes(const NavMeshBuilder& b)
{
    MemoryStream stream;
    EXPECT_TRUE(b.Write(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Appends the low byte first, so 0xBF800000 becomes 00 00 80 BF.
void NavPutWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int32_t i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(word >> (8 * i)));
}

// Copies instead of casting the pointer, so the offset need not be aligned. It must leave four
// bytes before the end, as nothing here checks that. The word is taken in the machine's own byte
// order.
int32_t NavWordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

float NavFloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

bool NavReadBytes(NavMeshBuilder& b, const std::vector<uint8_t>& bytes)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return b.Read(stream);
}

// A stream over bytes that cannot tell its size, as a pipe or a filter.
class NavUnsizedStream : public Stream {
public:
    // Keeps a reference, so the vector has to outlive the stream.
    explicit NavUnsizedStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // At the end of the data fewer bytes than asked for are delivered, down to none, and the
        // call still returns true. A reader has to compare transferred with the size it wanted.
        transferred = std::min(size, int32_t(bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += size_t(transferred);
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

void NavBuildFloor(NavMeshBuilder& b)
{
    AddFloor(b, 0, 0, 10, 10, 0);
    b.Build(Hull(), true);
}

// A mesh with several regions, area ids and neighbours.
void NavBuildScene(NavMeshBuilder& b)
{
    AddFloor(b, 0, 0, 20, 10, 0);
    AddFloor(b, 4, 4, 6, 6, 1.0f);
    // Under the default hull the box's edges at x = 10 and x = 14 and the tile border at x = 16
    // each cut the floor into further regions.
    b.AddArea(Geom::Box3(Vec3(10, 0, -1), Vec3(14, 10, 1)));
    b.Build(Hull(), true);
}

TEST_F(NavMeshRecord, SizesAndFields)
{
    const std::vector<uint8_t> empty = NavRecordBytes(NavMeshBuilder());
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < 3; ++i)
        NavPutWord(expected, 0);
    // The bit pattern of -1.0f. With lower bounds of 0 and upper bounds of -1 the box is inverted,
    // that is, empty.
    for (int32_t i = 0; i < 3; ++i)
        NavPutWord(expected, 0xBF800000u);
    for (int32_t i = 0; i < 4; ++i)
        NavPutWord(expected, 0);
    EXPECT_EQ(empty, expected) << "a never-built builder: its bounds, tile size and three zero counts";

    NavMeshBuilder oneRegion;
    oneRegion.regions.Add(NavRegion());
    EXPECT_EQ(NavRecordBytes(oneRegion).size(), 40u + 20u) << "an empty outline is a count and four integers";

    NavMeshBuilder floor;
    NavBuildFloor(floor);
    const std::vector<uint8_t> bytes = NavRecordBytes(floor);
    // 24 for the bounds, 4 for the tile size, 4 + 4 * 12 for the vertices, 4 + 2 * 32 for the
    // triangles, 4 for the region count and 4 + 4 * 16 + 16 for the one region.
    ASSERT_EQ(bytes.size(), 236u);
    // The bounds are in grid cells: 10 units at 0.25 per cell make 40.
    const float bounds[6] = {0, 0, 0, 40, 40, 0};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(NavFloatAt(bytes, size_t(4 * i)), bounds[i]) << "bound " << i;
    EXPECT_EQ(NavWordAt(bytes, 24), 64);
    EXPECT_EQ(NavWordAt(bytes, 28), 4);
    EXPECT_EQ(NavWordAt(bytes, 28 + 4 + 48), 2);
    EXPECT_EQ(NavWordAt(bytes, 28 + 4 + 48 + 4 + 64), 1);
    // The last 16 bytes are the region's area and its three reserved integers, which still hold
    // the 0, -1, -1 that the partition gives them.
    EXPECT_EQ(NavWordAt(bytes, 236 - 16), -1) << "the region's area";
    EXPECT_EQ(NavWordAt(bytes, 236 - 12), 0);
    EXPECT_EQ(NavWordAt(bytes, 236 - 8), -1);
    EXPECT_EQ(NavWordAt(bytes, 236 - 4), -1);
}

TEST_F(NavMeshRecord, NegativeCountsReadAsZero)
{
    NavMeshBuilder built;
    NavBuildFloor(built);
    const std::vector<uint8_t> floor = NavRecordBytes(built);
    const struct {
        const char* name;
        // In the second row these are no vertices, -255 triangles, one region with -3 points, and
        // then that region's area and reserved values.
        std::vector<int32_t> counts;  // after the bounds and the tile size
        int32_t vertices, triangles, regions;
    } rows[] = {
        {"all three", {-5, -1, -7}, 0, 0, 0},
        {"triangles", {0, -255, 1, -3, -1, 0, -1, -1}, 0, 0, 1},  // and a region's points
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes(floor.begin(), floor.begin() + 28);
        for (int32_t c : row.counts)
            NavPutWord(bytes, uint32_t(c));
        NavMeshBuilder b;
        // The target already holds a mesh, so a negative count must also empty the old list and
        // not just add nothing.
        NavBuildFloor(b);
        ASSERT_TRUE(NavReadBytes(b, bytes));
        EXPECT_EQ(b.vertices.count, row.vertices);
        EXPECT_EQ(b.triangles.count, row.triangles);
        ASSERT_EQ(b.regions.count, row.regions);
        if (row.regions > 0) {
            EXPECT_EQ(b.regions[0].outline.count, 0);
        }
        // Written again, the lists have plain zero counts: 40 bytes without regions, and 20 more
        // for a region with an empty outline.
        EXPECT_EQ(NavRecordBytes(b).size(), 40u + 20u * size_t(row.regions));
    }
}

TEST_F(NavMeshRecord, ReadBackWritesTheSameBytes)
{
    for (void (*build)(NavMeshBuilder&) : {NavBuildFloor, NavBuildScene}) {
        NavMeshBuilder built;
        build(built);
        const std::vector<uint8_t> bytes = NavRecordBytes(built);
        NavMeshBuilder fresh;
        ASSERT_TRUE(NavReadBytes(fresh, bytes));
        // Comparing whole records covers each field the format stores without naming them one by
        // one.
        EXPECT_EQ(NavRecordBytes(fresh), bytes);
        EXPECT_EQ(fresh.tileSize, built.tileSize);

        // The same through a stream that cannot tell its size.
        NavMeshBuilder unsized;
        NavUnsizedStream stream(bytes);
        ASSERT_TRUE(unsized.Read(stream));
        EXPECT_EQ(NavRecordBytes(unsized), bytes);
    }
}

TEST_F(NavMeshRecord, ReadReplacesOnlyTheOutput)
{
    NavMeshBuilder source;
    NavBuildFloor(source);
    const std::vector<uint8_t> bytes = NavRecordBytes(source);

    NavMeshBuilder b;
    NavBuildScene(b);
    Hull hull;
    hull.agentHeight = 3.5f;
    // Hull and flag are changed after the build, so a Read that touched them would show. The
    // sizes, grid and log length are noted for the same purpose.
    b.hull = hull;
    b.optimise = 0;
    const int32_t inputs = b.inputTriangles.count, areas = b.areaBoxes.count, width = b.width, height = b.height;
    const std::vector<int32_t> heads(b.cellHeads.begin(), b.cellHeads.end());
    const size_t logged = log.lines.size();
    ASSERT_TRUE(NavReadBytes(b, bytes));
    EXPECT_EQ(log.lines.size(), logged);
    EXPECT_EQ(b.hull.agentHeight, 3.5f);
    EXPECT_EQ(b.optimise, 0);
    EXPECT_EQ(b.inputTriangles.count, inputs);
    EXPECT_EQ(b.areaBoxes.count, areas);
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(b.height, height);
    EXPECT_EQ(std::vector<int32_t>(b.cellHeads.begin(), b.cellHeads.end()), heads);
    // The mesh itself has been replaced completely: nothing of the larger scene is left in what
    // gets written.
    EXPECT_EQ(NavRecordBytes(b), bytes);
}

TEST_F(NavMeshRecord, FewerRegionsDestroyTheSurplusOutlines)
{
    // Three regions of 5, 7 and 9 points; the record keeps the first with its
    // 5 points and no vertices or triangles.
    NavMeshBuilder b;
    for (int32_t points : {5, 7, 9}) {
        // The reference is used only until the next Add to the region list, which may move the
        // entries.
        NavRegion& r = b.regions[b.regions.Add(NavRegion())];
        for (int32_t i = 0; i < points; ++i)
            r.outline.Add(NavOutlinePoint{Vec3(float(i), 0, 0), 0});
    }
    // Counted in slots, not points, because the heap holds each list's whole capacity; 16 is the
    // size of one outline point.
    const int64_t surplus = int64_t(b.regions[1].outline.SlotCount() + b.regions[2].outline.SlotCount()) * 16;
    NavMeshBuilder one;
    one.regions.Add(NavRegion());
    // These points and flags differ from those already in b, so the checks below cannot pass on
    // old values.
    for (int32_t i = 0; i < 5; ++i)
        one.regions[0].outline.Add(NavOutlinePoint{Vec3(0, float(i), 1), OUTLINE_JUNCTION});
    one.regions[0].area = 3;
    const std::vector<uint8_t> bytes = NavRecordBytes(one);

    const int32_t regionSlots = b.regions.SlotCount();
    // Nothing but the read lies between the two measurements, and its temporary stream is gone by
    // the second.
    const std::ptrdiff_t before = LiveHeapBytes();
    ASSERT_TRUE(NavReadBytes(b, bytes));
    const std::ptrdiff_t after = LiveHeapBytes();
    ASSERT_EQ(b.regions.count, 1);
    EXPECT_EQ(b.regions.SlotCount(), regionSlots);
    EXPECT_EQ(b.regions[0].area, 3);
    EXPECT_EQ(b.regions[0].outline[4].position, Vec3(0, 4, 1));
    EXPECT_EQ(b.regions[0].outline[4].flags, OUTLINE_JUNCTION);
    // A negative figure means that live bytes are not tracked in this build, so there is nothing
    // to compare.
    if (before >= 0) {
        // Only the outlines of the two dropped regions are freed; the region list keeps its slots,
        // and the first outline reuses its storage for its 5 points.
        EXPECT_EQ(before - after, surplus);
    }
}

TEST_F(NavMeshRecord, AStreamEndingInsideATriangleKeepsTheEarlierOnes)
{
    NavMeshBuilder built;
    NavBuildScene(built);
    // The cut falls in the third triangle, so there have to be three.
    ASSERT_GE(built.triangles.count, 3);
    std::vector<uint8_t> bytes = NavRecordBytes(built);
    // Offset of the first triangle: bounds, tile size, vertex count, the vertices and the triangle
    // count.
    const size_t triangles = 24 + 4 + 4 + 12 * size_t(built.vertices.count) + 4;
    bytes.resize(triangles + 2 * 32 + 20);  // ends inside the third triangle
    NavMeshBuilder b;
    EXPECT_FALSE(NavReadBytes(b, bytes));
    EXPECT_EQ(b.vertices.count, built.vertices.count);
    // The two complete triangles must be there; whether an entry for the broken third one remains
    // is left open.
    ASSERT_GE(b.triangles.count, 2);
    for (int32_t j = 0; j < 2; ++j)
        EXPECT_EQ(std::memcmp(&b.triangles[j], &built.triangles[j], sizeof(NavTriangle)), 0) << j;
    EXPECT_EQ(b.regions.count, 0);
}

TEST_F(NavMeshRecord, WriteStopsAtTheFirstRefusedWrite)
{
    NavMeshBuilder built;
    NavBuildFloor(built);
    WriteRefusingStream stream(5);
    EXPECT_FALSE(built.Write(stream));
    // No further write is attempted once one has been refused.
    EXPECT_EQ(stream.writes, 5);
}

// Counts the stream cannot back: each in a record followed by 20 bytes.
TEST_F(NavMeshRecord, HugeCountsAreRefusedWithoutAllocating)
{
    const struct {
        const char* name;
        std::vector<uint32_t> words;  // after the bounds and the tile size
    } rows[] = {
        {"vertex count", {0x7FFFFFFFu}},
        {"triangle count", {0, 0x08000000u}},
        {"region count", {0, 0, 0x7FFFFFFFu}},
        {"point count", {0, 0, 1, 0x7FFFFFFFu}},
        // Counts whose bytes do not overflow 32 bits: allocations the heap could give.
        {"vertex count of 192 MiB", {0x01000000u}},
        {"triangle count of 128 MiB", {0, 0x00400000u}},
        {"region count of 112 MiB", {0, 0, 0x00400000u}},
        {"point count of 128 MiB", {0, 0, 1, 0x00800000u}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes(28, 0);
        for (uint32_t w : row.words)
            NavPutWord(bytes, w);
        // The trailing bytes make sure that the stream does not simply end after the count. They
        // can back one vertex but no triangle.
        bytes.resize(bytes.size() + 20, 0x11);
        // A stream of known size lets the count be compared with what is left; without a size,
        // Read must hold back by other means.
        for (bool sized : {true, false}) {
            NavMeshBuilder b;
            // Reset after the builder exists, so that only allocations of the read, and of the
            // stream set up for it, are counted.
            NavTest::ResetLargestMalloc();
            if (sized) {
                EXPECT_FALSE(NavReadBytes(b, bytes));
            } else {
                NavUnsizedStream stream(bytes);
                EXPECT_FALSE(b.Read(stream));
            }
            if (NavTest::kMallocSizesSeen) {
                EXPECT_LE(NavTest::largestMalloc, 256u);
            }
            EXPECT_LE(b.vertices.count + b.triangles.count + b.regions.count, 2);
        }
    }
}

TEST_F(NavMeshRecord, TrianglesNamingMissingElementsAreRefused)
{
    NavMeshBuilder built;
    NavBuildFloor(built);  // 4 vertices, 2 triangles, 1 region
    // Comes to 84, just past the triangle count.
    const size_t first = 24 + 4 + 4 + 48 + 4;
    const struct {
        const char* name;
        // Words 0 to 2 are the corners, 3 to 5 the neighbours, 6 the flags and 7 the region.
        int32_t word;  // of the first triangle
        // The limits are tested on both sides: with 4 vertices, 3 is the last valid corner and 4
        // is refused. -1 is accepted only for a neighbour, where it means an open edge.
        int32_t value;
        bool accepted;
    } rows[] = {
        {"vertex V", 0, 4, false},     {"vertex -1", 2, -1, false},  {"last vertex", 1, 3, true},
        {"neighbour T", 3, 2, false},  {"neighbour -2", 4, -2, false}, {"no neighbour", 5, -1, true},
        {"region G", 7, 1, false},     {"region -1", 7, -1, false},  {"flags are free", 6, 12345, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = NavRecordBytes(built);
        // Overwrites one word in a new copy of the record: word 7, the region, sits at 84 + 28 =
        // 112.
        std::memcpy(bytes.data() + first + 4 * size_t(row.word), &row.value, 4);
        NavMeshBuilder b;
        EXPECT_EQ(NavReadBytes(b, bytes), row.accepted);
    }
}

}  // namespace
