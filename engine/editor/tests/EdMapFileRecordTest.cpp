/*
 * Checks the binary records of a single polygon and of a brush group by writing them to memory and
 * reading them back. Helpers build polygons with recognisable values, turn them into bytes and
 * compare the stored fields bit for bit. Records of older versions come from PutPolyAt and
 * PutBrushAt, which take the version to write, and the reader must then be given the same version.
 * Other tests cut records short, refuse single writes or overwrite counts with huge values, and
 * expect the read or write to fail without storage being sized by the bad count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/tests/EdMapFileTestSupport.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdFileTest;
using EdTest::Bits;
using EdTest::SameBits;
using Geom::Vec2;
using Geom::Vec3;
using Geom::Vec4;

namespace {

// Texture coordinates depend on the position, so vertices at different corners differ in more than
// their place. The flags mix a named bit with another one, to show that the whole word is carried.
EdVertex FullVertex(float x, float y, float z)
{
    EdVertex v;
    v.Clear();
    v.pos = Vec3(x, y, z);
    v.alpha = 0x1234;
    v.flags = EV_SELECTED | 0x40;
    v.uv = Vec2(x * 0.5f, y * 0.25f);
    v.lightmapUv = Vec2(0.125f, 0.375f);
    v.patchUv = Vec2(0.75f, 0.5f);
    v.tangent = Vec4(1.0f, 0.0f, 0.0f, -1.0f);
    v.normal = Vec3(0.0f, 0.0f, 1.0f);
    return v;
}

// Every stored field set to something other than its initial value.
EdPoly FullTriangle()
{
    EdPoly poly;
    poly.verts.Add(FullVertex(0, 0, 0));
    poly.verts.Add(FullVertex(0, 1, 0));
    poly.verts.Add(FullVertex(1, 0, 0));
    // The plane is fitted from the vertices, so they have to be in place first.
    poly.FitPlane(PLANE_EPSILON);
    poly.bounds = Geom::Box3(Vec3(-1, -2, -3), Vec3(4, 5, 6));  // stored bounds, not recomputed
    // The tag and auxIndex are set although the record has no room for them: a polygon read back
    // must show 0 and -1 instead of 77 and 88.
    poly.tag = 77;
    poly.auxIndex = 88;
    poly.brushGroup = 4;
    poly.material = 2;
    poly.lightmapIndex = 9;
    poly.brushLinkGroup = 5;
    poly.brushLinkPoly = 6;
    // Bits in both halves of the 64-bit word: a version that stores 32 bits brings back just the
    // low part, 3.
    poly.flags = 0xABCD000000000003ull;
    poly.texOrigin = Vec3(1, 2, 3);
    poly.texU = Vec3(0.5f, 0, 0);
    poly.texV = Vec3(0, 0.25f, 0);
    return poly;
}

// A 3 x 3 control grid with a tessellation replaced by marker points, so
// that a read that tessellates again is told from one that keeps them.
EdPoly MarkedPatch()
{
    EdPoly poly;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            poly.verts.Add(FullVertex(float(c), float(r), r == 1 && c == 1 ? 1.0f : 0.0f));
    // Nine control points in rows of three make a 3 x 3 grid.
    poly.patchWidth = 3;
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    // The markers start at x = 100, far from the control grid's range of 0 to 2, so they can't be
    // mistaken for tessellated points.
    poly.patchVerts.Clear();
    for (int32_t i = 0; i < 4; ++i)
        poly.patchVerts.Add(FullVertex(100.0f + float(i), 0, 0));
    poly.tessWidth = 2;
    return poly;
}

// A failed write is reported with EXPECT, because the ASSERT macros can't be used in a function
// that returns a value.
Bytes Written(const EdPoly& poly)
{
    MemoryStream stream;
    EXPECT_TRUE(poly.Write(stream));
    return BytesOf(stream);
}

// True only if the read succeeds and ends exactly at the last byte, so a version whose record
// length is misjudged shows up even when its fields look right.
bool ReadPoly(const Bytes& bytes, uint32_t version, EdPoly& out)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return out.Read(stream, version) && stream.Tell() == int64_t(bytes.size());
}

// Leaves out tag and auxIndex, which the record doesn't hold. The counts are asserted before the
// loops index both arrays; a failed ASSERT leaves this helper but not the test that called it.
void ExpectSameStoredFields(const EdPoly& a, const EdPoly& b)
{
    EXPECT_EQ(a.brushGroup, b.brushGroup);
    EXPECT_EQ(a.material, b.material);
    EXPECT_EQ(a.lightmapIndex, b.lightmapIndex);
    EXPECT_EQ(a.brushLinkGroup, b.brushLinkGroup);
    EXPECT_EQ(a.brushLinkPoly, b.brushLinkPoly);
    EXPECT_EQ(a.patchWidth, b.patchWidth);
    EXPECT_EQ(a.tessWidth, b.tessWidth);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(std::memcmp(&a.plane, &b.plane, sizeof(a.plane)), 0);
    EXPECT_EQ(std::memcmp(&a.bounds, &b.bounds, sizeof(a.bounds)), 0);
    EXPECT_TRUE(SameBits(a.texOrigin, b.texOrigin));
    EXPECT_TRUE(SameBits(a.texU, b.texU));
    EXPECT_TRUE(SameBits(a.texV, b.texV));
    ASSERT_EQ(a.verts.count, b.verts.count);
    for (int32_t i = 0; i < a.verts.count; ++i)
        EXPECT_TRUE(SameBits(a.verts[i], b.verts[i])) << i;
    ASSERT_EQ(a.patchVerts.count, b.patchVerts.count);
    for (int32_t i = 0; i < a.patchVerts.count; ++i)
        EXPECT_TRUE(SameBits(a.patchVerts[i], b.patchVerts[i])) << i;
}

}  // namespace

TEST(EdMapFileRecord, PolygonRoundTripsAtTheCurrentVersion)
{
    // The triangle covers a record without tessellation, the patch one with both vertex lists
    // filled.
    for (const EdPoly& original : {FullTriangle(), MarkedPatch()}) {
        EdPoly back;
        ASSERT_TRUE(ReadPoly(Written(original), kEdMapFileVersion, back));
        ExpectSameStoredFields(back, original);
        EXPECT_EQ(back.tag, 0);                    // not stored
        EXPECT_EQ(back.auxIndex, -1);
    }
}

TEST(EdMapFileRecord, TriangleRecordIs324Bytes)
{
    const Bytes bytes = Written(FullTriangle());
    // 120 bytes of fields and counts, then three vertices of 68 bytes: 120 + 204 = 324.
    ASSERT_EQ(bytes.size(), 324u);
    // Field offsets of the current form.
    const EdPoly poly = FullTriangle();
    int32_t word = 0;
    // Values are copied out with memcpy, since a field need not be aligned for its type: the
    // 8-byte flags begin at offset 28.
    std::memcpy(&word, bytes.data() + 0, 4);
    EXPECT_EQ(word, poly.brushLinkPoly);
    std::memcpy(&word, bytes.data() + 12, 4);
    EXPECT_EQ(word, poly.brushLinkGroup);
    uint64_t flags = 0;
    std::memcpy(&flags, bytes.data() + 28, 8);
    EXPECT_EQ(flags, poly.flags);
    std::memcpy(&word, bytes.data() + 112, 4);
    EXPECT_EQ(word, 3);                            // n
    EdVertex first;
    std::memcpy(&first, bytes.data() + 120, sizeof(first));
    EXPECT_TRUE(SameBits(first, poly.verts[0]));
}

TEST(EdMapFileRecord, OlderVersionsReadTheFieldsTheyHold)
{
    const EdPoly original = FullTriangle();
    struct Case {
        uint32_t version;
        size_t size;
    };
    // Vertices grow from 32 to 60 bytes when the tangent (16) and normal (12) arrive, and to 68
    // with patchUv (8). The fields before them grow from 96 to 116 bytes here, and the wider flags
    // bring the current form to 120.
    for (const Case& c : {Case{0x10001, 96 + 3 * 32}, Case{0x10003, 104 + 3 * 32}, Case{0x10004, 104 + 3 * 60},
                          Case{0x10008, 112 + 3 * 68}, Case{0x1000C, 116 + 3 * 68}}) {
        SCOPED_TRACE(c.version);
        Bytes bytes;
        PutPolyAt(bytes, original, c.version);
        ASSERT_EQ(bytes.size(), c.size);
        EdPoly back;
        ASSERT_TRUE(ReadPoly(bytes, c.version, back));
        // A field the version doesn't hold keeps the value of a fresh polygon, -1 for both links,
        // rather than 0, which would be a valid index.
        EXPECT_EQ(back.brushLinkPoly, c.version >= 0x10002 ? original.brushLinkPoly : -1);
        EXPECT_EQ(back.brushLinkGroup, c.version >= 0x10009 ? original.brushLinkGroup : -1);
        // Before 0x1000D the flags are 32 bits wide, so the high half must come back as zero.
        EXPECT_EQ(back.flags, c.version >= 0x1000D ? original.flags : original.flags & 0xFFFFFFFFu);
        EXPECT_EQ(back.patchWidth, 0);
        EXPECT_EQ(back.tessWidth, 0);
        ASSERT_EQ(back.verts.count, 3);
        const EdVertex& v = back.verts[1];
        EXPECT_TRUE(SameBits(v.pos, original.verts[1].pos));
        EXPECT_EQ(v.alpha, original.verts[1].alpha);
        // Comparing bits with 0u asks for positive zero exactly, which a float comparison would
        // not tell from negative zero.
        EXPECT_EQ(Bits(v.patchUv.x), c.version >= 0x10008 ? Bits(original.verts[1].patchUv.x) : 0u);
        EXPECT_EQ(Bits(v.tangent.w), c.version > 0x10003 ? Bits(original.verts[1].tangent.w) : 0u);
        EXPECT_EQ(Bits(v.normal.z), c.version > 0x10003 ? Bits(1.0f) : 0u);
    }
}

// Up to 0x10007 the reader builds the tessellation from the control grid; from 0x10008 it takes
// the stored points. The marker points show which of the two happened.
TEST(EdMapFileRecord, PatchTessellatedAgainOnlyUpTo0x10007)
{
    const EdPoly patch = MarkedPatch();
    for (const uint32_t version : {0x10007u, 0x10008u}) {
        SCOPED_TRACE(version);
        Bytes bytes;
        PutPolyAt(bytes, patch, version);
        EdPoly back;
        ASSERT_TRUE(ReadPoly(bytes, version, back));
        const bool kept = back.patchVerts.count == 4 && Bits(back.patchVerts[0].pos.x) == Bits(100.0f);
        EXPECT_EQ(kept, version == 0x10008u);
        if (version == 0x10007u) {
            // The expected result is made by tessellating the same grid in memory, so the test
            // needs no fixed point count.
            EdPoly fresh = patch;
            fresh.TessellatePatch();
            ASSERT_EQ(back.patchVerts.count, fresh.patchVerts.count);
            EXPECT_EQ(back.tessWidth, fresh.tessWidth);
        }
        EXPECT_TRUE(SameBits(back.bounds.minv, patch.bounds.minv));  // stored bounds stand
    }
}

TEST(EdMapFileRecord, EveryCutReadFails)
{
    const Bytes whole = Written(FullTriangle());
    // Each length from 0 to 323 is tried, so the cut falls once at every field border and inside
    // every field.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
        EdPoly back;
        EXPECT_FALSE(ReadPoly(part, kEdMapFileVersion, back)) << cut;
    }
    // Cut inside the last vertex's normal, through an unsized stream too.
    const Bytes part(whole.begin(), whole.end() - 6);
    UnsizedStream unsized(part);
    EdPoly back;
    EXPECT_FALSE(back.Read(unsized, kEdMapFileVersion));
}

TEST(EdMapFileRecord, ARefusedWriteEndsTheRecord)
{
    // 15 polygon fields, then 8 per vertex.
    const EdPoly poly = FullTriangle();
    // 15 + 3 * 8 = 39 writes for the triangle.
    const int32_t fieldWrites = 15 + 3 * 8;
    for (int32_t refused = 1; refused <= fieldWrites; ++refused) {
        WriteRefusingStream stream(refused);
        EXPECT_FALSE(poly.Write(stream)) << refused;
        // The write count stops at the refused one: Write returns at the first failure and doesn't
        // try the fields after it.
        EXPECT_EQ(stream.writes, refused);
    }
    // Refusing write 40 touches nothing, as the record is complete after 39; this also proves the
    // count used above.
    WriteRefusingStream none(fieldWrites + 1);
    EXPECT_TRUE(poly.Write(none));
    EXPECT_EQ(none.writes, fieldWrites);
}

TEST(EdMapFileRecord, HostileVertexCountsFailBeforeAllocating)
{
    // The largest int, a count whose size in 68-byte vertices passes 9 billion bytes and so
    // overflows 32 bits, and a negative count.
    for (const int32_t count : {0x7FFFFFFF, 0x08000000, -1}) {
        for (const bool patchCount : {false, true}) {
            EdPoly poly = FullTriangle();
            // Without vertices the record ends right after its two counts, at byte 120.
            poly.verts.Clear();
            Bytes bytes;
            PutPolyAt(bytes, poly, kEdMapFileVersion);
            // The vertex count lies at 112 and the count of tessellated vertices at 116.
            std::memcpy(bytes.data() + (patchCount ? 116 : 112), &count, 4);
            // Forty more bytes give the reader something to go on with, yet less than one 68-byte
            // vertex.
            bytes.insert(bytes.end(), 40, 0);
            EdPoly back;
            EXPECT_FALSE(ReadPoly(bytes, kEdMapFileVersion, back));
            // Both arrays together may hold a handful of slots, but none sized by the count.
            EXPECT_LE(back.verts.SlotCount() + back.patchVerts.SlotCount(), 6);
        }
    }
}

TEST(EdMapFileRecord, PatchGridNotFillingItsRowsIsRefused)
{
    EdPoly poly = FullTriangle();
    // The version is one that tessellates on reading, which needs complete rows; 3 points in rows
    // of 2 leave one over.
    poly.patchWidth = 2;                           // three control points in rows of two
    Bytes bytes;
    PutPolyAt(bytes, poly, 0x10007);
    EdPoly back;
    EXPECT_FALSE(ReadPoly(bytes, 0x10007, back));
}

// --- The group record ---

namespace {

// Holds a plain polygon and a patch, so that group records are tested with polygon records of
// different lengths. The bounds are computed after both are added, and the three extra records
// differ in each of their integer words.
void FillGroup(EdBrush& group)
{
    group.flags = kBrushCsgGroup | (3u << kBrushCsgTypeShift);
    group.origin = Vec3(7, 8, 9);
    group.vector1 = Vec3(1, 2, 3);
    group.vector2 = Vec3(4, 5, 6);
    group.polys.Add(FullTriangle());
    group.polys.Add(MarkedPatch());
    group.ComputeBounds();
    for (uint32_t i = 0; i < 3; ++i)
        group.records.Add(EdBrushRecord{{i, i + 10, 0xFFFFFFFFu - i}, Vec3(float(i), -1.0f, 0.5f)});
}

}  // namespace

TEST(EdMapFileRecord, EmptyGroupRecordIs100Bytes)
{
    EdBrush group;
    MemoryStream stream;
    ASSERT_TRUE(group.Write(stream));
    EXPECT_EQ(stream.GetSize(), EdBrush::kEmptyRecordBytes);
    // The parts add up to 100 bytes; the polygon count comes after the first 72, and the record
    // count at 80, offsets that the count tests rely on.
    static_assert(EdBrush::kEmptyRecordBytes == 4 + 12 + 8 + 12 + 12 + 24 + 4 + 4 + 4 + 16);
}

TEST(EdMapFileRecord, GroupRoundTripsWithVector1AndRecords)
{
    EdBrush group;
    FillGroup(group);
    MemoryStream stream;
    ASSERT_TRUE(group.Write(stream));
    // 100 for the empty group, 324 for the triangle, 1004 for the patch with 9 control and 4
    // marker points, and 72 for three records: 1500 bytes.
    EXPECT_EQ(stream.GetSize(), 100 + 324 + (120 + 13 * 68) + 3 * 24);
    ASSERT_TRUE(stream.Rewind());
    EdBrush back;
    ASSERT_TRUE(back.Read(stream, kEdMapFileVersion));
    EXPECT_EQ(stream.Tell(), stream.GetSize());
    EXPECT_EQ(back.flags, group.flags);
    EXPECT_TRUE(SameBits(back.origin, group.origin));
    EXPECT_TRUE(SameBits(back.vector1, Vec3(1, 2, 3)));
    EXPECT_TRUE(SameBits(back.vector2, group.vector2));
    EXPECT_EQ(std::memcmp(&back.bounds, &group.bounds, sizeof(group.bounds)), 0);
    ASSERT_EQ(back.polys.count, 2);
    ExpectSameStoredFields(back.polys[0], group.polys[0]);
    ExpectSameStoredFields(back.polys[1], group.polys[1]);
    ASSERT_EQ(back.records.count, 3);
    // The three records are compared as one block of 3 * 24 bytes, the count having been asserted
    // just before.
    EXPECT_EQ(std::memcmp(back.records.items, group.records.items, 3 * sizeof(EdBrushRecord)), 0);
}

TEST(EdMapFileRecord, OldGroupRecordLeavesHeaderAndRecordsAlone)
{
    EdBrush stored;
    FillGroup(stored);
    Bytes bytes;
    PutBrushAt(bytes, stored, 0x10001);
    // 52 + 192 + 384 = 628 bytes. The patch takes 9 vertices here, as this version stores no
    // tessellated points.
    EXPECT_EQ(bytes.size(), 52u + (96 + 3 * 32) + (96 + 9 * 32));
    // Flags, origin and one record are set beforehand: the old form holds none of them, so a read
    // that cleared or overwrote them would be seen.
    EdBrush back(kBrushReserved);
    back.origin = Vec3(-1, -1, -1);
    back.records.Add(EdBrushRecord{{1, 2, 3}, Vec3(4, 5, 6)});
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(back.Read(stream, 0x10001));
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));   // no reserved word consumed
    EXPECT_EQ(back.flags, kBrushReserved);
    EXPECT_TRUE(SameBits(back.origin, Vec3(-1, -1, -1)));
    ASSERT_EQ(back.records.count, 1);
    EXPECT_EQ(back.records[0].words[2], 3u);
    EXPECT_TRUE(SameBits(back.vector1, stored.vector1));
    EXPECT_EQ(back.polys.count, 2);
}

TEST(EdMapFileRecord, GroupCutsAndHostileCountsFail)
{
    EdBrush group;
    FillGroup(group);
    MemoryStream stream;
    ASSERT_TRUE(group.Write(stream));
    const Bytes whole = BytesOf(stream);
    // A step of 7 isn't a multiple of the 4-byte fields, so the cuts fall inside fields as well as
    // between them.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        MemoryStream part = MemoryStream::FromBuffer(whole.data(), int32_t(cut));
        EdBrush back;
        EXPECT_FALSE(back.Read(part, kEdMapFileVersion)) << cut;
        for (const EdPoly& poly : back.polys)      // a polygon cut short is left out
            EXPECT_TRUE(poly.verts.count == 3 || poly.verts.count == 9);
    }
    struct Case {
        size_t offset;                             // of the count in an empty group's record
        uint32_t count;
    };
    // Offset 72 is the polygon count and 80 the record count. 0xFFFFFFFF is -1 when taken as a
    // signed number.
    for (const Case& c : {Case{72, 0x7FFFFFFFu}, Case{72, 0x08000000u}, Case{80, 0x7FFFFFFFu},
                          Case{80, 0x08000000u}, Case{72, 0xFFFFFFFFu}}) {
        EdBrush empty;
        MemoryStream out;
        ASSERT_TRUE(empty.Write(out));
        Bytes bytes = BytesOf(out);
        std::memcpy(bytes.data() + c.offset, &c.count, 4);
        MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        EdBrush back;
        EXPECT_FALSE(back.Read(in, kEdMapFileVersion)) << c.offset << " " << c.count;
        // Not one slot may be taken, so the count has to be refused before the arrays grow.
        EXPECT_EQ(back.polys.SlotCount() + back.records.SlotCount(), 0);
    }
}
