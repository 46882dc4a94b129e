// Random scenes against brute force: a closed room holding walls and turned
// slabs that do not touch (room faces facing in, slab faces facing out), so
// that solid space is known exactly. Points and segments well away from every
// face are checked against the tree: the leaf of a point, the segment test,
// the leaf volumes, the cut of polygons along the tree, the leaf sets of the
// flow and of the exact visibility, which must hold every open sight line,
// and the visible-polygon query, which must list every polygon in sight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/compiler/tests/BspViewFrustum.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/PolygonSide.h"

namespace {

using Geom::Vec3;

constexpr float kRoomHalf = 24.0f;
constexpr float kMargin = 0.02f;   // points and segments nearer a face than this are left out

// A turned box: centre, unit axes and half sizes along them.
struct SceneBox {
    Vec3 centre;
    Vec3 axes[3];
    float half[3];

    // Signed distance-like measure: < 0 inside, > 0 outside (exact on the faces).
    float Outside(const Vec3& p, float grow = 0.0f) const
    {
        float most = -1e30f;
        for (int32_t k = 0; k < 3; ++k)
            most = std::max(most, std::fabs(Geom::Dot(p - centre, axes[k])) - (half[k] + grow));
        return most;
    }
    // True when the segment a-b meets the box grown by grow (< 0 shrinks).
    bool Meets(const Vec3& a, const Vec3& b, float grow) const
    {
        float t0 = 0.0f, t1 = 1.0f;
        for (int32_t k = 0; k < 3; ++k) {
            const float o = Geom::Dot(a - centre, axes[k]), d = Geom::Dot(b - a, axes[k]), h = half[k] + grow;
            if (std::fabs(d) < 1e-9f) {
                if (std::fabs(o) > h)
                    return false;
                continue;
            }
            float lo = (-h - o) / d, hi = (h - o) / d;
            if (lo > hi)
                std::swap(lo, hi);
            t0 = std::max(t0, lo);
            t1 = std::min(t1, hi);
        }
        return t0 < t1;
    }
};

struct Scene {
    std::vector<SceneBox> boxes;
    std::vector<Geom::Polygon3> polys;

    // 1 solid, 0 empty, -1 too near a face to tell.
    int32_t Solid(const Vec3& p) const
    {
        const float room = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) - kRoomHalf;
        if (std::fabs(room) < kMargin)
            return -1;
        if (room > 0.0f)
            return 1;
        for (const SceneBox& box : boxes) {
            const float d = box.Outside(p);
            if (std::fabs(d) < kMargin)
                return -1;
            if (d < 0.0f)
                return 1;
        }
        return 0;
    }
    // Between two empty points: 1 through solid, 0 open, -1 grazing a box.
    int32_t Blocked(const Vec3& a, const Vec3& b) const
    {
        int32_t blocked = 0;
        for (const SceneBox& box : boxes) {
            if (box.Meets(a, b, -kMargin))
                blocked = 1;
            else if (box.Meets(a, b, kMargin))
                return -1;
        }
        return blocked;
    }
};

Vec3 RandomUnit(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    Vec3 v(normal(random), normal(random), normal(random));
    v.Normalize();
    return v;
}

// The face of box across axis k on side s, facing out (or in).
Geom::Polygon3 BoxFace(const Vec3& centre, const Vec3 axes[3], const float half[3], int32_t k, float s, bool inward)
{
    const int32_t j = (k + 1) % 3, l = (k + 2) % 3;
    const Vec3 c = centre + axes[k] * (s * half[k]);
    const Vec3 u = axes[j] * half[j], v = axes[l] * half[l];
    Geom::Polygon3 face = BspTest::Poly({c - u - v, c - u + v, c + u + v, c + u - v});
    if ((Geom::Dot(face.plane.n, axes[k]) * s > 0.0f) == inward)
        face.Flip();
    return face;
}

// The extent of box along the unit direction l (half its projected length).
float Reach(const SceneBox& box, const Vec3& l)
{
    float r = 0.0f;
    for (int32_t k = 0; k < 3; ++k)
        r += box.half[k] * std::fabs(Geom::Dot(box.axes[k], l));
    return r;
}

// The boxes lie apart by at least gap along some axis of either or some
// cross product of their axes.
bool Apart(const SceneBox& a, const SceneBox& b, float gap)
{
    std::vector<Vec3> directions;
    for (int32_t i = 0; i < 3; ++i) {
        directions.push_back(a.axes[i]);
        directions.push_back(b.axes[i]);
        for (int32_t j = 0; j < 3; ++j)
            directions.push_back(Geom::Cross(a.axes[i], b.axes[j]));
    }
    for (Vec3 l : directions) {
        if (l.LengthSq() < 1e-6f)
            continue;
        l.Normalize();
        if (std::fabs(Geom::Dot(b.centre - a.centre, l)) > Reach(a, l) + Reach(b, l) + gap)
            return true;
    }
    return false;
}

// Slabs (one side thin, the others up to most of the room), so that they
// hide parts of the room from each other; first walls across the whole room
// but for a gap of 1 all round, one after another along x.
Scene MakeScene(uint32_t seed, int32_t boxCount, bool turned, int32_t walls)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> thin(0.5f, 1.5f), wide(2.0f, kRoomHalf * 0.6f), place(-kRoomHalf, kRoomHalf);
    std::uniform_int_distribution<int32_t> axis(0, 2);
    Scene scene;
    const Vec3 worldAxes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const float roomHalf[3] = {kRoomHalf, kRoomHalf, kRoomHalf};
    for (int32_t k = 0; k < 3; ++k)
        for (float s : {1.0f, -1.0f})
            scene.polys.push_back(BoxFace(Vec3(0, 0, 0), worldAxes, roomHalf, k, s, true));
    for (int32_t w = 0; w < walls; ++w) {
        SceneBox wall;
        wall.centre = Vec3(kRoomHalf * (2.0f * float(w + 1) / float(walls + 1) - 1.0f), 0.0f, 0.0f);
        for (int32_t k = 0; k < 3; ++k) {
            wall.axes[k] = worldAxes[k];
            wall.half[k] = k == 0 ? thin(random) : kRoomHalf - 1.0f;
        }
        scene.boxes.push_back(wall);
        for (int32_t k = 0; k < 3; ++k)
            for (float s : {1.0f, -1.0f})
                scene.polys.push_back(BoxFace(wall.centre, wall.axes, wall.half, k, s, false));
    }
    for (int32_t tries = 0; int32_t(scene.boxes.size()) < walls + boxCount && tries < 2000; ++tries) {
        SceneBox box;
        box.centre = Vec3(place(random), place(random), place(random));
        const int32_t thinAxis = axis(random);
        for (int32_t k = 0; k < 3; ++k)
            box.half[k] = k == thinAxis ? thin(random) : wide(random);
        if (turned) {
            box.axes[0] = RandomUnit(random);
            box.axes[1] = Geom::Cross(box.axes[0], RandomUnit(random));
            box.axes[1].Normalize();
            box.axes[2] = Geom::Cross(box.axes[0], box.axes[1]);
        } else {
            for (int32_t k = 0; k < 3; ++k)
                box.axes[k] = worldAxes[k];
        }
        bool apart = true;
        for (int32_t k = 0; k < 3; ++k)
            apart = apart && std::fabs(box.centre[k]) + Reach(box, worldAxes[k]) < kRoomHalf - 0.5f;
        for (const SceneBox& placed : scene.boxes)
            apart = apart && Apart(box, placed, 0.5f);
        if (!apart)
            continue;
        scene.boxes.push_back(box);
        for (int32_t k = 0; k < 3; ++k)
            for (float s : {1.0f, -1.0f})
                scene.polys.push_back(BoxFace(box.centre, box.axes, box.half, k, s, false));
    }
    return scene;
}

struct SceneCase {
    uint32_t seed;
    int32_t boxes;
    bool turned;
    int32_t walls;
};

const SceneCase kSceneCases[] = {
    {1, 4, false, 0}, {2, 8, false, 0}, {3, 3, true, 0}, {4, 6, true, 0}, {5, 10, true, 0},
    {6, 2, false, 2}, {7, 3, true, 1}, {8, 2, true, 3},
};

constexpr int32_t kMostVisibilityBoxes = 6;

Vec3 RandomPoint(std::mt19937& random, float reach)
{
    std::uniform_real_distribution<float> place(-reach, reach);
    return Vec3(place(random), place(random), place(random));
}

class BspRandomScene : public BspTest::LoggingTest {
protected:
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
        for (int32_t flags : {0, int32_t(BSP_FULL_BUILD)}) {
            SCOPED_TRACE(testing::Message() << "seed " << c.seed << " flags " << flags);
            BspBuildParams params;
            params.flags = flags;
            BspTree tree(params);
            BspTest::BuildTree(tree, scene.polys);
            std::mt19937 random(c.seed * 7 + 1);
            int32_t checked = 0;
            for (int32_t k = 0; k < 2000; ++k) {
                const Vec3 p = RandomPoint(random, kRoomHalf * 1.25f);
                const int32_t solid = scene.Solid(p);
                if (solid < 0)
                    continue;
                ++checked;
                const int32_t leaf = tree.FindLeaf(p, 0);
                ASSERT_EQ(leaf < 0, solid == 1) << p.x << " " << p.y << " " << p.z;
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
            if (scene.Solid(a) != 0 || scene.Solid(b) != 0)
                continue;
            const int32_t expected = scene.Blocked(a, b);
            if (expected < 0)
                continue;
            (expected ? blocked : open) += 1;
            ASSERT_EQ(tree.SegmentBlocked(a, b, 0, nullptr), expected == 1)
                << a.x << " " << a.y << " " << a.z << " to " << b.x << " " << b.y << " " << b.z;
        }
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
            if (!pieces[0].Build(corners, PLANE_EPSILON) || pieces[0].Area() < 1.0f)
                continue;
            const float area = pieces[0].Area();
            split += tree.ClipEdPolys(pieces, nullptr) ? 1 : 0;
            float sum = 0.0f;
            for (const EdPoly& piece : pieces) {
                sum += piece.Area();
                for (int32_t n = 0; n >= 0 && !tree.nodes[n].IsLeafOrEmpty();) {
                    const int32_t side = piece.ClassifyPlane(tree.nodes[n].plane, kBspPlaneEpsilon);
                    ASSERT_NE(side, kPolySideSpanning) << "node " << n;
                    n = side == kPolySideBack ? tree.nodes[n].back : tree.nodes[n].front;
                }
            }
            EXPECT_NEAR(sum, area, area * 1e-3f);
        }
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
            EXPECT_EQ(tree.zones.count, 1) << "the empty space of the room is connected";
            for (const BspVisPortal& visportal : tree.visportals)
                for (int32_t l = visportal.vis.FindNext(0); l >= 0; l = visportal.vis.FindNext(l + 1))
                    ASSERT_TRUE(visportal.flow.Test(l)) << "vis within flow";
            std::mt19937 random(c.seed * 13 + 5);
            int32_t open = 0;
            for (int32_t k = 0; k < 1500; ++k) {
                const Vec3 a = RandomPoint(random, kRoomHalf), b = RandomPoint(random, kRoomHalf);
                if (scene.Solid(a) != 0 || scene.Solid(b) != 0 || scene.Blocked(a, b) != 0)
                    continue;
                const int32_t la = tree.FindLeaf(a, 0), lb = tree.FindLeaf(b, 0);
                ASSERT_GE(la, 0);
                ASSERT_GE(lb, 0);
                ++open;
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
        const float w = weight(random) + 0.01f;
        sum += p * w;
        total += w;
    }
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
                    for (int32_t k = 0; k < 8; ++k) {
                        const Vec3 q = PointBeforePolygon(scene.polys[i], random);
                        bool inView = scene.Solid(q) == 0 && scene.Blocked(eye, q) == 0;
                        for (int32_t f = 0; f < frustum.planeCount && inView; ++f)
                            inView = Geom::PlaneDistance(q, frustum.planes[f]) < -0.01f;
                        if (!inView)
                            continue;
                        ++seen;
                        EXPECT_TRUE(listed[i]) << "polygon " << i << " in sight" << (refine ? ", refined" : "");
                        break;
                    }
                }
            }
        }
        EXPECT_GT(seen, 20) << "views that see polygons";
    }
}

}  // namespace
