#include "geom/Frustum.h"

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
