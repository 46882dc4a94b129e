// A new tree's state, its element tests before anyone binds them, and the
// costs the build reads from the tree.
#include <gtest/gtest.h>

#include "engine/spatial/tests/KdTreeReference.h"

namespace {

using Tree = KdTree3<int32_t>;

TEST(KdTreeRecordTest, ANewTreeIsEmptyWithItsDefaults)
{
    const Tree tree(0.25f);
    EXPECT_TRUE(tree.nodes.IsEmpty());
    EXPECT_TRUE(tree.leafs.IsEmpty());
    EXPECT_TRUE(tree.elementIds.IsEmpty());
    EXPECT_TRUE(tree.leafElements.IsEmpty());
    EXPECT_TRUE(tree.elementBoxes.IsEmpty());
    EXPECT_EQ(tree.bounds.minv.x, 0.0f);
    // The maximum lies below the minimum, so the bounds start inverted, which marks a box that
    // holds nothing yet.
    EXPECT_EQ(tree.bounds.maxv.z, -1.0f);
    EXPECT_EQ(tree.traversalCost, 1.5f);
    EXPECT_EQ(tree.elementCost, 1.0f);
    EXPECT_EQ(tree.emptyBonus, 0.0f);
    EXPECT_EQ(tree.margin, 0.25f);
    EXPECT_EQ(tree.statistics.maxDepth, 0);
    EXPECT_EQ(tree.statistics.memoryBytes, 0);
    EXPECT_EQ(tree.statistics.leafDepthSum, 0);
    // This has to be an ASSERT because the next lines index element 0. A new tree already owns one
    // query context, whose stamp is 0 and whose stamp list is still empty.
    ASSERT_EQ(tree.queryContexts.count, 1);
    EXPECT_EQ(tree.queryContexts[0].stamp, 0u);
    EXPECT_TRUE(tree.queryContexts[0].stamps.IsEmpty());
}

TEST(KdTreeRecordTest, UnboundElementTestsAnswerZeroAndFalse)
{
    const Tree tree(kKdTreeMargin);
    const int32_t id = 7;
    const Geom::Box3 box(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    Geom::OrientedBox3 oriented;
    oriented.center = Geom::Vec3(0.0f, 0.0f, 0.0f);
    oriented.size = Geom::Vec3(1.0f, 1.0f, 1.0f);
    oriented.axes = Geom::Mat3::Identity;
    const Geom::Ray3 path(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 0.0f, 0.0f));
    // The contact gets values no test would compute from these inputs, so the last check can tell
    // that an unbound sweep left the output alone and did not write zeros into it.
    Geom::Vec3 contact(5.0f, 5.0f, 5.0f);

    EXPECT_EQ(tree.rayTest.Invoke(1u, 2u, &id, nullptr, 1e37f), 0.0f);
    EXPECT_EQ(tree.spareRayTest.Invoke(1u, 2u, &id, nullptr, 1e37f), 0.0f);
    EXPECT_EQ(tree.sweepTest.Invoke(1u, 2u, &id, box, path, 1e37f, &contact), 0.0f);
    EXPECT_EQ(tree.orientedSweepTest.Invoke(1u, 2u, &id, oriented, path, 1e37f, &contact), 0.0f);
    EXPECT_FALSE(tree.overlapTest.Invoke(1u, 2u, &id, box, path.c));
    EXPECT_FALSE(tree.orientedOverlapTest.Invoke(1u, 2u, &id, oriented, path.c));
    EXPECT_EQ(contact.x, 5.0f);
}

TEST(KdTreeRecordTest, TheDefaultSplitCutsACopyOfTheBoxAtThePosition)
{
    Tree tree(kKdTreeMargin);
    const Geom::Box3 box(Geom::Vec3(0.0f, 1.0f, 2.0f), Geom::Vec3(4.0f, 5.0f, 6.0f));
    Geom::Box3 halves[2];
    // The box spans y from 1 to 5, so a cut at 3 on axis 1 gives halves 1..3 and 3..5. The x and z
    // extents must come through unchanged, which the last two checks sample.
    ASSERT_TRUE(tree.elementSplit.Invoke(3.0f, 1, box, 0, halves));
    EXPECT_EQ(halves[0].minv.y, 1.0f);
    EXPECT_EQ(halves[0].maxv.y, 3.0f);
    EXPECT_EQ(halves[1].minv.y, 3.0f);
    EXPECT_EQ(halves[1].maxv.y, 5.0f);
    EXPECT_EQ(halves[0].maxv.x, 4.0f);
    EXPECT_EQ(halves[1].minv.z, 2.0f);

    // A copy keeps a working default split after the original is gone.
    Tree* original = new Tree(kKdTreeMargin);
    // The copy is used only after the original is deleted, so a default split that still pointed
    // into the original would be reading freed memory here.
    const Tree copy = *original;
    delete original;
    Geom::Box3 copyHalves[2];
    ASSERT_TRUE(copy.elementSplit.Invoke(3.0f, 1, box, 0, copyHalves));
    EXPECT_EQ(copyHalves[0].maxv.y, 3.0f);
}

TEST(KdTreeRecordTest, TheBuildWeighsSplitsWithTheTreesCosts)
{
    const std::vector<Geom::Box3> boxes = KdRandomBoxes(KdBoxShape::kUniform, 200, 3);
    Tree cheap(kKdTreeMargin);
    Tree dearTraversal(kKdTreeMargin);
    for (size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_TRUE(cheap.AddElement(boxes[i], int32_t(i)));
        ASSERT_TRUE(dearTraversal.AddElement(boxes[i], int32_t(i)));
    }
    // Keeping all 200 elements in one leaf costs about 200 * 1.0, while any split now starts at
    // 1000000, so the root must stay a leaf.
    dearTraversal.traversalCost = 1e6f;      // no split can pay for itself
    ASSERT_TRUE(cheap.Build(2, true));
    ASSERT_TRUE(dearTraversal.Build(2, true));
    EXPECT_GT(cheap.nodes.count, 10);
    ASSERT_EQ(dearTraversal.nodes.count, 1);
    // A child of -2 or less names a leaf as -leaf - 2, so -2 is leaf 0. Even a tree that is a
    // single leaf keeps one node to hold that reference.
    EXPECT_EQ(dearTraversal.nodes[0].below, -2);
    EXPECT_EQ(dearTraversal.leafs[0].count, 200);
}

}  // namespace
