/*
 * Pins down the polygon and vertex records of the editor: their byte layout, initial values, array
 * storage, packed flag fields, blending and comparison rules. Small vertex lists live in a buffer
 * inside the polygon and longer ones on the heap, so the tests of reset, swap, assign and sort
 * check both where the items lie and what they hold. The helpers build vertices whose coordinates
 * encode their index and source polygon, which lets a later check tell where a vertex came from.
 * Allocation counts are compared only when the test support can count them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/containers/Sort.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec3;

namespace {

// Clear has to come before the position is written: it gives the other fields defined values,
// which the bitwise comparison of whole vertices relies on.
EdVertex VertexAt(float x, float y, float z)
{
    EdVertex v;
    v.Clear();
    v.pos = Vec3(x, y, z);
    return v;
}

// Vertex i lies at (i, 0, z), so x tells the slot and z tells the polygon. Up to six vertices stay
// in the inline buffer; a larger n gives a polygon on the heap. Plane and bounds are not computed
// here.
EdPoly PolyWithVertices(int32_t n, float z)
{
    EdPoly poly;
    for (int32_t i = 0; i < n; ++i)
        poly.verts.Add(VertexAt(float(i), 0.0f, z));
    return poly;
}

}  // namespace

TEST(EdPolyRecord, LayoutOfTheRecords)
{
    EXPECT_EQ(sizeof(EdVertex), 68u);
    // The numbers fit together: texV ends at 108 + 12 = 120, verts takes a 12-byte header plus six
    // inline vertices of 68 bytes, 420 in all, and patchVerts follows at 540 with the last 12
    // bytes. A change to the vertex size or to the inline count therefore moves patchVerts and the
    // total.
    EXPECT_EQ(sizeof(EdPoly), 552u);
    EdPoly poly;
    const char* base = reinterpret_cast<const char*>(&poly);
    EXPECT_EQ(reinterpret_cast<const char*>(&poly.flags) - base, 32);
    EXPECT_EQ(reinterpret_cast<const char*>(&poly.bounds) - base, 60);
    EXPECT_EQ(reinterpret_cast<const char*>(&poly.texV) - base, 108);
    EXPECT_EQ(reinterpret_cast<const char*>(&poly.patchVerts) - base, 540);
}

TEST(EdPolyRecord, FreshPolygonHasTheInitialValues)
{
    EdPoly poly;
    EXPECT_TRUE(poly.bounds.IsEmpty());
    // Emptiness is expressed by a minimum above the maximum, 0 against -1, and not by a separate
    // flag.
    EXPECT_TRUE(SameBits(poly.bounds.minv, Vec3(0, 0, 0)));
    EXPECT_TRUE(SameBits(poly.bounds.maxv, Vec3(-1, -1, -1)));
    EXPECT_TRUE(SameBits(poly.plane.n, Vec3(0, 0, 0)));
    // Compared as bits, because a float comparison would also accept -0.0.
    EXPECT_EQ(Bits(poly.plane.d), 0u);
    EXPECT_EQ(poly.verts.count, 0);
    EXPECT_TRUE(poly.verts.IsInline());
    // A negative capacity marks inline storage, and its magnitude is the number of slots.
    // patchVerts has no such buffer and starts at 0.
    EXPECT_EQ(poly.verts.capacity, -6);
    EXPECT_EQ(poly.patchVerts.count, 0);
    EXPECT_EQ(poly.patchVerts.capacity, 0);
    EXPECT_EQ(poly.tag, 0);
    // Index fields start at -1, since 0 would already name a real entry.
    EXPECT_EQ(poly.brushGroup, -1);
    EXPECT_EQ(poly.material, -1);
    EXPECT_EQ(poly.lightmapIndex, -1);
    EXPECT_EQ(poly.brushLinkGroup, -1);
    EXPECT_EQ(poly.brushLinkPoly, -1);
    EXPECT_EQ(poly.auxIndex, -1);
    EXPECT_EQ(poly.patchWidth, 0);
    EXPECT_EQ(poly.tessWidth, 0);
    EXPECT_EQ(poly.flags & PF_UV_MATRIX, 0u);
    EXPECT_TRUE(SameBits(poly.texU, Vec3(0, 0, 0)));
}

TEST(EdPolyRecord, InitResetsAHeapPolygonToItsInlineStorage)
{
    // Nine vertices exceed the six inline slots, so Init has a heap buffer to let go of, besides
    // the one of patchVerts.
    EdPoly poly = PolyWithVertices(9, 1.0f);
    poly.material = 4;
    poly.flags = PF_CSG;
    poly.patchVerts.Add(VertexAt(1, 2, 3));
    ASSERT_FALSE(poly.verts.IsInline());
    poly.Init();
    EXPECT_TRUE(poly.verts.IsInline());
    EXPECT_EQ(poly.verts.count, 0);
    EXPECT_EQ(poly.patchVerts.capacity, 0);
    EXPECT_EQ(poly.material, -1);
    EXPECT_EQ(poly.flags, 0u);
}

TEST(EdPolyRecord, SixVerticesStayInlineAndASeventhMovesToTheHeap)
{
    EdPoly poly = PolyWithVertices(6, 0.0f);
    EXPECT_TRUE(poly.verts.IsInline());
    const uint64_t before = AllocationCount();
    poly.verts.Add(VertexAt(7, 0, 0));
    if (CanCountAllocations()) {
        EXPECT_EQ(AllocationCount(), before + 1);  // the counter sees the move to the heap
    }
    EXPECT_FALSE(poly.verts.IsInline());
    EXPECT_GT(poly.verts.capacity, 6);
    // The new vertex sits in slot 6, and slot 5 shows that the earlier ones were carried over to
    // the new buffer.
    EXPECT_EQ(poly.verts[6].pos, Vec3(7, 0, 0));
    EXPECT_EQ(poly.verts[5].pos, Vec3(5, 0, 0));
}

// An inline array points into its own polygon, so exchanging the raw fields would leave each side
// pointing into the other. Swap has to hand over heap buffers by pointer but move inline vertices
// by content, and do both without allocating.
TEST(EdPolyRecord, SwapKeepsEachArrayOnItsOwnStorageAndAllocatesNothing)
{
    EdPoly heap = PolyWithVertices(8, 1.0f);
    heap.material = 1;
    heap.patchVerts.Add(VertexAt(9, 9, 9));
    EdPoly inlined = PolyWithVertices(3, 2.0f);
    inlined.material = 2;
    const EdVertex* heapItems = heap.verts.items;
    const EdVertex* patchItems = heap.patchVerts.items;

    const uint64_t before = AllocationCount();
    heap.Swap(inlined);
    // Read straight after the call, so that nothing but Swap lies between the two counts.
    const uint64_t after = AllocationCount();
    if (CanCountAllocations()) {
        EXPECT_EQ(after, before);
    }

    // The heap buffer changed owner; the inline contents moved into the other
    // polygon's own inline buffer.
    EXPECT_EQ(inlined.verts.items, heapItems);
    EXPECT_EQ(inlined.verts.count, 8);
    EXPECT_EQ(inlined.material, 1);
    EXPECT_EQ(inlined.patchVerts.items, patchItems);
    EXPECT_TRUE(heap.verts.IsInline());
    // The inline slots begin 12 bytes into the array, right after its header. An address inside
    // the other polygon would fail here even though the vertices read the same.
    EXPECT_EQ(heap.verts.items, reinterpret_cast<EdVertex*>(reinterpret_cast<char*>(&heap.verts) + 12));
    EXPECT_EQ(heap.verts.count, 3);
    // x = 2 is the slot and z = 2 the mark of the polygon that was built inline.
    EXPECT_EQ(heap.verts[2].pos, Vec3(2, 0, 2));
    EXPECT_EQ(heap.material, 2);
    EXPECT_EQ(heap.patchVerts.count, 0);

    // Two inline polygons exchange contents slot by slot.
    EdPoly a = PolyWithVertices(2, 5.0f), b = PolyWithVertices(4, 6.0f);
    const uint64_t beforeInline = AllocationCount();
    swap(a, b);
    if (CanCountAllocations()) {
        EXPECT_EQ(AllocationCount(), beforeInline);
    }
    EXPECT_EQ(a.verts.count, 4);
    EXPECT_EQ(a.verts[3].pos, Vec3(3, 0, 6));
    EXPECT_EQ(b.verts.count, 2);
    EXPECT_EQ(b.verts[1].pos, Vec3(1, 0, 5));
    EXPECT_TRUE(a.verts.IsInline() && b.verts.IsInline());
}

TEST(EdPolyRecord, AssignCopiesEveryFieldAndKeepsTheInlineBuffer)
{
    EdPoly source = PolyWithVertices(4, 3.0f);
    source.tag = 7;
    source.brushGroup = 2;
    source.material = 5;
    source.lightmapIndex = 3;
    source.brushLinkGroup = 4;
    source.brushLinkPoly = 9;
    source.auxIndex = 11;
    // Bits at both ends of the 64-bit field: a copy through a 32-bit value would lose the upper
    // ones.
    source.flags = 0xFFFF000000000001ull;
    source.texOrigin = Vec3(1, 2, 3);
    source.texU = Vec3(0.5f, 0, 0);
    source.texV = Vec3(0, -0.5f, 0);
    source.patchVerts.Add(VertexAt(1, 1, 1));
    EdPoly copy;
    ASSERT_TRUE(copy.Assign(source));
    EXPECT_TRUE(copy.verts.IsInline());
    // The copy must own its vertices. A shared pointer would pass the value checks below but tie
    // the copy to the source's lifetime.
    EXPECT_NE(copy.verts.items, source.verts.items);
    EXPECT_EQ(copy.verts.count, 4);
    EXPECT_EQ(copy.tag, 7);
    EXPECT_EQ(copy.brushGroup, 2);
    EXPECT_EQ(copy.material, 5);
    EXPECT_EQ(copy.lightmapIndex, 3);
    EXPECT_EQ(copy.brushLinkGroup, 4);
    EXPECT_EQ(copy.brushLinkPoly, 9);
    EXPECT_EQ(copy.auxIndex, 11);
    EXPECT_EQ(copy.flags, source.flags);
    EXPECT_EQ(copy.texOrigin, source.texOrigin);
    EXPECT_EQ(copy.patchVerts.count, 1);
    EXPECT_NE(copy.patchVerts.items, source.patchVerts.items);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(SameBits(copy.verts[i], source.verts[i]));
}

// A field stores its level XOR the default level, so that zeroed flags read as the default. With
// default 2, patch tess level 3 is stored as 3 ^ 2 = 1 and level 2 as 0; smoothing 7 with default
// 4 is stored as 3. Fields whose default is 0 store the level itself.
TEST(EdPolyRecord, FlagFieldAccessors)
{
    // level: the argument of the setter; stored: the field's bits afterwards.
    struct Case {
        const char* name;
        int32_t (EdPoly::*get)() const;
        void (EdPoly::*set)(int32_t);
        uint64_t mask;
        uint64_t shift;
        // What the getter returns while flags is 0, in other words the default level of the field.
        int32_t levelOfZeroFlags;
        int32_t level;
        uint64_t stored;
    };
    const Case cases[] = {
        {"patch tess 0", &EdPoly::GetPatchTess, &EdPoly::SetPatchTess, PF_PATCH_TESS_MASK, PF_PATCH_TESS_SHIFT, 2, 0, 2},
        {"patch tess 3", &EdPoly::GetPatchTess, &EdPoly::SetPatchTess, PF_PATCH_TESS_MASK, PF_PATCH_TESS_SHIFT, 2, 3, 1},
        {"patch tess 2", &EdPoly::GetPatchTess, &EdPoly::SetPatchTess, PF_PATCH_TESS_MASK, PF_PATCH_TESS_SHIFT, 2, 2, 0},
        {"smoothing 0", &EdPoly::GetSmoothing, &EdPoly::SetSmoothing, PF_SMOOTH_MASK, PF_SMOOTH_SHIFT, 4, 0, 4},
        {"smoothing 7", &EdPoly::GetSmoothing, &EdPoly::SetSmoothing, PF_SMOOTH_MASK, PF_SMOOTH_SHIFT, 4, 7, 3},
        {"detail 0", &EdPoly::GetLightmapDetail, &EdPoly::SetLightmapDetail, PF_LMAP_DETAIL_MASK,
         PF_LMAP_DETAIL_SHIFT, 8, 0, 8},
        {"detail 15", &EdPoly::GetLightmapDetail, &EdPoly::SetLightmapDetail, PF_LMAP_DETAIL_MASK,
         PF_LMAP_DETAIL_SHIFT, 8, 15, 7},
        {"oversample 3", &EdPoly::GetOversample, &EdPoly::SetOversample, PF_OVERSAMPLE_MASK, PF_OVERSAMPLE_SHIFT, 0,
         3, 3},
        {"portal damp 15", &EdPoly::GetPortalDamp, &EdPoly::SetPortalDamp, PF_PORTAL_DAMP_MASK,
         PF_PORTAL_DAMP_SHIFT, 0, 15, 15},
        {"lightmap split 5", &EdPoly::GetLightmapSplit, &EdPoly::SetLightmapSplit, PF_LMAP_SPLIT_MASK,
         PF_LMAP_SPLIT_SHIFT, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdPoly poly;
        EXPECT_EQ((poly.*c.get)(), c.levelOfZeroFlags);
        // All zeros shows that the setter sets the bits it needs, all ones that it first clears
        // the old ones; both show that it leaves its neighbours alone.
        for (uint64_t others : {uint64_t(0), ~uint64_t(0)}) {
            poly.flags = others;
            (poly.*c.set)(c.level);
            EXPECT_EQ((poly.flags & c.mask) >> c.shift, c.stored);
            EXPECT_EQ(poly.flags & ~c.mask, others & ~c.mask);  // the upper 32 bits included
            EXPECT_EQ((poly.*c.get)(), c.level);
        }
    }
}

TEST(EdPolyRecord, FlagTableMatchesTheBitLayout)
{
    EXPECT_EQ(PF_PORTAL_MASK, PF_PORTAL | PF_HINT);
    EXPECT_EQ(PF_STRUCTURAL | PF_INVISIBLE | PF_CSG, 2082u);
    EXPECT_EQ(PF_NO_VIS_RAYCAST, 1ull << 40);
    // Bit 31 has to be an unsigned 64-bit constant: a negative 32-bit value would widen with all
    // the upper bits set.
    EXPECT_EQ(PF_NO_PLANE, 0x80000000ull);
    // Single bits and masks never overlap, and together they cover bits 0-40.
    uint64_t seen = 0;
    for (const PolyFlagName& entry : kPolyFlagTable) {
        const std::string name = entry.name;
        // Shifts are bit counts, not flags, and PF_PORTAL_MASK repeats two bits that have entries
        // of their own. Either would be reported as an overlap.
        if (name.find("SHIFT") != std::string::npos || name == "PF_PORTAL_MASK")
            continue;
        EXPECT_EQ(seen & entry.value, 0u) << name;
        seen |= entry.value;
    }
    EXPECT_EQ(seen, (1ull << 41) - 1);
}

TEST(EdVertexTest, LerpRules)
{
    EdVertex a = VertexAt(0, 0, 0), b = VertexAt(2, 4, 6);
    a.alpha = 0;
    b.alpha = 65535;
    a.flags = EV_SELECTED | 4;
    a.normal = Vec3(0, 0, 1);
    b.normal = Vec3(0, 0, -1);
    a.tangent = Geom::Vec4(2, 0, 0, 1);
    b.tangent = Geom::Vec4(0, 2, 0, 3);
    a.uv = Geom::Vec2(0, 1);
    b.uv = Geom::Vec2(1, 3);

    const EdVertex half = EdVertex::Lerp(a, b, 0.5f);
    // Halfway between 0 and 65535 is 32767.5, which rounds up.
    EXPECT_EQ(half.alpha, 32768);
    EXPECT_EQ(half.pos, Vec3(1, 2, 3));
    EXPECT_EQ(half.uv, Geom::Vec2(0.5f, 2));
    EXPECT_TRUE(SameBits(half.normal, Vec3(0, 0, 0)));  // opposite normals cancel
    // The blend (1, 1, 0) is scaled to unit length, so x and y become the root of 0.5.
    EXPECT_FLOAT_EQ(half.tangent.x, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(half.tangent.y, std::sqrt(0.5f));
    EXPECT_EQ(half.tangent.w, 2.0f);                     // w is not normalised
    EXPECT_EQ(half.flags, a.flags);

    // Extrapolating to t = 2 gives 131070, and -65535 the other way round; both are held within
    // the 16-bit range.
    EXPECT_EQ(EdVertex::Lerp(a, b, 2.0f).alpha, 65535);  // clamped
    EXPECT_EQ(EdVertex::Lerp(b, a, 2.0f).alpha, 0);
    // The blend is (0, 0, 0.5), and normalising brings it back to length 1. Only the exact
    // cancellation above stays zero.
    EXPECT_EQ(EdVertex::Lerp(a, b, 0.25f).normal, Vec3(0, 0, 1));

    const EdVertex c = VertexAt(0, 10, 0);
    const EdVertex bary = EdVertex::LerpBary(a, b, c, 0.5f, 0.25f);
    // The weights 0.5 and 0.25 belong to b and c: y = 0.5 · 4 + 0.25 · 10 = 4.5. Corner a lies at
    // the origin and adds nothing to the position.
    EXPECT_EQ(bary.pos, Vec3(1, 4.5f, 3));
    EXPECT_EQ(bary.flags, a.flags);
}

// Position, uv and alpha decide a match, while flags and normal are ignored. Because the
// comparison is by float value, -0 equals 0 and a vertex holding NaN does not even match itself.
TEST(EdVertexTest, MatchesComparesFloatsAsFloats)
{
    EdVertex a = VertexAt(0, 1, 2);
    EdVertex b = VertexAt(-0.0f, 1, 2);
    b.flags = EV_SELECTED;
    b.normal = Vec3(1, 0, 0);
    EXPECT_TRUE(EdVertex::Matches(a, b));
    b.uv.y = -0.0f;
    EXPECT_TRUE(EdVertex::Matches(a, b));
    b.alpha = 1;
    EXPECT_FALSE(EdVertex::Matches(a, b));

    EdVertex nan = VertexAt(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    EXPECT_FALSE(EdVertex::Matches(nan, nan));
    EdVertex nanUv = VertexAt(0, 0, 0);
    nanUv.uv.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(EdVertex::Matches(nanUv, nanUv));
}

TEST(EdVertexTest, SelectionHelpers)
{
    EdPoly poly = PolyWithVertices(4, 0.0f);
    EXPECT_FALSE(poly.HasSelectedVertex());
    poly.verts[2].flags = EV_SELECTED | 0x80;
    EXPECT_TRUE(poly.HasSelectedVertex());
    poly.DeselectVertices();
    EXPECT_FALSE(poly.HasSelectedVertex());
    EXPECT_EQ(poly.verts[2].flags, 0x80);  // other bits kept
    EXPECT_FALSE(EdPoly().HasSelectedVertex());
}

TEST(EdPolyRecord, StableSortOfPolygonsKeepsEqualKeysInOrder)
{
    // 14000 bytes of merge buffer hold 25 polygons: runs longer than that are
    // merged by rotation, which must keep the order too.
    ASSERT_EQ(kStableSortBufferBytes / int32_t(sizeof(EdPoly)), 25);
    Array<EdPoly> polys;
    for (int32_t i = 0; i < 200; ++i) {
        // The reference is taken after Add, as growing the array may move the polygons. It is used
        // only until the next Add.
        EdPoly& p = polys[polys.Add(EdPoly())];
        // The key equals i % 3, which gives 66 or 67 polygons per key, well over the 25 that fit
        // in the merge buffer.
        p.material = (i * 7) % 3;                 // the sort key
        p.tag = i;                                // the original position
        for (int32_t k = 0; k < (i % 9); ++k)     // some inline, some on the heap
            p.verts.Add(VertexAt(float(i), float(k), 0));
    }
    StableSort(polys.items, polys.count, [](const EdPoly& a, const EdPoly& b) { return a.material < b.material; });
    for (int32_t i = 1; i < polys.count; ++i) {
        ASSERT_LE(polys[i - 1].material, polys[i].material);
        if (polys[i - 1].material == polys[i].material) {
            EXPECT_LT(polys[i - 1].tag, polys[i].tag);
        }
    }
    for (const EdPoly& p : polys) {
        // The count follows from the tag, so a polygon that was separated from its vertices while
        // moving shows up here.
        ASSERT_EQ(p.verts.count, p.tag % 9);
        EXPECT_EQ(p.verts.IsInline(), p.verts.count <= 6);
        if (p.verts.IsInline()) {  // on its own buffer, not a neighbour's
            EXPECT_EQ(reinterpret_cast<const char*>(p.verts.items), reinterpret_cast<const char*>(&p.verts) + 12);
        }
        for (int32_t k = 0; k < p.verts.count; ++k)
            EXPECT_EQ(p.verts[k].pos, Vec3(float(p.tag), float(k), 0));
    }
}
