// Random scenes against brute force: a closed room holding walls and turned
// slabs that do not touch (room faces facing in, slab faces facing out), so
// that solid space is known exactly. Points and segments well away from every
// face are checked against the tree: the leaf of a point, the segment test,
// the leaf volumes, the cut of polygons along the tree, the leaf sets of the
// flow and of the exact visibility, which must hold every open sight line,
// and the visible-polygon query, which must list every polygon in sight.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/tests/BspRandomRooms.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/compiler/tests/BspViewFrustum.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/PolygonSide.h"

namespace {

using BspRandomRooms::kRoomHalf;
using BspRandomRooms::MakeScene;
using BspRandomRooms::RandomUnit;
using BspRandomRooms::Scene;
using Geom::Vec3;

// Each test builds every scene of kSceneCases, or those small enough for visibility, into a
// BspTree and compares the tree's answers with Scene::Solid and Scene::Blocked, which work from
// the boxes alone. Sample points come from a generator seeded by the case, and samples that lie
// too near a face are skipped. Because skipping could leave a test with nothing to check, each one
// ends by requiring a minimum count of useful samples. The visibility tests need a BSP_FULL_BUILD
// tree and run PortalFlow before ComputeVisibility.
struct SceneCase {
    uint32_t seed;
    int32_t boxes;
    bool turned;
    int32_t walls;
};

// The box count is an upper bound, since MakeScene gives up placing slabs after 2000 tries. Walls
// come on top of it: with two walls they stand at x = -8 and x = 8, with one at x = 0.
const SceneCase kSceneCases[] = {
    {1, 4, false, 0}, {2, 8, false, 0}, {3, 3, true, 0}, {4, 6, true, 0}, {5, 10, true, 0},
    {6, 2, false, 2}, {7, 3, true, 1}, {8, 2, true, 3},
};

// Compared with the slab count only, walls left out, so seed 8 with 2 slabs and 3 walls still runs
// while seeds 2 and 5 (8 and 10 slabs) are skipped.
constexpr int32_t kMostVisibilityBoxes = 6;

// Uniform in the cube of half side reach about the origin, which is also the centre of the room.
Vec3 RandomPoint(std::mt19937& random, float reach)
{
    std::uniform_real_distribution<float> place(-reach, reach);
    return Vec3(place(random), place(random), place(random));
}

class BspRandomScene : public BspTest::LoggingTest {
protected:
    // The job system is shared by the whole process, so its state would outlast the fixture. This
    // runs after failed tests too.
    void TearDown() override
    {
        JobSystem::Global()->Start(1);
        BspTest::LoggingTest::TearDown();
    }
};

TEST_F(BspRandomScene, PointsFallInSolidSpaceExactlyInsideTheSolids)
{
    for (const SceneCase& c : kSceneCases) {
        const Scene scene = MakeScene(c.seed, c.boxes, c.turned, c.walls);
        // Both kinds of build must agree on what is solid; the cell checks further down need the
        // leaf volumes and run for the full build only.
        for (int32_t flags : {0, int32_t(BSP_FULL_BUILD)}) {
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << " flags " << flags);
            BspBuildParams params;
            params.flags = flags;
            BspTree tree(params);
            BspTest::BuildTree(tree, scene.polys);
            // Seeded inside the flags loop, so both builds are tested with the same points.
            std::mt19937 random(c.seed * 7 + 1);
            int32_t checked = 0;
            for (int32_t k = 0; k < 2000; ++k) {
                // Reaches to 30 where the room ends at 24, so about half of the points (1 - 0.8
                // cubed) fall in the solid space around the room.
                const Vec3 p = RandomPoint(random, kRoomHalf * 1.25f);
                const int32_t solid = scene.Solid(p);
                if (solid < 0)
                    continue;
                ++checked;
                const int32_t leaf = tree.FindLeaf(p, 0);
                // A negative leaf means solid. Comparing the two truths catches errors both ways:
                // solid taken for empty and empty taken for solid.
                ASSERT_EQ(leaf < 0, solid == 1) << p.x << " " << p.y << " " << p.z;
                // The test for a negative leaf also guards the indexing of leafs below.
                if (!(flags & BSP_FULL_BUILD) || leaf < 0)
                    continue;
                // The point lies in its leaf's cell.
                for (const Geom::Plane3& face : tree.leafs[leaf].volumePlanes)
                    ASSERT_LE(Geom::PlaneDistance(p, face), kBspPlaneEpsilon) << leaf;
                ASSERT_TRUE(tree.leafs[leaf].bounds.ContainsPoint(p, kBspPlaneEpsilon)) << leaf;
            }
            EXPECT_GT(checked, 1500);
        }
    }
}

TEST_F(BspRandomScene, SegmentsAreBlockedExactlyWhenTheyCrossASolid)
{
    for (const SceneCase& c : kSceneCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        const Scene scene = MakeScene(c.seed, c.boxes, c.turned, c.walls);
        BspTree tree;
        BspTest::BuildTree(tree, scene.polys);
        std::mt19937 random(c.seed * 11 + 3);
        int32_t open = 0, blocked = 0;
        for (int32_t k = 0; k < 1500; ++k) {
            const Vec3 a = RandomPoint(random, kRoomHalf), b = RandomPoint(random, kRoomHalf);
            // Scene::Blocked presumes empty end points. It looks at the boxes only, which is
            // enough because the room is convex: a segment between two points inside cannot leave
            // it.
            if (scene.Solid(a) != 0 || scene.Solid(b) != 0)
                continue;
            const int32_t expected = scene.Blocked(a, b);
            if (expected < 0)
                continue;
            (expected ? blocked : open) += 1;
            ASSERT_EQ(tree.SegmentBlocked(a, b, 0, nullptr), expected == 1)
                << a.x << " " << a.y << " " << a.z << " to " << b.x << " " << b.y << " " << b.z;
        }
        // Both outcomes must occur often enough, or a tree that gave one answer to everything
        // could pass.
        EXPECT_GT(open, 100);
        EXPECT_GT(blocked, 20);
    }
}

// The cut of random triangles along a tree (as the CSG cuts with it): the
// pieces cover each triangle's area, and none spans a plane on its way down.
TEST_F(BspRandomScene, ClipEdPolysCutsPiecesThatKeepTheAreaAndSpanNoPlane)
{
    for (const SceneCase& c : kSceneCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        const Scene scene = MakeScene(c.seed, c.boxes, c.turned, c.walls);
        BspTree tree;
        BspTest::BuildTree(tree, scene.polys);
        std::mt19937 random(c.seed * 19 + 7);
        int32_t split = 0;
        for (int32_t k = 0; k < 40; ++k) {
            const Vec3 corners[3] = {RandomPoint(random, kRoomHalf), RandomPoint(random, kRoomHalf),
                                     RandomPoint(random, kRoomHalf)};
            Array<EdPoly> pieces;
            pieces.Resize(1);
            // Small triangles are left out because the area is compared with a relative tolerance,
            // which rounding could exceed on slivers.
            if (!pieces[0].Build(corners, PLANE_EPSILON) || pieces[0].Area() < 1.0f)
                continue;
            // Taken before the cut, which replaces the contents of pieces.
            const float area = pieces[0].Area();
            split += tree.ClipEdPolys(pieces, nullptr) ? 1 : 0;
            float sum = 0.0f;
            for (const EdPoly& piece : pieces) {
                sum += piece.Area();
                // Follows the piece from the root down to a leaf or a missing child. A piece on
                // both sides of a plane would have no single child to go to; one lying in the
                // plane goes to the front.
                for (int32_t n = 0; n >= 0 && !tree.nodes[n].IsLeafOrEmpty();) {
                    const int32_t side = piece.ClassifyPlane(tree.nodes[n].plane, kBspPlaneEpsilon);
                    ASSERT_NE(side, kPolySideSpanning) << "node " << n;
                    n = side == kPolySideBack ? tree.nodes[n].back : tree.nodes[n].front;
                }
            }
            EXPECT_NEAR(sum, area, area * 1e-3f);
        }
        // Counted per scene, so more than 10 of at most 40 triangles must really have been cut.
        EXPECT_GT(split, 10);
    }
}

// Two points that see each other: each one's leaf set holds the other's leaf.
TEST_F(BspRandomScene, LeafSetsHoldEveryOpenSightLine)
{
    for (const SceneCase& c : kSceneCases) {
        if (c.boxes > kMostVisibilityBoxes)
            continue;   // the exact visibility of the larger scenes takes long emulated
        for (bool fullVis : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << (fullVis ? " exact" : " flow"));
            const Scene scene = MakeScene(c.seed, c.boxes, c.turned, c.walls);
            BspBuildParams params;
            params.flags = BSP_FULL_BUILD;
            BspTree tree(params);
            BspTest::BuildTree(tree, scene.polys);
            tree.PortalFlow();
            tree.ComputeVisibility(fullVis, false, false);
            // Walls stop 1 short of the room's faces and slabs keep 0.5 from everything, so no
            // part of the empty space is closed off.
            EXPECT_EQ(tree.zones.count, 1) << "the empty space of the room is connected";
            for (const BspVisPortal& visportal : tree.visportals)
                for (int32_t l = visportal.vis.FindNext(0); l >= 0; l = visportal.vis.FindNext(l + 1))
                    ASSERT_TRUE(visportal.flow.Test(l)) << "vis within flow";
            std::mt19937 random(c.seed * 13 + 5);
            int32_t open = 0;
            for (int32_t k = 0; k < 1500; ++k) {
                const Vec3 a = RandomPoint(random, kRoomHalf), b = RandomPoint(random, kRoomHalf);
                // A result of -1, a segment grazing a box, is dropped along with the blocked ones.
                if (scene.Solid(a) != 0 || scene.Solid(b) != 0 || scene.Blocked(a, b) != 0)
                    continue;
                const int32_t la = tree.FindLeaf(a, 0), lb = tree.FindLeaf(b, 0);
                ASSERT_GE(la, 0);
                ASSERT_GE(lb, 0);
                ++open;
                // Each leaf has its own set, so both directions are checked. The test is
                // one-sided: it finds leafs missing from a set, not leafs listed without need.
                EXPECT_TRUE(tree.leafs[la].pvs.Test(lb)) << la << " sees " << lb;
                EXPECT_TRUE(tree.leafs[lb].pvs.Test(la)) << lb << " sees " << la;
            }
            EXPECT_GT(open, 100);
        }
    }
}

// A point of polygon poly a little in front of it, drawn as a weighted mean
// of its corners.
Vec3 PointBeforePolygon(const Geom::Polygon3& poly, std::mt19937& random)
{
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    Vec3 sum(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (const Vec3& p : poly.points) {
        // The added 0.01 keeps total above zero and every weight positive, so the mean stays
        // inside the convex polygon.
        const float w = weight(random) + 0.01f;
        sum += p * w;
        total += w;
    }
    // The step of 0.05 along the normal, into the empty space, exceeds kMargin (0.02); otherwise
    // Scene::Solid would answer -1 for each of these points because of the polygon's own face.
    return sum / total + poly.plane.n * 0.05f;
}

// A polygon of which some point lies in the view and in sight of the eye is
// listed by the visible-polygon query, with and without refine.
TEST_F(BspRandomScene, VisiblePolygonQueryListsEveryPolygonInSight)
{
    for (const SceneCase& c : kSceneCases) {
        if (c.boxes > kMostVisibilityBoxes)
            continue;
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        const Scene scene = MakeScene(c.seed, c.boxes, c.turned, c.walls);
        BspBuildParams params;
        params.flags = BSP_FULL_BUILD;
        BspTree tree(params);
        BspTest::BuildTree(tree, scene.polys);
        std::vector<EdPoly> polys(scene.polys.size());
        std::vector<int32_t> indexMap(scene.polys.size());
        for (size_t i = 0; i < polys.size(); ++i) {
            const Geom::Polygon3& p = scene.polys[i];
            polys[i].Build({p.points.items, size_t(p.points.count)}, PLANE_EPSILON);
            // An identity map, so the query's results can be used directly as indices into
            // scene.polys.
            indexMap[i] = int32_t(i);
        }
        tree.AssignPolysToLeafs({polys.data(), polys.size()}, {indexMap.data(), indexMap.size()});
        tree.PortalFlow();
        tree.ComputeVisibility(true, false, false);
        std::mt19937 random(c.seed * 17 + 9);
        std::uniform_real_distribution<float> halfAngle(20.0f, 60.0f);
        int32_t seen = 0;
        for (int32_t view = 0; view < 24; ++view) {
            const Vec3 eye = RandomPoint(random, kRoomHalf);
            const Vec3 forward = RandomUnit(random);
            // The view's up direction is z, so forward directions within about 26 degrees of the
            // vertical are skipped, where the two come close to parallel.
            if (scene.Solid(eye) != 0 || std::fabs(forward.z) > 0.9f)
                continue;
            const Geom::Frustum frustum =
                BspTest::ViewFrustum(eye, forward, Vec3(0.0f, 0.0f, 1.0f), halfAngle(random), 0.05f, 200.0f);
            const int32_t start = tree.FindLeaf(eye, 0);
            ASSERT_GE(start, 0);
            for (bool refine : {false, true}) {
                Array<int32_t> result;
                tree.QueryVisiblePolys(result, refine, eye, frustum, start);
                std::vector<bool> listed(scene.polys.size(), false);
                for (int32_t p : result)
                    listed[size_t(p)] = true;
                for (size_t i = 0; i < scene.polys.size(); ++i) {
                    // Up to 8 random points are tried per polygon. If none is in sight the polygon
                    // is simply not checked; it is not taken to be hidden.
                    for (int32_t k = 0; k < 8; ++k) {
                        const Vec3 q = PointBeforePolygon(scene.polys[i], random);
                        // Solid comes first because Blocked holds only between empty points.
                        bool inView = scene.Solid(q) == 0 && scene.Blocked(eye, q) == 0;
                        // The frustum planes face outwards, so a point in view has a negative
                        // distance to each; the 0.01 keeps out points on the border, where
                        // rounding could decide.
                        for (int32_t f = 0; f < frustum.planeCount && inView; ++f)
                            inView = Geom::PlaneDistance(q, frustum.planes[f]) < -0.01f;
                        if (!inView)
                            continue;
                        ++seen;
                        EXPECT_TRUE(listed[i]) << "polygon " << i << " in sight" << (refine ? ", refined" : "");
                        // One point in sight settles the polygon, so seen counts it at most once
                        // per view and refine setting.
                        break;
                    }
                }
            }
        }
        EXPECT_GT(seen, 20) << "views that see polygons";
    }
}

}  // namespace
