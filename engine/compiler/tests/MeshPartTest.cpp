// Mesh parts: the vertex-cache order of their triangle lists, the cache
// statistic over vertex keys and the stored form.
#include "engine/compiler/MeshPart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/CoreLogTest.h"
#include "engine/compiler/VertexCacheOptimizer.h"

namespace MeshPartTest {

Array<int32_t> IndexArray(const std::vector<int32_t>& values)
{
    Array<int32_t> out;
    out.Append(values.data(), int32_t(values.size()));
    return out;
}

// As a std::vector the list can be compared with a literal and printed by gtest.
std::vector<int32_t> IndexVector(const Array<int32_t>& values) { return {values.begin(), values.end()}; }

Array<Geom::Vec3> Vertices(int32_t n)
{
    // Only the count is chosen: indices must lie in 0 to n - 1. No position is given a value here,
    // and no expectation depends on one.
    Array<Geom::Vec3> vertices;
    vertices.Resize(n);
    return vertices;
}

class MeshVertexCacheTest : public CoreLogTest {};

TEST_F(MeshVertexCacheTest, OneTriangleComesOutUnchanged)
{
    Array<int32_t> indices = IndexArray({2, 0, 1});
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(indices, Vertices(3)));
    // The corners keep their order too, so the triangle is not even rotated to start at another
    // vertex.
    EXPECT_EQ(IndexVector(indices), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_FALSE(LoggedPrefix("warning:"));
}

// The list is replaced even where the order measures no better: the
// degenerate triangle goes.
TEST_F(MeshVertexCacheTest, DegenerateTrianglesAreRemovedAndCounted)
{
    // Two equal corners make the triangle degenerate. As it is the only one, the call succeeds
    // with an empty list.
    Array<int32_t> indices = IndexArray({5, 5, 7});
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(indices, Vertices(8)));
    EXPECT_EQ(indices.count, 0);
    EXPECT_TRUE(Logged("warning: 1 degenerate tris removed"));

    Array<int32_t> mixed = IndexArray({0, 1, 2, 5, 5, 7, 2, 1, 3});
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(mixed, Vertices(8)));
    // Nine indices are three triangles; 5 5 7 goes and the other two stay, which leaves six.
    EXPECT_EQ(mixed.count, 6);
    // Both calls write to the same log, so the message appears twice. Each reports its own single
    // triangle, not a running total.
    EXPECT_EQ(log.Count("warning: 1 degenerate tris removed"), 2);
}

TEST_F(MeshVertexCacheTest, AStripReusesTwoVerticesOfThePreviousTriangle)
{
    // A strip of 10 triangles over vertices 0..11, given in scrambled order.
    std::vector<std::vector<int32_t>> strip;
    // Triangle t has the vertices t, t + 1 and t + 2, so neighbours share two: 3 4 5 and 4 5 6
    // share 4 and 5.
    for (int32_t t = 0; t < 10; ++t)
        strip.push_back({t, t + 1, t + 2});
    std::vector<int32_t> scrambled;
    // No two triangles next to each other here are neighbours in the strip, so the input has no
    // pair that shares two vertices and the order must come from the optimizer.
    for (int32_t t : {7, 2, 9, 0, 5, 3, 8, 1, 6, 4})
        scrambled.insert(scrambled.end(), strip[size_t(t)].begin(), strip[size_t(t)].end());
    Array<int32_t> indices = IndexArray(scrambled);
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(indices, Vertices(12)));
    ASSERT_EQ(indices.count, 30);
    for (int32_t t = 1; t < 10; ++t) {
        int32_t shared = 0;
        // Compares all nine corner pairs. The corners of a triangle differ, so the sum is the
        // number of shared vertices.
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t b = 0; b < 3; ++b)
                shared += indices[3 * t + a] == indices[3 * (t - 1) + b];
        EXPECT_EQ(shared, 2) << "triangle " << t;
    }
}

TEST_F(MeshVertexCacheTest, ListsThatAreNoTrianglesOrReachPastTheVerticesStayAsTheyWere)
{
    // Three ways to be refused: a count that is no multiple of three, index 3 where only 0 to 2
    // exist, and a negative index. Each must leave the list untouched.
    for (const std::vector<int32_t>& list : {std::vector<int32_t>{0, 1}, std::vector<int32_t>{0, 1, 3},
                                             std::vector<int32_t>{0, -1, 2}}) {
        Array<int32_t> indices = IndexArray(list);
        EXPECT_FALSE(VertexCacheOptimizer::Optimize(indices, Vertices(3)));
        EXPECT_EQ(IndexVector(indices), list);
    }
}

class MeshPartCacheTest : public CoreLogTest {};

// Keys 0..32 (33 of them) referenced in a cycle, twice, in 22 triangles.
MeshPart CyclingPart()
{
    MeshPart part;
    // Position and texture coordinate both change with k, so no two of the 33 vertices have the
    // same key.
    for (int32_t k = 0; k < 33; ++k) {
        part.positions.Add(Geom::Vec3(float(k), 0.0f, 0.0f));
        part.texCoords.Add(Geom::Vec2(0.0f, float(k)));
        part.lightmapCoords.Add(Geom::Vec2(0.5f, 0.5f));
    }
    // The second round makes the test: each vertex comes back after 32 others, and a cache that
    // still held it would score a hit.
    for (int32_t round = 0; round < 2; ++round)
        for (int32_t k = 0; k < 33; ++k)
            part.indices.Add(uint16_t(k));
    return part;
}

TEST_F(MeshPartCacheTest, ACycleLongerThanTheCacheMissesEveryReference)
{
    const MeshPart part = CyclingPart();
    // All 66 references miss, and 66 / 22 triangles is exactly 3.
    EXPECT_EQ(part.CacheMissesPerTriangle(), 3.0);
    part.LogCacheMisses();
    EXPECT_TRUE(Logged("average cache misses per triangle: 3.0000"));
}

TEST_F(MeshPartCacheTest, VerticesWithEqualKeysAreOneKey)
{
    MeshPart part = CyclingPart();
    // Vertex 33 repeats vertex 0's key (with -0 for +0): referencing it in
    // place of 0 in the second round changes nothing ...
    part.positions.Add(Geom::Vec3(-0.0f, 0.0f, 0.0f));
    part.texCoords.Add(Geom::Vec2(0.0f, 0.0f));
    part.lightmapCoords.Add(Geom::Vec2(0.5f, 0.5f));
    // Index 33 is the first entry of the second round, where vertex 0 stood.
    part.indices[33] = 33;
    EXPECT_EQ(part.CacheMissesPerTriangle(), 3.0);
    // ... and right after vertex 0 it hits: 0 33 0 1 2 3 is one miss per new key.
    part.indices.Clear();
    for (int32_t index : {0, 33, 0, 1, 2, 3})
        part.indices.Add(uint16_t(index));
    // Keys 0, 1, 2 and 3 miss once each, while 33 and the second 0 hit: four misses over two
    // triangles. Were 33 a key of its own, it would be 5 / 2.
    EXPECT_EQ(part.CacheMissesPerTriangle(), 4.0 / 2.0);
}

// A stream that takes `room` bytes and counts the writes it is asked for,
// and those asked for after one came short.
class MeshPartLimitedStream : public Stream {
public:
    explicit MeshPartLimitedStream(int32_t room) : room_(room) {}
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        ++writes;
        // Added before cameShort is updated, so the short write itself is not counted, only those
        // that follow it.
        writesAfterShort += cameShort;
        transferred = std::min(size, room_);
        room_ -= transferred;
        cameShort = cameShort || transferred < size;
        // A short write still returns true, so the writer can notice it only by comparing
        // transferred with the size it asked for.
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
    int32_t writes = 0;
    int32_t writesAfterShort = 0;
    bool cameShort = false;

private:
    // Bytes still to be taken. With 3 left, a write of 4 transfers 3 and later writes transfer
    // nothing.
    int32_t room_;
};

MeshPart TrianglePart()
{
    MeshPart part;
    for (int32_t k = 0; k < 3; ++k) {
        part.positions.Add(Geom::Vec3(float(k), 1.0f, 2.0f));
        part.texCoords.Add(Geom::Vec2(float(k), 0.25f));
        part.lightmapCoords.Add(Geom::Vec2(0.75f, float(k)));
        // Indices run 2, 1, 0, so their stored order differs from that of the vertices.
        part.indices.Add(uint16_t(2 - k));
    }
    part.drawCalls.Add(MeshDrawCall{4, 1, 0, 3});
    return part;
}

TEST_F(MeshPartCacheTest, AnOddIndexCountIsStoredEvenWithAZeroPadding)
{
    const MeshPart part = TrianglePart();
    MemoryStream stream;
    ASSERT_TRUE(part.Write(stream));
    // Writing also logs the cache statistic: three new keys in one triangle.
    EXPECT_TRUE(Logged("average cache misses per triangle: 3.0000"));

    std::vector<uint8_t> expected;
    const auto put = [&expected](const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        expected.insert(expected.end(), bytes, bytes + size);
    };
    const int32_t three = 3, four = 4, one = 1;
    // The expected form is put together by hand: vertex count, positions, texture coordinates,
    // lightmap coordinates, index count, indices, draw call count and draw calls, 120 bytes in
    // all.
    put(&three, 4);
    put(part.positions.items, 36);
    put(part.texCoords.items, 24);
    put(part.lightmapCoords.items, 24);
    // The stored index count includes the padding, so it is 4, while the draw call below still
    // says 3.
    put(&four, 4);
    const uint16_t indices[4] = {2, 1, 0, 0};
    put(indices, 8);
    put(&one, 4);
    const int32_t call[4] = {4, 1, 0, 3};
    put(call, 16);
    // An ASSERT, as memcmp on a shorter stream would read past its end.
    ASSERT_EQ(stream.GetSize(), int32_t(expected.size()));
    EXPECT_EQ(std::memcmp(stream.GetData(), expected.data(), expected.size()), 0);
}

TEST_F(MeshPartCacheTest, AShortWriteFailsAtOnce)
{
    const MeshPart part = TrianglePart();
    // With ample room the same part is written in full, so the failures below come from the
    // missing room alone.
    MeshPartLimitedStream whole(1 << 20);
    ASSERT_TRUE(part.Write(whole));
    // The whole form takes 120 bytes. Room 4, 40 and 100 end exactly after the vertex count, the
    // positions and the indices; 3 and 119 end inside a value, the latter one byte short.
    for (int32_t room : {0, 3, 4, 40, 100, 119}) {
        SCOPED_TRACE(room);
        MeshPartLimitedStream limited(room);
        EXPECT_FALSE(part.Write(limited));
        EXPECT_TRUE(limited.cameShort);
        EXPECT_EQ(limited.writesAfterShort, 0);
    }
    MeshPartLimitedStream refusing(0);
    EXPECT_FALSE(part.Write(refusing));
    // The first write already comes short, so no second one may follow.
    EXPECT_EQ(refusing.writes, 1);
}

TEST_F(MeshPartCacheTest, APartWhoseListsDisagreeWritesNothing)
{
    MeshPart pastTheVertices = TrianglePart();
    // Three vertices allow indices 0 to 2, so 3 is the first one past them.
    pastTheVertices.indices[1] = 3;
    MeshPart missingCoordinates = TrianglePart();
    missingCoordinates.lightmapCoords.SetCount(2);
    MeshPart callPastTheIndices = TrianglePart();
    // Six indices are more than the three present, and more than the four stored with padding.
    callPastTheIndices.drawCalls[0].indexCount = 6;
    for (const MeshPart* part : {&pastTheVertices, &missingCoordinates, &callPastTheIndices}) {
        MemoryStream stream;
        EXPECT_FALSE(part->Write(stream));
        // An empty stream shows that the lists are checked before the first byte goes out.
        EXPECT_EQ(stream.GetSize(), 0);
    }
}

}  // namespace MeshPartTest
