#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec2;
using Geom::Vec3;

namespace {

// A w x h control grid, column c and row r at position(c, r), alpha 255.
EdPoly MakePatch(int32_t w, int32_t h, const std::function<Vec3(int32_t, int32_t)>& position, uint64_t flags = 0)
{
    EdPoly patch;
    patch.patchWidth = w;
    patch.flags = flags;
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            EdVertex v;
            v.Clear();
            v.pos = position(c, r);
            v.alpha = 255;
            patch.verts.Add(v);
        }
    }
    patch.lightmapIndex = 5;
    patch.UpdateBounds();
    return patch;
}

Vec3 FlatGrid(int32_t c, int32_t r)
{
    return Vec3(float(c), float(r), 0.0f);
}

int32_t TessRows(const EdPoly& patch)
{
    return patch.tessWidth > 0 ? patch.patchVerts.count / patch.tessWidth : 0;
}

}  // namespace

TEST(EdPolyPatch, FlatEvenPatchPrunesToItsCorners)
{
    const EdPoly patch = MakePatch(3, 3, FlatGrid);
    EXPECT_EQ(patch.tessWidth, 2);
    ASSERT_EQ(patch.patchVerts.count, 4);
    EXPECT_EQ(patch.patchVerts[0].pos, Vec3(0, 0, 0));
    EXPECT_EQ(patch.patchVerts[3].pos, Vec3(2, 2, 0));
    // The grid runs counter-clockwise seen from +z, so it faces -z like a
    // plain polygon wound that way.
    EXPECT_EQ(patch.plane.n, Vec3(0, 0, -1));
    EXPECT_EQ(patch.plane.d, 0.0f);
    EXPECT_EQ(patch.lightmapIndex, -1);
    EXPECT_EQ(patch.bounds, Geom::Box3(Vec3(0, 0, 0), Vec3(2, 2, 0)));
    EXPECT_EQ(patch.verts[5].patchUv, Vec2(1, 0.5f));  // column 2, row 1
    EXPECT_EQ(patch.patchVerts[1].patchUv, Vec2(1, 0));
}

TEST(EdPolyPatch, BumpKeepsTheLinesThroughIt)
{
    const EdPoly patch = MakePatch(3, 3, [](int32_t c, int32_t r) {
        return Vec3(float(c), float(r), c == 1 && r == 1 ? 1.0f : 0.0f);
    });
    // Default level: 9 x 9 surface points; only lines that stay straight and
    // flat go, and every line of this dome is curved.
    EXPECT_EQ(patch.tessWidth, 9);
    EXPECT_EQ(TessRows(patch), 9);
    const float length = patch.plane.n.Length();
    EXPECT_LT(length, 0.999f);
    EXPECT_GT(length, 0.5f);
    EXPECT_LT(patch.plane.n.z, 0.0f);
    // The surface point at the middle lies at a quarter of the control height.
    EXPECT_FLOAT_EQ(patch.patchVerts[4 * 9 + 4].pos.z, 0.25f);
}

TEST(EdPolyPatch, SubdivisionGridSizes)
{
    struct Case {
        int32_t w, h, directions, width, height;
    };
    const Case cases[] = {{3, 3, 3, 5, 5}, {5, 3, 3, 9, 5}, {5, 3, 1, 9, 3}, {5, 3, 2, 5, 5}, {5, 3, 0, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " dirs " << c.directions);
        const EdPoly patch = MakePatch(c.w, c.h, FlatGrid);
        EdPoly out;
        patch.SubdividePatch(out, c.directions);
        EXPECT_EQ(out.patchWidth, c.width);
        EXPECT_EQ(out.verts.count, c.width * c.height);
        // Flat, evenly spaced control points subdivide into an even grid.
        const float stepU = float(c.w - 1) / float(c.width - 1), stepV = float(c.h - 1) / float(c.height - 1);
        for (int32_t r = 0; r < c.height; ++r)
            for (int32_t col = 0; col < c.width; ++col)
                EXPECT_EQ(out.verts[r * c.width + col].pos, Vec3(col * stepU, r * stepV, 0));
    }
    // Twice in both directions: a 3 x 3 patch has 9 x 9 points before pruning.
    EdPoly once, twice;
    MakePatch(3, 3, FlatGrid).SubdividePatch(once, 3);
    once.SubdividePatch(twice, 3);
    EXPECT_EQ(twice.patchWidth, 9);
    EXPECT_EQ(twice.verts.count, 81);
}

TEST(EdPolyPatch, AlphaChangesKeepTheirLines)
{
    // Alpha differs on column 2 only: along a row the surface alpha follows
    // 255 + 745·t² into the middle and back, different at every one of the
    // 17 columns, so no column goes; down the columns it never changes, so the
    // rows prune to the two edges.
    EdPoly patch = MakePatch(5, 3, FlatGrid);
    for (int32_t r = 0; r < 3; ++r)
        patch.verts[r * 5 + 2].alpha = 1000;
    patch.UpdateBounds();
    EXPECT_EQ(patch.tessWidth, 17);
    EXPECT_EQ(TessRows(patch), 2);
    EXPECT_EQ(patch.patchVerts[8].alpha, 1000);
    // 255 + 745 / 4 = 441.25, but every interpolation rounds: the first halving
    // gives 627.5 -> 628 and then (255 + 628) / 2 = 441.5 -> 442.
    EXPECT_EQ(patch.patchVerts[4].alpha, 442);
}

TEST(EdPolyPatch, NoCurveKeepsABentRowUnsmoothed)
{
    const EdPoly patch = MakePatch(3, 3, [](int32_t c, int32_t r) {
        return Vec3(float(c), float(r), r == 1 ? 0.5f : 0.0f);
    }, PF_PATCH_NO_CURVE);
    EXPECT_EQ(patch.tessWidth, 2);      // columns are straight: pruned
    ASSERT_EQ(TessRows(patch), 3);      // the bent row stays
    EXPECT_EQ(patch.patchVerts[2].pos, Vec3(0, 1, 0.5f));  // the control point itself
    EXPECT_EQ(patch.lightmapIndex, -1);
}

TEST(EdPolyPatch, TessellationAlwaysResetsTheLightmap)
{
    EdPoly patch = MakePatch(3, 3, FlatGrid);
    const Array<EdVertex> before = patch.patchVerts;
    patch.lightmapIndex = 9;
    patch.TessellatePatch();
    EXPECT_EQ(patch.lightmapIndex, -1);
    EXPECT_EQ(patch.patchVerts.count, before.count);
    EdPoly plain = PolyFrom({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    plain.lightmapIndex = 9;
    plain.TessellatePatch();
    EXPECT_EQ(plain.lightmapIndex, 9);   // nothing happens to a plain polygon
}

TEST(EdPolyPatch, OneRowOrOneColumnHasNoNan)
{
    for (const auto& [w, h] : {std::pair{3, 1}, std::pair{1, 3}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const EdPoly patch = MakePatch(w, h, [](int32_t c, int32_t r) { return Vec3(float(c), float(r), 0); });
        for (const EdVertex& v : patch.verts) {
            EXPECT_TRUE(std::isfinite(v.patchUv.x) && std::isfinite(v.patchUv.y));
            if (w == 1) {
                EXPECT_EQ(v.patchUv.x, 0.0f);
            }
            if (h == 1) {
                EXPECT_EQ(v.patchUv.y, 0.0f);
            }
        }
        for (const EdVertex& v : patch.patchVerts)
            EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
        EXPECT_TRUE(std::isfinite(patch.plane.d));
        EXPECT_EQ(patch.plane.n, Vec3(0, 0, 0));
    }
}

TEST(EdPolyPatch, FlipReversesEveryRowAndClosedTest)
{
    EdPoly patch = MakePatch(3, 3, FlatGrid);
    const Vec3 normal = patch.plane.n;
    patch.Flip();
    EXPECT_EQ(patch.plane.n, -normal);
    EXPECT_EQ(patch.verts[0].pos, Vec3(2, 0, 0));
    EXPECT_EQ(patch.verts[3].pos, Vec3(2, 1, 0));
    EXPECT_EQ(patch.patchVerts[0].pos, Vec3(2, 0, 0));

    bool wrapsU = false, wrapsV = false;
    patch.IsPatchClosed(wrapsU, wrapsV);
    EXPECT_FALSE(wrapsU);
    EXPECT_FALSE(wrapsV);
    // A tube: the first and last columns coincide.
    const EdPoly tube = MakePatch(5, 3, [](int32_t c, int32_t r) {
        const float angle = 1.5707964f * float(c % 4);
        return Vec3(std::cos(angle), std::sin(angle), float(r));
    });
    tube.IsPatchClosed(wrapsU, wrapsV);
    EXPECT_TRUE(wrapsU);
    EXPECT_FALSE(wrapsV);
    EdPoly().IsPatchClosed(wrapsU, wrapsV);
    EXPECT_TRUE(wrapsU && wrapsV);
}

TEST(EdPolyPatch, SpanSubdivision)
{
    EdVertex c[3];
    for (int32_t i = 0; i < 3; ++i) {
        c[i].Clear();
        c[i].alpha = uint16_t(i * 100);
    }
    c[0].pos = Vec3(0, 0, 0);
    c[1].pos = Vec3(1, 2, 0);
    c[2].pos = Vec3(2, 0, 0);
    EdVertex out[5];
    SubdivideQuadraticSpan(false, c[0], c[1], c[2], out);
    EXPECT_EQ(out[1].pos, Vec3(0.5f, 1, 0));
    EXPECT_EQ(out[2].pos, Vec3(1, 1, 0));       // the curve's midpoint
    EXPECT_EQ(out[3].pos, Vec3(1.5f, 1, 0));
    EXPECT_EQ(out[2].alpha, 100);
    SubdivideQuadraticSpan(true, c[0], c[1], c[2], out);
    EXPECT_EQ(out[2].pos, Vec3(1, 2, 0));       // the control point stays
    EXPECT_EQ(out[1].alpha, 50);
}

// Mirroring or exchanging two axes turns a surface inside out unless it is
// flipped back; a patch's facing is its tessellated grid's, whatever the
// control grid listed row by row would give as a loop (nothing, for an even
// flat grid).
TEST(EdPolyPatch, MirrorAndAxisExchangeKeepThePatchFacing)
{
    struct Transform {
        const char* name;
        std::function<void(EdPoly&)> apply;
        std::function<Vec3(const Vec3&)> expected;  // the normal it should turn into
    };
    const Vec3 centre(5, 5, 5);
    const Transform transforms[] = {
        {"mirror x", [](EdPoly& p) { p.Mirror(0, 5.0f, true); }, [](const Vec3& n) { return Vec3(-n.x, n.y, n.z); }},
        {"mirror z", [](EdPoly& p) { p.Mirror(2, 5.0f, false); }, [](const Vec3& n) { return Vec3(n.x, n.y, -n.z); }},
        {"swap x z", [&](EdPoly& p) { p.SwapAxes(0, 2, centre, true); },
         [](const Vec3& n) { return Vec3(n.z, n.y, n.x); }},
        {"swap y z", [&](EdPoly& p) { p.SwapAxes(1, 2, centre, false); },
         [](const Vec3& n) { return Vec3(n.x, n.z, n.y); }},
    };
    struct Shape {
        const char* name;
        float bump;                                // height of the middle control point
    };
    const Shape shapes[] = {{"flat", 0.0f}, {"bumped", 0.25f}};
    for (const Shape& shape : shapes) {
        const EdPoly patch = MakePatch(3, 3, [&](int32_t c, int32_t r) {
            return Vec3(float(c), float(r), c == 1 && r == 1 ? shape.bump : 0.0f);
        });
        for (const Transform& t : transforms) {
            SCOPED_TRACE(std::string(shape.name) + ", " + t.name);
            EdPoly moved(patch);
            t.apply(moved);
            EXPECT_GT(Geom::Dot(moved.plane.n, t.expected(patch.plane.n)), 0.9f);
            // Each is its own inverse (undo applies it again): the control
            // grid comes back in its order.
            t.apply(moved);
            for (int32_t k = 0; k < patch.verts.count; ++k)
                EXPECT_EQ(moved.verts[k].pos, patch.verts[k].pos) << k;
        }
    }
}
