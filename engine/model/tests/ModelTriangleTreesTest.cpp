// The ray and collision trees by material flag and mask, their query
// contexts and element split, and the plane quadric.
#include <gtest/gtest.h>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/PlaneQuadric.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/model/tests/ModelTestSupport.h"

class ModelTriangleTreesTest : public ModelTestBase {};

// PF_NO_RAYCAST keeps a triangle out of the ray tree unless the mask names that flag, while
// PF_INVISIBLE keeps it out under either mask. PF_NO_COLLIDE affects only the collision tree, and
// PF_PORTAL neither.
TEST_F(ModelTriangleTreesTest, MaterialFlagsAndMaskChooseTheTrees)
{
    struct Case {
        uint64_t flags;
        uint64_t mask;
        bool inRayTree;
        bool inCollisionTree;
    };
    const Case cases[] = {
        {0, 0, true, true},
        {PF_NO_RAYCAST, 0, false, true},
        {PF_NO_RAYCAST, PF_NO_RAYCAST, true, true},
        {PF_INVISIBLE, 0, false, true},
        {PF_INVISIBLE, PF_NO_RAYCAST, false, true},
        {PF_INVISIBLE | PF_NO_RAYCAST, PF_NO_RAYCAST, false, true},
        {PF_NO_COLLIDE, 0, true, false},
        {PF_PORTAL, 0, true, true},
    };
    for (const Case& c : cases) {
        ModelFile model;
        // The plain triangle belongs to both trees in every case, so a count of 2 or 1 tells
        // whether the tested one joined it.
        ModelBox::AddTriangles(model, "plain", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        ModelBox::AddTriangles(model, "tested", c.flags, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
        model.BuildTrees(c.mask);
        EXPECT_EQ(model.rayTree.elementIds.count, c.inRayTree ? 2 : 1) << c.flags << " " << c.mask;
        EXPECT_EQ(model.collisionTree.elementIds.count, c.inCollisionTree ? 2 : 1) << c.flags << " " << c.mask;
        EXPECT_EQ(model.rayTree.elementIds[0], 0);
        EXPECT_EQ(model.rayTree.elementBoxes.count, model.rayTree.elementIds.count);   // boxes kept
    }
}

TEST_F(ModelTriangleTreesTest, EveryTreeWithNodesGetsAContextPerWorker)
{
    // Started before the trees are built, since the number of contexts is compared with the thread
    // count.
    JobSystem::Global()->Start(3);
    ModelFile model;
    ModelBox::Fill(model);
    model.BuildTrees(0);
    EXPECT_EQ(model.rayTree.queryContexts.count, JobSystem::Global()->GetThreadCount());
    EXPECT_EQ(model.collisionTree.queryContexts.count, JobSystem::Global()->GetThreadCount());
    // One stamp for each of the box's 12 triangles.
    EXPECT_EQ(model.rayTree.queryContexts[0].stamps.count, 12);
    // A rebuild drops what the trees held: here every triangle leaves the ray tree.
    model.materials[0].flags = PF_INVISIBLE;
    model.BuildTrees(0);
    EXPECT_TRUE(model.rayTree.elementIds.IsEmpty());
    EXPECT_EQ(model.collisionTree.elementIds.count, 12);
}

TEST_F(ModelTriangleTreesTest, SplitTriangleCutsTheTriangleNotItsBox)
{
    ModelFile model;
    ModelBox::AddTriangles(model, "plain", 0, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    model.BuildTrees(0);
    const Geom::Box3 box(Geom::Vec3(0, 0, 0), Geom::Vec3(2, 2, 0));
    Geom::Box3 halves[2];
    // Cuts at 1.5 along axis 0, which is x. The long edge runs along x + y = 2, so y is 0.5 at the
    // cut; cutting only the box would leave 2 there. The lower half keeps the corner (0,2,0) and
    // so its full height.
    ASSERT_TRUE(model.SplitTriangle(1.5f, 0, box, 0, halves));
    // Above x = 1.5 the triangle reaches only y <= 0.5.
    EXPECT_EQ(halves[1].minv.x, 1.5f);
    EXPECT_NEAR(halves[1].maxv.y, 0.5f, 1e-6f);
    EXPECT_EQ(halves[0].maxv.y, 2.0f);
}

TEST_F(ModelTriangleTreesTest, PlaneQuadricIsTheSquaredPlaneDistance)
{
    const Geom::Mat4 q = PlaneQuadric(Geom::Vec4(0, 0, 1, -2));
    // The plane is z = 2, so a point at z = 5 is 3 away, and 3 squared is 9.
    EXPECT_EQ(EvaluateQuadric(q, Geom::Vec3(0, 0, 5)), 9.0f);
    // Each entry is the product of two plane coefficients, here 1 times -2, and the mirrored entry
    // holds the same value.
    EXPECT_EQ(q.rows[2].w, -2.0f);
    EXPECT_EQ(q.rows[3].z, -2.0f);
    // Only the upper triangle is read.
    Geom::Mat4 upper = PlaneQuadric(Geom::Vec4(0.6f, 0.0f, 0.8f, -1.0f));
    // The 99s would spoil the result if the lower entries were read. The w stays, being on the
    // diagonal.
    upper.rows[3] = Geom::Vec4(99, 99, 99, upper.rows[3].w);
    // 0.6 * 3 + 0.8 * 4 - 1 = 4, squared 16; y has no part, as its coefficient is 0.
    EXPECT_NEAR(EvaluateQuadric(upper, Geom::Vec3(3, 7, 4)), 16.0f, 1e-4f);
}
