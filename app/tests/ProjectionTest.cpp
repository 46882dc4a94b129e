/*
 * Checks the mapping between world points and viewport pixels in both directions, the share of the
 * screen a set of points covers, and the planes taken from a view-projection matrix. An
 * orthographic matrix gives results that can be worked out by hand, and a perspective one brings
 * in the divide by w and the refusals around the camera plane. The static functions take their
 * viewport or scale as an argument, whereas the device's own methods use the one set in SetUp. The
 * frustum test needs no device.
 */
#include <cmath>
#include <random>

#include "app/tests/GlTestSupport.h"
#include "geom/Frustum.h"

using Geom::Frustum;
using Geom::Mat4;
using Geom::Vec3;
using Geom::Vec4;

namespace {

// Twice as wide as high, matching the ratio of 2 in the perspective matrix.
constexpr int32_t kProjectionViewWidth = 64;
constexpr int32_t kProjectionViewHeight = 32;

Mat4 PerspectiveProjection()
{
    Mat4 projection;
    // The 90 degrees span the width: a point lands at x / z and 2 * y / z, each visible from -1 to
    // 1. The near plane is at 1 and the far plane at 100.
    projection.SetPerspective(90.0f, 2.0f, 1.0f, 100.0f);
    return projection;
}

Mat4 OrthographicProjection()
{
    Mat4 projection;
    // A box from -1 to 1 on each axis, so x and y pass through unchanged and the expected pixels
    // follow from the viewport alone.
    projection.SetOrtho(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f);
    return projection;
}

}  // namespace

// The device's viewport matters to ProjectPoint, UnprojectPoint and ProjectedAreaFraction.
class ProjectionTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp does not stop this function, and device_ may not be used after
        // it.
        if (!IsSkipped())
            device_->SetViewport(Rect(0, 0, kProjectionViewWidth, kProjectionViewHeight));
    }
};

TEST_F(ProjectionTest, PointOnTheCameraPlaneIsRefusedAndKept)
{
    const Mat4 projection = PerspectiveProjection();
    Vec3 point(3.0f, 4.0f, 0.0f);  // perspective w is z: 0 on the camera plane
    // Both forms must fail before they write to the point, since the same one is passed twice and
    // then compared with its first values.
    EXPECT_FALSE(device_->ProjectPoint(point, projection));
    EXPECT_FALSE(RenderDevice::ProjectToViewport(point, projection, Rect(0, 0, 10, 10)));
    EXPECT_EQ(point.x, 3.0f);
    EXPECT_EQ(point.y, 4.0f);
    EXPECT_EQ(point.z, 0.0f);
}

TEST_F(ProjectionTest, ViewportMappingFlipsRowsAndMapsDepthToUnitRange)
{
    const Mat4 ortho = OrthographicProjection();
    struct Case {
        Vec3 point;
        Rect viewport;
        Vec3 expected;
    };
    // With the viewport (10, 20, 100, 50) the centre gives x = 10 + 0.5 * 100 = 60 and y = 20 +
    // 0.5 * 50 = 45. In the last case y is (1 - 0.5) / 2 * 100 = 25, as rows count downwards.
    // Depth 0 becomes (0 + 1) / 2 = 0.5.
    const Case cases[] = {
        {{0, 0, 0}, Rect(10, 20, 100, 50), {60, 45, 0.5f}},        // centre lands at the viewport centre
        {{-1, 1, 0}, Rect(10, 20, 100, 50), {10, 20, 0.5f}},       // top left of the view: first row
        {{1, -1, 0}, Rect(0, 0, 100, 50), {100, 50, 0.5f}},        // bottom right
        {{0.5f, 0.5f, 0}, Rect(0, 0, 100, 100), {75, 25, 0.5f}},   // up in the world is up on screen
    };
    for (const Case& c : cases) {
        Vec3 point = c.point;
        ASSERT_TRUE(RenderDevice::ProjectToViewport(point, ortho, c.viewport));
        EXPECT_NEAR(point.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(point.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(point.z, c.expected.z, 1e-4f);
    }
    Vec3 centre(0, 0, 0);
    ASSERT_TRUE(device_->ProjectPoint(centre, ortho));
    EXPECT_NEAR(centre.x, kProjectionViewWidth / 2.0f, 1e-4f);
    EXPECT_NEAR(centre.y, kProjectionViewHeight / 2.0f, 1e-4f);
}

TEST_F(ProjectionTest, ScaleOffsetProjectionUsesTheGivenScaleWithoutFlipping)
{
    Mat4 scaleW = Mat4::Identity;
    scaleW.rows[3].w = 2.0f;  // c.w = 2: the divide is still made
    Vec3 point(1.0f, 1.0f, 1.0f);
    // The vector holds the x and y offsets, then the x and y scales. The divide turns (1, 1, 1)
    // into 0.5 on each axis, giving x = 105, y = 60 and depth 0.5 * 0.5 + 0.5 = 0.75.
    EXPECT_TRUE(RenderDevice::ProjectWithScaleOffset(point, scaleW, Vec4(100.0f, 50.0f, 10.0f, 20.0f)));
    EXPECT_FLOAT_EQ(point.x, 0.5f * 10.0f + 100.0f);
    EXPECT_FLOAT_EQ(point.y, 0.5f * 20.0f + 50.0f);
    EXPECT_FLOAT_EQ(point.z, 0.75f);
}

TEST_F(ProjectionTest, UnprojectUndoesProjectForRandomPoints)
{
    Mat4 view = Mat4::Identity;
    // Vectors are rows, so the translation sits in the last row and the view is the left factor of
    // the product. Moving by 10 turns depths of -5 to 40 into 5 to 50, well in front of the
    // camera.
    view.rows[3] = Vec4(0.5f, -0.25f, 10.0f, 1.0f);
    const Mat4 viewProjection = view.Mul(PerspectiveProjection());
    const Mat4 inverse = viewProjection.Inverted();
    // A fixed seed repeats the same points from run to run, so a failure can be reproduced. Some
    // fall outside the view, which is fine because projecting does not clip.
    std::mt19937 random(62);
    std::uniform_real_distribution<float> across(-4.0f, 4.0f), depth(-5.0f, 40.0f);
    for (int32_t i = 0; i < 200; ++i) {
        const Vec3 original(across(random), across(random), depth(random));
        Vec3 point = original;
        ASSERT_TRUE(device_->ProjectPoint(point, viewProjection));
        ASSERT_TRUE(device_->UnprojectPoint(point, inverse));
        // Float error grows with the size of the coordinates, so the tolerance does too; the floor
        // of 1 keeps it from vanishing near the origin.
        const float scale = std::max(1.0f, original.Length());
        EXPECT_NEAR(point.x, original.x, 1e-4f * scale);
        EXPECT_NEAR(point.y, original.y, 1e-4f * scale);
        EXPECT_NEAR(point.z, original.z, 1e-4f * scale);
    }
}

// The explicit viewport is used, whatever the device's is: a point
// projected into a 160 x 120 view at an offset comes back with the device
// set to another size, and the device's unproject agrees only at its own.
TEST_F(ProjectionTest, UnprojectFromViewportIgnoresTheDevicesViewport)
{
    Mat4 view = Mat4::Identity;
    view.rows[3] = Vec4(0.5f, -0.25f, 10.0f, 1.0f);
    const Mat4 viewProjection = view.Mul(PerspectiveProjection());
    const Mat4 inverse = viewProjection.Inverted();
    const Rect viewport(16, 8, 160, 120);
    const Vec3 original(1.5f, -2.0f, 6.0f);
    Vec3 screen = original;
    ASSERT_TRUE(RenderDevice::ProjectToViewport(screen, viewProjection, viewport));
    Vec3 point = screen;
    ASSERT_TRUE(RenderDevice::UnprojectFromViewport(point, inverse, viewport));
    EXPECT_NEAR(point.x, original.x, 1e-3f);
    EXPECT_NEAR(point.y, original.y, 1e-3f);
    EXPECT_NEAR(point.z, original.z, 1e-3f);
    Rect current;
    device_->GetViewport(current);
    // Shows that projecting into the explicit viewport left the device's own as SetUp made it.
    ASSERT_EQ(current.w, kProjectionViewWidth);
    Vec3 throughDevice = screen;
    ASSERT_TRUE(device_->UnprojectPoint(throughDevice, inverse));
    // The point projects to x = 16 + 0.5625 * 160 = 106, beyond the device's 64 pixels, so reading
    // it back through that viewport lands far from the original.
    EXPECT_GT(std::fabs(throughDevice.x - original.x) + std::fabs(throughDevice.y - original.y), 0.1f);
    // The camera plane (w 0) is refused and the point kept.
    Vec3 onPlane(0.0f, 0.0f, 0.0f);
    // A zero matrix yields w = 0 for any point, which leaves nothing to divide by.
    const Mat4 zero = Mat4(Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0));
    EXPECT_FALSE(RenderDevice::UnprojectFromViewport(onPlane, zero, viewport));
    EXPECT_EQ(onPlane.x, 0.0f);
}

TEST_F(ProjectionTest, ProjectedAreaFractionOfSpansAndPointsBehind)
{
    const Mat4 ortho = OrthographicProjection();
    const Mat4 perspective = PerspectiveProjection();
    struct Case {
        const char* what;
        Mat4 matrix;
        Vec3 points[2];
        float expected;
    };
    // The fraction is that of the rectangle around the projected points, cut to the viewport. A
    // point behind the camera or before the near plane has no usable position, so the whole screen
    // is assumed. The last box is 2 / 50 wide and 2 * 2 / 50 high in a view 2 by 2, which gives
    // 0.0008.
    const Case cases[] = {
        {"spans the viewport", ortho, {{-1, -1, 0}, {1, 1, 0}}, 1.0f},
        {"beyond the viewport is limited", ortho, {{-3, -3, 0}, {3, 3, 0}}, 1.0f},
        {"a quarter of the screen", ortho, {{-1, -1, 0}, {0, 0, 0}}, 0.25f},
        {"a thin line", ortho, {{-1, 0, 0}, {1, 0, 0}}, 0.0f},
        {"a point behind the camera", perspective, {{0, 0, -5}, {1, 1, 10}}, 1.0f},
        {"a point between camera and near plane", perspective, {{0, 0, 0.5f}, {1, 1, 10}}, 1.0f},
        {"a point on the camera plane", perspective, {{1, 1, 10}, {1, 1, 0}}, 1.0f},
        {"a small box far away", perspective, {{-1, -1, 50}, {1, 1, 50}}, (2.0f / 50.0f) * (2.0f / 50.0f) * 2.0f / 4.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(device_->ProjectedAreaFraction(c.points, c.matrix), c.expected, 1e-5f) << c.what;
}

// Plane normals point outwards, so an inside point has a negative distance to all six. A mirrored
// matrix reverses handedness and must not turn the normals round.
TEST(ProjectionFrustumTest, PlanesOfAPerspectiveAndItsMirrorPutTheInsideNegative)
{
    for (bool mirrored : {false, true}) {
        Mat4 viewProjection = PerspectiveProjection();
        if (mirrored)
            viewProjection.rows[0] = -viewProjection.rows[0];  // world x negated
        Frustum frustum;
        Frustum::FromViewProjection(frustum, viewProjection);
        ASSERT_EQ(frustum.planeCount, 6);
        const Vec3 inside(0.5f, -0.3f, 20.0f);
        const Vec3 beyondFar(0.0f, 0.0f, 150.0f);
        const Vec3 beforeNear(0.0f, 0.0f, 0.5f);
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_LT(frustum.planes[i].Distance(inside), 0.0f) << "plane " << i << " mirrored " << mirrored;
            // Unit normals make Distance a real length in world units.
            EXPECT_NEAR(frustum.planes[i].n.Length(), 1.0f, 1e-5f);
        }
        EXPECT_GT(frustum.planes[5].Distance(beyondFar), 0.0f) << "far";
        EXPECT_GT(frustum.planes[0].Distance(beforeNear), 0.0f) << "near";
        // Plane order: left and right face along x, top and bottom along y.
        const float side = mirrored ? -1.0f : 1.0f;
        EXPECT_GT(frustum.planes[1].Distance(Vec3(-side * 100.0f, 0, 20)), 0.0f) << "left";
        EXPECT_GT(frustum.planes[2].Distance(Vec3(side * 100.0f, 0, 20)), 0.0f) << "right";
        EXPECT_GT(frustum.planes[3].Distance(Vec3(0, 100.0f, 20)), 0.0f) << "top";
        EXPECT_GT(frustum.planes[4].Distance(Vec3(0, -100.0f, 20)), 0.0f) << "bottom";
    }
}
