// The collision cache: ownership bits, excluded triangles, position welding,
// planes, and the rebuild at the end of a load.
#include <gtest/gtest.h>

#include "engine/editor/PolyFlags.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/model/tests/ModelTestSupport.h"

class ModelCollisionCacheTest : public ModelTestBase {};

namespace {

const Geom::Vec3 kA(0, 0, 0), kB(1, 0, 0), kC(0, 1, 0), kD(1, -1, 0);

}  // namespace

TEST_F(ModelCollisionCacheTest, SharedEdgeAndCornersAreOwnedOnce)
{
    // (a, b, c) then (b, a, d): the second owns only d and its two new edges.
    ModelFile model;
    ModelBox::AddTriangles(model, "stone", 0, {kA, kB, kC, kB, kA, kD});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    ASSERT_EQ(model.collisionTriangles.count, 2);
    EXPECT_EQ(model.collisionTriangles[0].ownership, 63u);
    EXPECT_EQ(model.collisionTriangles[1].ownership, 52u);
    ASSERT_EQ(model.collisionPositions.count, 4);
    const int32_t expected[2][3] = {{0, 1, 2}, {1, 0, 3}};
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(model.collisionTriangles[t].corners[k], expected[t][k]);
    EXPECT_EQ(model.collisionPositions[3], kD);
}

TEST_F(ModelCollisionCacheTest, PlaneFacesAgainstTheWindingWithItsDistance)
{
    ModelFile model;
    const Geom::Vec3 up(0, 0, 2);
    ModelBox::AddTriangles(model, "stone", 0, {kA + up, kB + up, kC + up, kA, kA, kA});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    const Geom::Plane3& plane = model.collisionTriangles[0].plane;
    EXPECT_EQ(plane.n, Geom::Vec3(0, 0, -1));
    EXPECT_EQ(plane.d, 2.0f);
    // A degenerate triangle keeps its zero normal rather than NaN.
    EXPECT_EQ(model.collisionTriangles[1].plane.n, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(model.collisionTriangles[1].ownership, 1u | 8u);
}

TEST_F(ModelCollisionCacheTest, ExcludedTrianglesByFlag)
{
    struct Case {
        uint64_t flags;
        bool inCollisionTree;
        bool cached;
    };
    const Case cases[] = {
        {0, true, true},
        {PF_PORTAL, true, false},
        {PF_HINT, true, false},
        {PF_NO_COLLIDE, false, false},
        {PF_INVISIBLE, true, true},
    };
    for (const Case& c : cases) {
        ModelFile model;
        ModelBox::AddTriangles(model, "solid", 0, {kA, kB, kC});
        ModelBox::AddTriangles(model, "tested", c.flags, {kA, kC, kD});
        model.BuildTrees(0);
        model.RebuildCollisionCache();
        EXPECT_EQ(model.collisionTree.elementIds.count, c.inCollisionTree ? 2 : 1) << c.flags;
        const ModelCollisionTriangle& tested = model.collisionTriangles[1];
        EXPECT_EQ(tested.flags, c.flags);
        if (c.cached) {
            EXPECT_EQ(tested.corners[2], 3) << c.flags;
        } else {
            for (int32_t corner : tested.corners)
                EXPECT_EQ(corner, -1) << c.flags;
            EXPECT_EQ(tested.plane.n, Geom::Vec3(0, 0, 0));
            EXPECT_EQ(tested.plane.d, 0.0f);
            EXPECT_EQ(tested.ownership, 0u);
            EXPECT_EQ(model.collisionPositions.count, 3);
        }
    }
}

TEST_F(ModelCollisionCacheTest, NegativeZeroIsThePositionOfZero)
{
    ModelFile model;
    ModelBox::AddTriangles(model, "stone", 0, {kA, kB, kC, Geom::Vec3(-0.0f, 0, 0), kC, kD});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    EXPECT_EQ(model.collisionPositions.count, 4);
    EXPECT_EQ(model.collisionTriangles[1].corners[0], 0);
    EXPECT_EQ(model.collisionTriangles[1].ownership, 4u | 16u | 32u);
}

TEST_F(ModelCollisionCacheTest, LoadRebuildsTheCache)
{
    struct Case {
        uint64_t flags;
        int32_t cached;
    };
    for (const Case& c : {Case{0, 12}, Case{PF_NO_COLLIDE, 0}}) {
        ModelFile model;
        ModelBox::Fill(model, 1.0f, c.flags);
        model.BuildTrees(0);
        ModelFile loaded;
        ASSERT_TRUE(ModelTest::LoadModel(loaded, ModelTest::SaveModel(model), true));
        EXPECT_EQ(loaded.collisionTriangles.count, c.cached) << c.flags;
        EXPECT_EQ(loaded.collisionPositions.count, c.cached ? 8 : 0) << c.flags;
    }
    EXPECT_EQ(sizeof(ModelCollisionTriangle), 40u);
}
