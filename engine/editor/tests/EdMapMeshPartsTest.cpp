// Mesh-part extraction: the stream read back by a plain reader and compared
// with the triangles the polygons' fans give, per material and lightmap page.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/compiler/MeshPart.h"

namespace {

using namespace EdMapTest;

// Seven floats per corner, three corners.
using MeshTestTriangle = std::array<float, 21>;
using MeshTestBatchKey = std::pair<std::string, int32_t>;   // material name, lightmap page

struct ReadMeshStream {
    // Starts at 1 so that a test expecting 0 can tell a value read from the stream from one that
    // was never set.
    uint32_t reserved = 1;
    // In stream order; the material number of a draw call is an index into this list.
    std::vector<std::string> names;
    struct Part {
        int32_t vertexCount;
        std::vector<MeshDrawCall> drawCalls;
    };
    std::vector<Part> parts;
    // A multiset ignores the order of the triangles but counts duplicates. The order of corners
    // within a triangle still matters: the same triangle started at another corner does not match.
    std::map<MeshTestBatchKey, std::multiset<MeshTestTriangle>> triangles;
    // Set only when the whole stream was read with no bytes left over. Check it first, as an early
    // return leaves the other fields partly filled.
    bool complete = false;
};

// Reads the stream front to back: three 32-bit header values, the parts, then the material names.
// It keeps a pointer into the stream's buffer, so the stream must outlive it and stay unchanged.
class MeshStreamReader {
public:
    explicit MeshStreamReader(const MemoryStream& stream) : data_(stream.GetData()), size_(size_t(stream.GetSize())) {}

    ReadMeshStream Read()
    {
        ReadMeshStream out;
        uint32_t materialCount = 0, partCount = 0;
        if (!Get(out.reserved) || !Get(materialCount) || !Get(partCount))
            return out;
        struct RawPart {
            std::vector<std::array<float, 7>> vertices;
            std::vector<uint16_t> indices;
            std::vector<MeshDrawCall> calls;
        };
        // The parts are held back until the names are read, because draw calls refer to materials
        // by index and the names come last.
        std::vector<RawPart> raw(partCount);
        for (RawPart& part : raw) {
            int32_t n = 0, indexCount = 0, callCount = 0;
            if (!Get(n))
                return out;
            part.vertices.resize(size_t(n));
            // Each field is stored as an array of its own: all positions, then all texture
            // coordinates, then all lightmap coordinates. They go to offsets 0, 3 and 5 of the
            // seven floats, so 4 vertices take 12, 8 and 8 floats.
            for (int32_t field = 0; field < 3; ++field)
                for (auto& v : part.vertices) {
                    const int32_t offset = field == 0 ? 0 : (field == 1 ? 3 : 5);
                    for (int32_t c = 0; c < (field == 0 ? 3 : 2); ++c)
                        if (!Get(v[size_t(offset + c)]))
                            return out;
                }
            if (!Get(indexCount))
                return out;
            part.indices.resize(size_t(indexCount));
            for (uint16_t& index : part.indices)
                if (!Get(index))
                    return out;
            if (!Get(callCount))
                return out;
            part.calls.resize(size_t(callCount));
            // Draw calls are copied as raw bytes, so the stream layout has to equal the layout of
            // MeshDrawCall in memory.
            for (MeshDrawCall& call : part.calls)
                if (!Get(call))
                    return out;
            out.parts.push_back({n, part.calls});
        }
        for (uint32_t m = 0; m < materialCount; ++m) {
            uint32_t length = 0;
            if (!Get(length) || at_ + length > size_)
                return out;
            out.names.emplace_back(reinterpret_cast<const char*>(data_ + at_), length);
            at_ += length;
            // The length is counted on to the next multiple of four, with one zero byte expected
            // for each step. Length 5 reads three bytes, 6 reads two, and 0 or 4 none; a byte
            // other than zero ends the read as incomplete.
            for (; length % 4 != 0; ++length)
                if (at_ >= size_ || data_[at_++] != 0)
                    return out;
        }
        for (const RawPart& part : raw)
            for (const MeshDrawCall& call : part.calls)
                for (int32_t i = call.firstIndex; i < call.firstIndex + call.indexCount; i += 3) {
                    MeshTestTriangle triangle;
                    for (int32_t c = 0; c < 3; ++c)
                        for (int32_t f = 0; f < 7; ++f)
                            triangle[size_t(7 * c + f)] = part.vertices[part.indices[size_t(i + c)]][size_t(f)];
                    // The key uses the name rather than the number, since the stream numbers its
                    // materials differently from the map.
                    out.triangles[{out.names[size_t(call.material)], call.lightmapPage}].insert(triangle);
                }
        out.complete = at_ == size_;
        return out;
    }

private:
    template <typename T>
    bool Get(T& value)
    {
        // When too few bytes are left, neither the position nor the value changes.
        if (at_ + sizeof(T) > size_)
            return false;
        // Copied by bytes because a value may be unaligned: nothing pads the 16-bit indices, and
        // an odd number of them shifts what follows by two bytes.
        std::memcpy(&value, data_ + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Accepts writes as usual but refuses each seek.
class NoSeekStream : public MemoryStream {
public:
    bool Seek(int64_t, int32_t) override { return false; }
};

// Takes `room` bytes, then transfers nothing.
class MeshRoomStream : public MemoryStream {
public:
    explicit MeshRoomStream(int32_t room) : room_(room) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        // With room for 8 bytes, a write of 12 stores 8 and the next one stores none. The caller
        // has to notice the shortfall from the transferred count.
        const int32_t taken = std::min(size, room_);
        room_ -= taken;
        return MemoryStream::Write(buffer, taken, transferred);
    }

private:
    int32_t room_;
};

class MeshPartsTest : public MapTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the loop below needs its map. Hiding the
        // polygons already there leaves only those a test adds to be drawn.
        MapTest::SetUp();
        for (const Ref<EdBrush>& group : map->groups)
            for (EdPoly& poly : group->polys)
                poly.flags |= PF_INVISIBLE;
    }
    // Returns the index that a polygon stores as its material; -1 on a polygon means none.
    int32_t Material(const char* name) { return map->materials.Append(String(name), nullptr); }
    // A quad at (x, y) with distinct texture and lightmap coordinates per corner.
    static EdPoly Quad(float x, float y, int32_t material, int32_t page)
    {
        EdPoly poly = Polygon({{x, y + 1, 0}, {x + 1, y + 1, 0}, {x + 1, y, 0}, {x, y, 0}}, material);
        for (int32_t c = 0; c < 4; ++c) {
            poly.verts[c].uv = Geom::Vec2(x * 0.5f + float(c), y);
            poly.verts[c].lightmapUv = Geom::Vec2(float(c) * 0.25f, y * 0.125f);
        }
        poly.lightmapIndex = page;
        return poly;
    }
    EdPoly& AddQuad(float x, float y, int32_t material, int32_t page, int32_t group = 0)
    {
        // The returned reference points into the group's polygon array, so use it before adding
        // more polygons to that group.
        Fill(*map, group, {Quad(x, y, material, page)});
        return map->groups[group]->polys.Last();
    }
    // The fans of every drawn polygon, degenerate triangles left out.
    std::map<MeshTestBatchKey, std::multiset<MeshTestTriangle>> ExpectedTriangles() const
    {
        std::map<MeshTestBatchKey, std::multiset<MeshTestTriangle>> out;
        for (const Ref<EdBrush>& group : map->groups)
            for (const EdPoly& poly : group->polys) {
                if (poly.flags & (PF_INVISIBLE | PF_SKY))
                    continue;
                // A polygon without a material is filed under the empty name, just as the stream
                // is expected to list it.
                const std::string name = poly.material >= 0 ? map->materials[poly.material].name.CStr() : "";
                // The fan starts at corner 0, so a quad gives the triangles 0, 1, 2 and 0, 2, 3.
                for (int32_t k = 2; k < poly.verts.count; ++k) {
                    const EdVertex* corners[3] = {&poly.verts[0], &poly.verts[k - 1], &poly.verts[k]};
                    if (EdVertex::Matches(*corners[0], *corners[1]) || EdVertex::Matches(*corners[1], *corners[2]) ||
                        EdVertex::Matches(*corners[0], *corners[2]))
                        continue;
                    MeshTestTriangle triangle;
                    for (int32_t c = 0; c < 3; ++c) {
                        const EdVertex& v = *corners[c];
                        // The same order of seven floats as in the reader, or no triangle would
                        // match.
                        const float values[7] = {v.pos.x, v.pos.y, v.pos.z, v.uv.x, v.uv.y, v.lightmapUv.x, v.lightmapUv.y};
                        std::copy(values, values + 7, triangle.begin() + 7 * c);
                    }
                    out[{name, poly.lightmapIndex}].insert(triangle);
                }
            }
        return out;
    }
};

TEST_F(MeshPartsTest, OnlyInvisibleAndSkyPolygonsWriteTheHeaderAlone)
{
    AddQuad(0, 0, Material("sky"), 0).flags |= PF_SKY;
    AddQuad(2, 0, 0, 0).flags |= PF_INVISIBLE;
    MemoryStream stream;
    ASSERT_TRUE(map->ExtractMeshParts(stream));
    // Just the three header values: skipped polygons must not add their materials to the count
    // either.
    ASSERT_EQ(stream.GetSize(), 12);
    const uint32_t zeros[3] = {};
    EXPECT_EQ(std::memcmp(stream.GetData(), zeros, 12), 0);
    EXPECT_TRUE(Logged("0 mesh parts extracted, total drawcalls: 0"));
}

TEST_F(MeshPartsTest, TrianglesComeBackPerMaterialAndPageWithNamesPadded)
{
    const int32_t five = Material("bricks");
    const int32_t other = Material("abcde");
    AddQuad(0, 0, other, 2);
    AddQuad(1, 0, five, 2);
    AddQuad(2, 0, other, 3);
    AddQuad(3, 0, -1, 2);
    // Same material and page as the first quad but in another group. Both share one batch, which
    // makes four draw calls for the six quads.
    AddQuad(0, 4, other, 2, map->AddGroup());
    // A triangle with two equal corners adds nothing.
    EdPoly& degenerate = AddQuad(5, 0, five, 2);
    // Only triangle 0, 1, 2 loses its area; 0, 2, 3 of the same quad must still be written.
    degenerate.verts[1] = degenerate.verts[0];
    MemoryStream stream;
    ASSERT_TRUE(map->ExtractMeshParts(stream));
    const ReadMeshStream read = MeshStreamReader(stream).Read();
    ASSERT_TRUE(read.complete);
    EXPECT_EQ(read.reserved, 0u);
    // The map got "bricks" first, yet "abcde" is number 0 here, so draw calls cannot be using the
    // map's own indices.
    EXPECT_EQ(read.names, (std::vector<std::string>{"abcde", "bricks", ""}));
    ASSERT_EQ(read.parts.size(), 1u);
    EXPECT_EQ(read.parts[0].drawCalls.size(), 4u);
    EXPECT_EQ(read.triangles, ExpectedTriangles());
    EXPECT_TRUE(Logged("used material: abcde"));
    EXPECT_TRUE(Logged("used material: "));
    EXPECT_TRUE(Logged("1 mesh parts extracted, total drawcalls: 4"));
    // "abcde" is followed by three zero bytes, then "bricks" by two.
    const std::string bytes(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
    // The names take 4 + 5 + 3, 4 + 6 + 2 and 4 bytes, 28 in all; the empty name is a zero length
    // alone.
    const std::string tail = bytes.substr(bytes.size() - 28);
    // The length is passed explicitly because the literal contains zero bytes, at which the string
    // would otherwise end.
    EXPECT_EQ(tail, std::string("\x05\0\0\0abcde\0\0\0\x06\0\0\0bricks\0\0\0\0\0\0", 28));
}

TEST_F(MeshPartsTest, ABatchAcrossAPartBoundaryGivesADrawCallInEach)
{
    const int32_t material = Material("floor");
    constexpr int32_t kQuads = 70000;              // 280,000 distinct vertices: five parts
    EdBrush& world = *map->groups[0];
    // Quads lie two units apart, 400 to a row, so no two share a corner position and no vertices
    // can be merged.
    for (int32_t i = 0; i < kQuads; ++i)
        world.polys.Add(Quad(float(i % 400) * 2.0f, float(i / 400) * 2.0f, material, 1));
    // Adding to the array directly bypasses Fill, so the bounds and the change mark are updated by
    // hand.
    world.ComputeBounds();
    world.TouchPolys();
    MemoryStream stream;
    ASSERT_TRUE(map->ExtractMeshParts(stream));
    const ReadMeshStream read = MeshStreamReader(stream).Read();
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.parts.size(), 5u);
    for (const ReadMeshStream::Part& part : read.parts) {
        // This limit keeps each vertex number within 16 bits.
        EXPECT_LE(part.vertexCount, 65534);
        ASSERT_EQ(part.drawCalls.size(), 1u);
        EXPECT_EQ(part.drawCalls[0].material, 0);
        EXPECT_EQ(part.drawCalls[0].lightmapPage, 1);
        EXPECT_EQ(part.drawCalls[0].firstIndex, 0);
    }
    // Equal multisets show that no triangle was lost or written twice where one part ends and the
    // next begins.
    EXPECT_EQ(read.triangles, ExpectedTriangles());
    EXPECT_TRUE(Logged("5 mesh parts extracted, total drawcalls: 5"));
}

// A corner on the line of its neighbours would give a fan triangle without
// area; the outline is cut at it instead, and the triangles still cover the
// polygon.
TEST_F(MeshPartsTest, OutlinesAreCutAtCollinearCorners)
{
    EdPoly poly = Polygon({{0, 1, 0}, {0.5f, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, Material("wall"));
    for (int32_t c = 0; c < poly.verts.count; ++c)
        poly.verts[c].uv = Geom::Vec2(float(c), 0.0f);
    poly.lightmapIndex = 0;
    Fill(*map, 0, {poly});
    MemoryStream stream;
    ASSERT_TRUE(map->ExtractMeshParts(stream));
    const ReadMeshStream read = MeshStreamReader(stream).Read();
    ASSERT_TRUE(read.complete);
    ASSERT_EQ(read.triangles.size(), 1u);
    const std::multiset<MeshTestTriangle>& triangles = read.triangles.begin()->second;
    // Five corners still give three triangles. ExpectedTriangles is no help here, as its plain fan
    // would include the flat triangle 0, 1, 2, so the areas are checked instead.
    EXPECT_EQ(triangles.size(), 3u);
    float covered = 0.0f;
    for (const MeshTestTriangle& t : triangles) {
        // Positions start at 0, 7 and 14. The polygon lies in the plane z = 0, so half the cross
        // product of two edges in x and y is the full area.
        const float ux = t[7] - t[0], uy = t[8] - t[1], vx = t[14] - t[0], vy = t[15] - t[1];
        const float area = 0.5f * std::fabs(ux * vy - uy * vx);
        EXPECT_GT(area, 0.0f);
        covered += area;
    }
    EXPECT_FLOAT_EQ(covered, 1.0f);
}

TEST_F(MeshPartsTest, AStreamThatCannotSeekFails)
{
    AddQuad(0, 0, Material("wall"), 0);
    NoSeekStream stream;
    EXPECT_FALSE(map->ExtractMeshParts(stream));
    // More than the header was already written, so the failure comes from the seek and not from an
    // early refusal.
    EXPECT_GT(stream.GetSize(), 12);
}

TEST_F(MeshPartsTest, AShortWriteAnywhereFails)
{
    AddQuad(0, 0, Material("wall"), 0);
    AddQuad(1, 0, -1, 0);
    MemoryStream whole;
    ASSERT_TRUE(map->ExtractMeshParts(whole));
    // The rooms run from nothing at all, through the 12-byte header and into the first part's
    // positions, to a single byte short of the full size.
    for (int32_t room : {0, 8, 12, 40, whole.GetSize() - 9, whole.GetSize() - 1}) {
        SCOPED_TRACE(room);
        MeshRoomStream stream(room);
        EXPECT_FALSE(map->ExtractMeshParts(stream));
        EXPECT_LE(stream.GetSize(), room);
    }
}

}  // namespace
