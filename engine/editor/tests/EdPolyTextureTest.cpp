/*
 * Checks how a polygon's texture frame, an origin and two axes, produces the uv of its vertices.
 * With PF_UV_MATRIX set, uv are the projection of the position on the frame, so operations change
 * the frame and the uv follow. Without the flag the vertices own their uv, and an operation has to
 * change those directly. The tests cover the axial default frame, the single operations in both
 * modes, fitting, and carrying a frame over to a new facing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec2;
using Geom::Vec3;

// The fixture has linkage: test classes derive from it.
class EdPolyTexture : public LoggingTest {};

namespace {

// With the dominant axis z, the frame is u = 0.5·x and v = -0.5·y, so the corners get the uv (0,
// 0), (0, -1), (2, -1) and (2, 0). The expected numbers in the tests below start from these.
EdPoly Rectangle4x2()
{
    EdPoly poly = PolyFrom({{0, 0, 0}, {0, 2, 0}, {4, 2, 0}, {4, 0, 0}});
    poly.SetAxialMapping(0);
    return poly;
}

// The comparison is exact, so the stored uv must come from this same formula, offset from the
// origin first and then the two dot products.
void ExpectUvIsProjection(const EdPoly& poly)
{
    for (const EdVertex& v : poly.verts) {
        const Vec3 offset = v.pos - poly.texOrigin;
        EXPECT_EQ(v.uv, Vec2(Geom::Dot(offset, poly.texU), Geom::Dot(offset, poly.texV)));
    }
}

}  // namespace

TEST_F(EdPolyTexture, BuildGivesTheAxialFrame)
{
    const Vec3 triangle[] = {{0, 0, 5}, {0, 4, 5}, {2, 4, 5}};
    EdPoly poly;
    ASSERT_TRUE(poly.Build(triangle, PLANE_EPSILON));
    EXPECT_NE(poly.flags & PF_UV_MATRIX, 0u);
    // The last corner is (2, 4, 5): u = 0.5 · 2 and v = -0.5 · 4. The height 5 plays no part.
    EXPECT_EQ(poly.verts[2].uv, Vec2(1, -2));
    EXPECT_EQ(poly.texU, Vec3(0.5f, 0, 0));
    EXPECT_EQ(poly.texV, Vec3(0, -0.5f, 0));
}

// Selector 0 takes the dominant axis of the normal, 2 and 3 force y and z, and a value out of
// range falls back to the dominant axis.
TEST(EdPolyTextureMapping, AxialFramesPerAxis)
{
    EdPoly wallX = PolyFrom({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}});
    EdPoly wallY = PolyFrom({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}});
    struct Case {
        const char* name;
        EdPoly* poly;
        int32_t selector;
        Vec3 texU, texV;
    };
    const Case cases[] = {
        {"wall facing x, dominant", &wallX, 0, {0, 0.5f, 0}, {0, 0, -0.5f}},
        {"wall facing x, forced z", &wallX, 3, {0.5f, 0, 0}, {0, -0.5f, 0}},
        {"wall facing x, forced y", &wallX, 2, {0.5f, 0, 0}, {0, 0, -0.5f}},
        {"wall facing y, dominant", &wallY, 0, {0.5f, 0, 0}, {0, 0, -0.5f}},
        {"out of range means dominant", &wallY, 9, {0.5f, 0, 0}, {0, 0, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the two walls, so flags and origin are set anew each time. The stale
        // origin shows that the mapping resets it, and PF_CSG that other flags survive.
        c.poly->flags = PF_CSG;
        c.poly->texOrigin = Vec3(3, 3, 3);
        c.poly->SetAxialMapping(c.selector);
        EXPECT_EQ(c.poly->flags, PF_CSG | PF_UV_MATRIX);
        EXPECT_EQ(c.poly->texOrigin, Vec3(0, 0, 0));
        EXPECT_EQ(c.poly->texU, c.texU);
        EXPECT_EQ(c.poly->texV, c.texV);
        ExpectUvIsProjection(*c.poly);
    }
    // Selector 3 on the wall facing x: u = 0.5·x, v = -0.5·y.
    wallX.SetAxialMapping(3);
    EXPECT_EQ(wallX.verts[2].uv, Vec2(0, -1));
}

TEST(EdPolyTextureMapping, OperationsWithAndWithoutTheFrameFlag)
{
    EdPoly framed = Rectangle4x2();
    EdPoly own = Rectangle4x2();
    // The uv keep their values but now belong to the vertices, so framed and own start out with
    // equal numbers.
    own.flags &= ~PF_UV_MATRIX;

    // Code 7 without the flag changes nothing.
    EdPoly reset(own);
    // An axis that no axial mapping would give, so that an unwanted reset could not go unnoticed.
    reset.texU = Vec3(1, 2, 3);
    reset.ApplyTexOp(TexOp::ResetAxial, 0, 0);
    EXPECT_EQ(reset.texU, Vec3(1, 2, 3));
    EXPECT_EQ(reset.flags & PF_UV_MATRIX, 0u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(reset.verts[i].uv, own.verts[i].uv);

    // Code 2 without the flag doubles the stored uv and both axes.
    EdPoly scaled(own);
    scaled.ApplyTexOp(TexOp::ScaleBoth, 2, 0);
    EXPECT_EQ(scaled.texU, own.texU * 2.0f);
    EXPECT_EQ(scaled.texV, own.texV * 2.0f);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(scaled.verts[i].uv, own.verts[i].uv * 2.0f);

    // With the flag, the projection through the changed frame wins.
    struct Case {
        TexOp op;
        float a;
    };
    const Case cases[] = {{TexOp::ScaleU, 3}, {TexOp::ScaleV, 0.5f}, {TexOp::ShiftU, 0.25f},
                          {TexOp::ShiftV, -1}, {TexOp::SwapUV, 0},   {TexOp::Rotate, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int32_t(c.op));
        EdPoly poly(framed);
        poly.ApplyTexOp(c.op, c.a, 0);
        ExpectUvIsProjection(poly);
    }
    EdPoly shifted(framed);
    shifted.ApplyTexOp(TexOp::ShiftU, 0.25f, 0);
    // The origin moves by a·texU, so u drops by a·|texU|² (0.25 · 0.25).
    EXPECT_EQ(shifted.verts[2].uv.x, framed.verts[2].uv.x - 0.0625f);
    EdPoly shiftedOwn(own);
    shiftedOwn.ApplyTexOp(TexOp::ShiftU, 0.25f, 0);  // the stored uv move by a itself
    EXPECT_EQ(shiftedOwn.verts[2].uv.x, own.verts[2].uv.x + 0.25f);
    EdPoly swapped(own);
    swapped.ApplyTexOp(TexOp::SwapUV, 0, 0);
    // Corner 2 goes from (2, -1) to (-1, 2).
    EXPECT_EQ(swapped.verts[2].uv, Vec2(own.verts[2].uv.y, own.verts[2].uv.x));
    EdPoly unknown(own);
    unknown.ApplyTexOp(TexOp(42), 5, 5);
    // A code outside the known operations leaves the frame as it was.
    EXPECT_EQ(unknown.texU, own.texU);
}

TEST(EdPolyTextureMapping, RotationsCompose)
{
    EdPoly twice = Rectangle4x2();
    // A slanted axis gives the rotation two components to turn; half a turn must negate both.
    twice.texU = Vec3(0.5f, 0.25f, 0);
    EdPoly once(twice);
    twice.ApplyTexOp(TexOp::Rotate, 90, 0);
    twice.ApplyTexOp(TexOp::Rotate, 90, 0);
    once.ApplyTexOp(TexOp::Rotate, 180, 0);
    for (int32_t k = 0; k < 3; ++k) {
        // Sine and cosine of the angle are rounded, so two quarter turns agree with a half turn
        // only within a tolerance.
        EXPECT_NEAR(twice.texU[k], once.texU[k], 1e-6f);
        EXPECT_NEAR(twice.texV[k], once.texV[k], 1e-6f);
    }
    EXPECT_NEAR(once.texU.x, -0.5f, 1e-6f);
    EXPECT_NEAR(once.texU.y, -0.25f, 1e-6f);
}

TEST(EdPolyTextureMapping, FitStretchesTheTextureOverTheExtent)
{
    EdPoly poly = Rectangle4x2();
    poly.ApplyTexOp(TexOp::Fit, 1, 1);
    // One repeat over 4 units in x makes the axis 1/4 long, and one over 2 units in y makes it
    // 1/2.
    EXPECT_FLOAT_EQ(poly.texU.Length(), 0.25f);
    EXPECT_FLOAT_EQ(poly.texV.Length(), 0.5f);
    for (const EdVertex& v : poly.verts) {
        EXPECT_TRUE(v.uv.x == 0.0f || v.uv.x == 1.0f) << v.uv.x;
        EXPECT_TRUE(v.uv.y == 0.0f || v.uv.y == 1.0f) << v.uv.y;
    }
    // The corner of smallest u and v (the axial v runs against y).
    EXPECT_EQ(poly.verts[1].uv, Vec2(0, 0));

    // No extent or no axis: the frame stays finite and unchanged.
    EdPoly flat = Rectangle4x2();
    // The rectangle lies in z = 0, so a v axis along z gives it no extent in v, and scaling by
    // that extent would divide by zero. The fit then leaves texU alone too, although u does have
    // an extent.
    flat.texV = Vec3(0, 0, 1);
    flat.FitTexture(1, 1);
    EXPECT_EQ(flat.texV, Vec3(0, 0, 1));
    EXPECT_EQ(flat.texU, Vec3(0.5f, 0, 0));
    EXPECT_TRUE(std::isfinite(flat.texOrigin.x));

    EdPoly empty;
    empty.FitTexture(1, 1);
    EXPECT_EQ(empty.texU, Vec3(0, 0, 0));
}

TEST(EdPolyTextureMapping, ReaxisAfterTurningAWallIntoAFloor)
{
    EdPoly poly = PolyFrom({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}});  // faces +x
    poly.SetAxialMapping(0);
    const Vec3 previous = poly.plane.n;
    // Only the normal is turned and the vertices stay put. ReaxisTexture needs the old normal to
    // know which axis was dominant: here x gives way to z, which turns texV from (0, 0, -0.5) into
    // (-0.5, 0, 0), while texU along y is not affected.
    poly.plane.n = Vec3(0, 0, 1);
    poly.ReaxisTexture(previous);
    EXPECT_EQ(poly.texU, Vec3(0, 0.5f, 0));
    EXPECT_EQ(poly.texV, Vec3(-0.5f, 0, 0));   // components x and z exchanged
    ExpectUvIsProjection(poly);
}
