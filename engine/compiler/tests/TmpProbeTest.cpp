/*
 * Builds a BSP from a 32 by 32 room grid, runs the portal flow and then visibility, and prints how
 * many PVS bits are set for the leaf at one eye point and on average. The test body has no
 * expectations, so its figures are for reading.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "core/threads/JobSystem.h"
#include "core/system/Stopwatch.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/Frustum.h"
using TmpProbe = BspTest::LoggingTest;
using Geom::Vec3;
TEST_F(TmpProbe, Print)
{
    BspRoomGrid::Spec spec; spec.columns = 32; spec.rows = 32; spec.doorSeed = 7; spec.zoneWallEvery = 8;
    BspBuildParams params; params.flags = BSP_FULL_BUILD;
    BspTree tree(params);
    BspTest::BuildTree(tree, BspRoomGrid::Make(spec).polys);
    JobSystem::Global()->Start(0);
    tree.PortalFlow();
    tree.ComputeVisibility(true, false, false);
    Vec3 eye(4.0f, 4.0f, 2.0f);
    int start = tree.FindLeaf(eye, 0);
    printf("start %d pvs %d zone %d zps %d\n", start, CountBspSetBits(tree.leafs[start].pvs), tree.leafs[start].zone, tree.zones[tree.leafs[start].zone].zonePortals.count);
    // The average divides by the count of all leafs, so those with no bits set pull it down.
    int total = 0; for (auto& l : tree.leafs) total += CountBspSetBits(l.pvs);
    printf("avg pvs %f\n", double(total) / tree.leafs.count);
}
