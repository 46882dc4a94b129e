/*
 * Checks what a BSP tree and its records hold when new, what Reset clears and what it keeps, how a
 * cancel request from another thread leads to a reset, and that a destroyed tree gives back its
 * memory. One helper fills a tree by hand instead of running a build, so that the later tests
 * start with lists that have something to lose. Those tests then reset, cancel or destroy the tree
 * and compare counts or live bytes. Cancelling takes two steps: a request sets a flag, and the
 * nodes and leafs are gone after the next ResetIfCancelled.
 */
#include <gtest/gtest.h>

#include "core/threads/Thread.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"

namespace {

using Geom::Plane3;
using Geom::Vec3;

// A tree with something in every record list, as a finished full build
// leaves it.
void PopulateEveryList(BspTree& tree)
{
    tree.nodes.Add(BspNode());
    tree.nodes[0].plane = Plane3(Vec3(0.0f, 0.0f, 1.0f), -2.0f);
    tree.leafs.Resize(2);
    for (BspLeaf& leaf : tree.leafs) {
        leaf.portals.Add(0);
        leaf.portalSides.Resize(40);
        leaf.polys.Add(7);
        leaf.volumeVerts.Add(Vec3(1.0f, 2.0f, 3.0f));
        leaf.volumePlanes.Add(Plane3(Vec3(1.0f, 0.0f, 0.0f), 1.0f));
        leaf.samplePoints.Add(Vec3(0.0f, 0.0f, 0.0f));
        leaf.visportals.Add(0);
        leaf.pvs.Resize(2);
        leaf.polySet.Add(3);
    }
    tree.portals.Resize(1);
    tree.portals[0].winding = BspTest::Poly({{0, 0, 2}, {0, 4, 2}, {4, 4, 2}, {4, 0, 2}});
    tree.visportals.Resize(2);
    tree.visportals[0].vis.Resize(2);
    tree.visportals[1].flow.Resize(2);
    tree.zonePortals.Resize(1);
    tree.zones.Resize(1);
    tree.zones[0].leafs.Resize(2);
    tree.zones[0].zonePortals.Add(0);
    tree.visOrder.Add(1);
    tree.visOrder.Add(0);
    tree.bounds.AddPoint(Vec3(1.0f, 1.0f, 1.0f));
    Vec3 p(0.5f, 0.5f, 0.5f);
    tree.welder.Weld(p);
    tree.splitCount = 3;
    tree.polyCount = 9;
    tree.planes.Add(tree.nodes[0].plane);
    // The plane and its negation count as two entries, which the reset test relies on when it
    // expects 2.
    tree.planes.Add(-tree.nodes[0].plane);
    // The callback holds a reference to the tree that stores it, so it is valid only while that
    // tree stays alive and in place.
    tree.progress = BspProgress::FromLambda([&tree](const String&, float, float) { ++tree.splitCount; });
}

TEST(BspTreeLife, NewTreeHoldsTheDefaults)
{
    BspTree tree;
    EXPECT_EQ(tree.params.flags, 0);
    EXPECT_EQ(tree.params.candidatePlanes, 128);
    EXPECT_EQ(tree.params.largeNodeThreshold, 512);
    EXPECT_EQ(tree.params.splitWeight, 32.0f);
    EXPECT_EQ(tree.params.onPlaneWeight, 8.0f);
    EXPECT_EQ(tree.params.balanceWeight, 1.0f);
    EXPECT_TRUE(tree.bounds.IsEmpty());
    EXPECT_EQ(tree.bounds, Geom::Box3());
    EXPECT_EQ(tree.welder.CellSize(), 1.0f);
    EXPECT_EQ(tree.welder.Tolerance(), 1.0f / 2304.0f);
    EXPECT_EQ(tree.welder.Count(), 0);
    EXPECT_TRUE(tree.progress.IsEmpty());
    // A sum of 0 stands for four empty lists, since a count does not go below 0.
    EXPECT_EQ(tree.nodes.count + tree.leafs.count + tree.portals.count + tree.visportals.count, 0);
    EXPECT_EQ(tree.zonePortals.count + tree.zones.count + tree.visOrder.count + tree.planes.Count(), 0);
    EXPECT_EQ(tree.splitCount, 0);
    EXPECT_EQ(tree.polyCount, 0u);
    EXPECT_EQ(tree.cancel, 0);
    EXPECT_FALSE(tree.IsCancelled());

    BspBuildParams full;
    full.flags = BSP_FULL_BUILD;
    full.candidatePlanes = 7;
    BspTree other(full);
    EXPECT_EQ(other.params.flags, BSP_FULL_BUILD);
    EXPECT_EQ(other.params.candidatePlanes, 7);
    // Only two fields differ from a new BspBuildParams. SetParams replaces the whole set and
    // merges nothing, so the flags and the 7 candidate planes given to the constructor go back to
    // 0 and 128.
    BspBuildParams changed;
    changed.splitWeight = 2.0f;
    changed.balanceWeight = 3.0f;
    other.SetParams(changed);
    EXPECT_EQ(other.params.flags, 0);
    EXPECT_EQ(other.params.candidatePlanes, 128);
    EXPECT_EQ(other.params.splitWeight, 2.0f);
    EXPECT_EQ(other.params.balanceWeight, 3.0f);
}

TEST(BspTreeLife, NewRecordsHoldTheirDefaults)
{
    const BspNode node;
    EXPECT_EQ(node.plane, Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f));
    EXPECT_EQ(node.leaf, -1);
    EXPECT_EQ(node.front, -1);
    EXPECT_EQ(node.back, -1);
    EXPECT_EQ(node.parent, -1);
    EXPECT_TRUE(node.IsLeafOrEmpty());
    BspNode split;
    // The normal is enough to make the node a split, though the distance is 0 and the one non-zero
    // component is negative. Leaf index 0 is a valid leaf, unlike -1, and turns the node into a
    // leaf whatever its plane says.
    split.plane = Plane3(Vec3(0.0f, -1.0f, 0.0f), 0.0f);
    EXPECT_FALSE(split.IsLeafOrEmpty());
    split.leaf = 0;
    EXPECT_TRUE(split.IsLeafOrEmpty());

    const BspLeaf leaf;
    EXPECT_EQ(leaf.node, -1);
    EXPECT_EQ(leaf.zone, -1);
    EXPECT_EQ(leaf.bounds, Geom::Box3());
    EXPECT_EQ(leaf.portals.count + leaf.polys.count + leaf.visportals.count + leaf.pvs.BitCount(), 0);

    const BspPortal portal;
    EXPECT_EQ(portal.leafA, -1);
    EXPECT_EQ(portal.leafB, -1);
    EXPECT_EQ(portal.zonePortal, -1);
    EXPECT_EQ(portal.zoneFlags, 0u);
    EXPECT_EQ(portal.winding.points.count, 0);
    EXPECT_TRUE(portal.bounds.IsEmpty());
}

TEST(BspTreeLife, ResetKeepsZonesVisOrderAndPlanes)
{
    BspTree tree;
    PopulateEveryList(tree);
    tree.Reset();
    EXPECT_EQ(tree.nodes.count, 0);
    EXPECT_EQ(tree.leafs.count, 0);
    EXPECT_EQ(tree.portals.count, 0);
    EXPECT_EQ(tree.visportals.count, 0);
    EXPECT_EQ(tree.welder.Count(), 0);
    EXPECT_EQ(tree.bounds, Geom::Box3());
    EXPECT_EQ(tree.splitCount, 0);
    EXPECT_EQ(tree.polyCount, 0u);
    // Reset leaves these lists as they were, so after it they still describe the tree before.
    EXPECT_EQ(tree.zonePortals.count, 1);
    EXPECT_EQ(tree.zones.count, 1);
    EXPECT_EQ(tree.zones[0].zonePortals.count, 1);
    EXPECT_EQ(tree.visOrder.count, 2);
    EXPECT_EQ(tree.planes.Count(), 2);
    EXPECT_FALSE(tree.progress.IsEmpty());
    EXPECT_EQ(tree.welder.Tolerance(), 1.0f / 2304.0f);
}

TEST(BspTreeLife, CancelFromAnotherThread)
{
    // Core is up before the thread starts, and the inner block destroys the thread and the tree
    // before Shutdown.
    Core::Init(nullptr);
    {
        BspTree tree;
        PopulateEveryList(tree);
        tree.ResetIfCancelled();
        EXPECT_EQ(tree.nodes.count, 1) << "not cancelled: nothing reset";

        Thread thread;
        thread.SetBody(Thread::Body::FromLambda([&tree] { tree.RequestCancel(); }));
        ASSERT_TRUE(thread.Start());
        // Join comes before the flag is read, so the request has been made by then and the two
        // threads do not touch the tree at the same time.
        thread.Join();
        EXPECT_EQ(tree.cancel, 1);
        EXPECT_TRUE(tree.IsCancelled());
        tree.ResetIfCancelled();
        EXPECT_EQ(tree.nodes.count, 0);
        EXPECT_EQ(tree.leafs.count, 0);
        EXPECT_EQ(tree.zones.count, 1);
    }
    Core::Shutdown();
}

TEST(BspTreeLife, DestroyedTreeLeavesNothingBehind)
{
    const int64_t kept = BspTest::LiveBytesKeptBy([] {
        BspTree tree;
        PopulateEveryList(tree);
    });
    EXPECT_EQ(kept, 0);
    // Filling the tree again after Reset adds to the lists that Reset keeps: visOrder goes from 2
    // entries to 4, and zone 0 lists its zone portal twice. The memory of both rounds must still
    // be given back.
    const int64_t keptAfterReset = BspTest::LiveBytesKeptBy([] {
        BspTree tree;
        PopulateEveryList(tree);
        tree.Reset();
        PopulateEveryList(tree);
    });
    EXPECT_EQ(keptAfterReset, 0);
}

}  // namespace
