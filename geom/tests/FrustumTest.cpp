#include "geom/Frustum.h"

#include <cmath>
#include <gtest/gtest.h>

#include "geom/Mat4.h"
#include "geom/Polygon3.h"

using namespace Geom;

namespace {

Frustum Perspective(bool mirrored)
{
    Mat4 projection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    if (mirrored)
        projection.rows[0] = -projection.rows[0];
    Frustum frustum;
    return Frustum::FromViewProjection(frustum, projection);
}

}  // namespace

TEST(FrustumTest, FromViewProjectionPutsTheInsideNegative)
{
    for (bool mirrored : {false, true}) {
        const Frustum f = Perspective(mirrored);
        EXPECT_EQ(f.planeCount, 6);
        // A point in the middle of the view is inside every plane; corners lie on three planes.
        const Vec3 middle(0, 0, 50);
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_LT(f.planes[i].Distance(middle), 0.0f) << "plane " << i << " mirrored " << mirrored;
            EXPECT_NEAR(f.planes[i].n.Length(), 1.0f, 1e-6f);
            for (int32_t k = 0; k < 8; ++k)
                EXPECT_LE(f.planes[i].Distance(f.corners[k]), 1e-3f);
        }
        EXPECT_NEAR(f.corners[0].z, 1.0f, 1e-4f);
        EXPECT_NEAR(f.corners[4].z, 100.0f, 1e-2f);
        EXPECT_FALSE(f.bounds.IsEmpty());
    }
}

TEST(FrustumTest, SphereTouchingAPlaneFromOutsideIntersects)
{
    Frustum f;
    f.Init();
    for (int32_t i = 0; i < 6; ++i)
        f.planes[i] = Plane3(Vec3(0, 0, 0), -1);
    f.planes[0] = Plane3(Vec3(1, 0, 0), -2);  // inside: x <= 2
    EXPECT_TRUE(f.IntersectsSphere(Vec4(3, 0, 0, 1)));   // radius = n·c + d
    EXPECT_FALSE(f.IntersectsSphere(Vec4(3.5f, 0, 0, 1)));
    f.planeCount = 0;
    EXPECT_TRUE(f.IntersectsSphere(Vec4(1e6f, 0, 0, 1)));
}

TEST(FrustumTest, ClipPolygon)
{
    const Frustum f = Perspective(false);
    Polygon3 behindCamera;
    for (const Vec3& p : {Vec3(-1, -1, -5), Vec3(1, -1, -5), Vec3(1, 1, -5)})
        behindCamera.points.Add(p);
    f.ClipPolygon(behindCamera);
    EXPECT_EQ(behindCamera.points.count, 0);

    Polygon3 across;
    for (const Vec3& p : {Vec3(-500, 0, 50), Vec3(500, 0, 50), Vec3(0, 1, 50)})
        across.points.Add(p);
    f.ClipPolygon(across);
    ASSERT_GE(across.points.count, 3);
    for (const Vec3& p : across.points)
        EXPECT_LE(p.x, 50.01f);
}

TEST(FrustumTest, IntersectsFrustum)
{
    const Frustum a = Perspective(false);
    Frustum b = a;
    EXPECT_TRUE(a.IntersectsFrustum(b));
    // Moved far off to the side: the boxes no longer overlap.
    for (Vec3& c : b.corners)
        c.x += 1000.0f;
    b.bounds.Translate(Vec3(1000, 0, 0));
    EXPECT_FALSE(a.IntersectsFrustum(b));

    // Boxes overlap, but the other lies wholly outside the left plane.
    Frustum c = a;
    for (Vec3& corner : c.corners)
        corner = Vec3(-90, 0, 10) + (corner - Vec3(0, 0, 50)) * 0.01f;
    c.bounds.Clear();
    for (const Vec3& corner : c.corners)
        c.bounds.AddPoint(corner);
    c.bounds.AddPoint(Vec3(0, 0, 50));  // stretch its box into a's
    EXPECT_FALSE(a.IntersectsFrustum(c));
}

TEST(FrustumTest, FitQuadXYEnclosesTheFootprint)
{
    Mat4 projection;
    projection.SetPerspective(60.0f, 1.5f, 1.0f, 50.0f);
    // Look along +x instead of +z: swap the y and z axes of the view.
    const Mat4 view(Vec4(1, 0, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 1));
    Frustum f;
    Frustum::FromViewProjection(f, view.Mul(projection));
    FrustumQuad quad;
    f.FitQuadXY(quad, 1e-3f);
    const Plane2* sides[4] = {&quad.side0, &quad.side1, &quad.side2, &quad.side3};
    for (const Plane2* side : sides)
        for (const Vec3& c : f.corners)
            EXPECT_LE(side->Distance(Vec2(c.x, c.y)), 1e-2f);
    EXPECT_LE((quad.point1 - quad.point0).LengthSq(), (quad.point3 - quad.point2).LengthSq());
    // Each corner lies on the two sides that make it.
    const struct {
        const Vec2* point;
        const Plane2 *a, *b;
    } meets[] = {{&quad.point0, &quad.side0, &quad.side1}, {&quad.point1, &quad.side0, &quad.side2},
                 {&quad.point2, &quad.side3, &quad.side2}, {&quad.point3, &quad.side3, &quad.side1}};
    for (const auto& m : meets) {
        EXPECT_NEAR(m.a->Distance(*m.point), 0.0f, 1e-2f);
        EXPECT_NEAR(m.b->Distance(*m.point), 0.0f, 1e-2f);
    }
    EXPECT_FALSE(quad.bounds2.IsEmpty());
}

namespace {

// The frustum of the box (-1, -1, -1) .. (1, 1, 1): six axis planes whose
// zero components are -0.0 where negate gives them, inside negative.
Frustum UnitCube()
{
    Frustum f;
    f.Init();
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    for (int32_t i = 0; i < 6; ++i)
        f.planes[i] = i % 2 == 0 ? Plane3(axes[i / 2], -1) : -Plane3(axes[i / 2], 1);
    f.bounds = Box3(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    return f;
}

Box3 Around(const Vec3& centre, float half)
{
    return Box3(centre - Vec3(half, half, half), centre + Vec3(half, half, half));
}

}  // namespace

TEST(FrustumTest, IntersectsBoxCountsTouchingAndRejectsEmptyBoxes)
{
    const Frustum cube = UnitCube();
    ASSERT_TRUE(std::signbit(cube.planes[1].n.y));   // -0.0 components, read as negative
    struct Case {
        const char* what;
        Box3 box;
        bool intersects;
    };
    const Case cases[] = {
        {"inside", Around(Vec3(0, 0, 0), 0.5f), true},
        {"around the whole frustum", Around(Vec3(0, 0, 0), 5.0f), true},
        {"touching the +x face", Box3(Vec3(1, -0.5f, -0.5f), Vec3(2, 0.5f, 0.5f)), true},
        {"touching the -z face", Box3(Vec3(-0.5f, -0.5f, -2), Vec3(0.5f, 0.5f, -1)), true},
        {"touching an edge only", Box3(Vec3(1, 1, -0.5f), Vec3(2, 2, 0.5f)), true},
        {"just beyond +y", Box3(Vec3(-0.5f, 1.001f, -0.5f), Vec3(0.5f, 2, 0.5f)), false},
        {"just beyond -x", Box3(Vec3(-2, -0.5f, -0.5f), Vec3(-1.001f, 0.5f, 0.5f)), false},
        {"an empty box at the centre", Box3(), false},
        {"an empty box spanning the frustum", Box3(Vec3(5, -5, -5), Vec3(-5, 5, 5)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cube.IntersectsBox(c.box), c.intersects) << c.what;

    Frustum empty = cube;
    empty.bounds.Clear();
    EXPECT_FALSE(empty.IntersectsBox(Around(Vec3(0, 0, 0), 0.5f)));
    Frustum planeless = cube;
    planeless.planeCount = 0;
    EXPECT_TRUE(planeless.IntersectsBox(Box3(Vec3(1, 1, 1), Vec3(3, 3, 3))));   // the bounds alone decide
}

TEST(FrustumTest, IntersectsBoxRejectsABoxBehindEachPlaneInsideTheBounds)
{
    const Frustum f = Perspective(false);
    for (int32_t i = 0; i < 6; ++i) {
        // The middle of the face the plane carries, then a small box on either side of it.
        Vec3 face(0, 0, 0);
        int32_t onFace = 0;
        for (const Vec3& corner : f.corners)
            if (std::fabs(f.planes[i].Distance(corner)) < 1e-2f) {
                face += corner;
                ++onFace;
            }
        ASSERT_EQ(onFace, 4) << "plane " << i;
        face = face * 0.25f;
        const Vec3 n = f.planes[i].n;
        EXPECT_FALSE(f.IntersectsBox(Around(face + n * 2.0f, 1.0f))) << "behind plane " << i;
        EXPECT_TRUE(f.IntersectsBox(Around(face - n * 2.0f, 1.0f))) << "inside plane " << i;
        if (i >= 1 && i <= 4) {   // the side planes' faces lie inside the bounds: the plane itself decides
            EXPECT_TRUE(f.bounds.ContainsBox(Around(face + n * 2.0f, 1.0f))) << "plane " << i;
        }
    }
}
