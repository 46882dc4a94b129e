#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/PolygonSide.h"

namespace {

using BspTest::AxisSquare;
using BspTest::BuildTree;
using BspTest::CubeFaces;
using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

EdPoly EdSquare(Vec3 c, int32_t axis, float s, int32_t tag, uint64_t flags = 0)
{
    const std::vector<Vec3> corners = BspTest::SquareCorners(c, axis, s);
    EdPoly poly;
    EXPECT_TRUE(poly.Build(corners, PLANE_EPSILON));
    poly.tag = tag;
    poly.flags = flags;
    return poly;
}

std::vector<int32_t> Tags(const Array<EdPoly>& polys)
{
    std::vector<int32_t> tags;
    for (const EdPoly& poly : polys)
        tags.push_back(poly.tag);
    return tags;
}

// Every vertex on the given side of the plane (or on it).
bool AllOnSide(const EdPoly& poly, const Plane3& plane, float side)
{
    for (const EdVertex& v : poly.verts)
        if (Geom::PlaneDistance(v.pos, plane) * side < -PLANE_EPSILON)
            return false;
    return poly.verts.count >= 3;
}

// Root z = 0 (A); its front side split by x = 0 (B), its back side by
// y = 0 (C): nodes 0 A, 1 B, 2 leaf 0, 3 C, 4 leaf 1.
const std::vector<Polygon3> kThreePlanes = {AxisSquare(Vec3(0, 0, 0), 2, 5.0f), AxisSquare(Vec3(0, 0, 2), 0, 1.0f),
                                            AxisSquare(Vec3(0, 0, -2), 1, 1.0f)};

using BspTreeQuery = BspTest::LoggingTest;

TEST_F(BspTreeQuery, FindLeaf)
{
    BspTree inward;
    BuildTree(inward, CubeFaces(true));
    struct Case {
        const char* name;
        Vec3 point;
        int32_t leaf;
    } cases[] = {
        {"inside", Vec3(0.2f, -0.3f, 0.5f), 0},
        {"on a face, the interior in front", Vec3(1.0f, 0.0f, 0.0f), 0},
        {"within 1/1152 outside a face", Vec3(1.0008f, 0.0f, 0.0f), 0},
        {"beyond 1/1152 outside a face", Vec3(1.001f, 0.0f, 0.0f), -1},
        {"far outside", Vec3(0.0f, 9.0f, 0.0f), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inward.FindLeaf(c.point, 0), c.leaf) << c.name;
    EXPECT_EQ(inward.FindLeaf(Vec3(0, 0, 0), -1), -1) << "a negative node index comes back as it is";
    EXPECT_EQ(inward.FindLeaf(Vec3(9, 9, 9), 6), 0) << "from the leaf node itself";

    // By hand: root z = 0, its front side split by x = 0 with solid behind,
    // its back side one leaf. On the root plane at x < 0 the front side has
    // no leaf, so the back side's counts.
    BspTree tree;
    tree.nodes.Resize(4);
    tree.leafs.Resize(2);
    tree.nodes[0].plane = Plane3(Vec3(0, 0, 1), 0.0f);
    tree.nodes[0].front = 1;
    tree.nodes[0].back = 3;
    tree.nodes[1].plane = Plane3(Vec3(1, 0, 0), 0.0f);
    tree.nodes[1].front = 2;
    tree.nodes[2].leaf = 0;
    tree.nodes[3].leaf = 1;
    EXPECT_EQ(tree.FindLeaf(Vec3(1, 0, 0), 0), 0);
    EXPECT_EQ(tree.FindLeaf(Vec3(-1, 0, 0), 0), 1);
    EXPECT_EQ(tree.FindLeaf(Vec3(-1, 0, 1), 0), -1);
    EXPECT_EQ(tree.FindLeaf(Vec3(-1, 0, -1), 0), 1);
    tree.nodes[1].plane = Plane3(Vec3(0, 0, 0), 0.0f);
    EXPECT_EQ(tree.FindLeaf(Vec3(1, 0, 1), 0), -1) << "an unsplit node is solid";
}

TEST_F(BspTreeQuery, FindLeafAndZone)
{
    BspTree empty;
    int32_t zone = 7;
    EXPECT_EQ(empty.FindLeafAndZone(Vec3(0, 0, 0), zone), -1);
    EXPECT_EQ(zone, -1);

    BspTree tree;
    BuildTree(tree, CubeFaces(true));
    tree.leafs[0].zone = 4;
    EXPECT_EQ(tree.FindLeafAndZone(Vec3(0, 0, 0), zone), 0);
    EXPECT_EQ(zone, 4);
    EXPECT_EQ(tree.FindLeafAndZone(Vec3(5, 0, 0), zone), -1);
    EXPECT_EQ(zone, -1);
}

TEST_F(BspTreeQuery, ClipEdPolysListsFrontThenBackThenOnPlanePieces)
{
    // Root z = 0 facing +z: a front leaf and solid behind, where pieces stay
    // as they are (a list without a child is left unchanged).
    BspTree tree;
    BuildTree(tree, {AxisSquare(Vec3(0, 0, 0), 2, 4.0f)});
    const Plane3 root = tree.nodes[0].plane;
    Array<EdPoly> polys;
    polys.Add(EdSquare(Vec3(0, 0, 0), 0, 1.0f, 1));    // upright at x = 0: spans z = 0
    polys.Add(EdSquare(Vec3(0, 0, 3), 2, 1.0f, 2));    // above
    polys.Add(EdSquare(Vec3(0, 0, -3), 2, 1.0f, 3));   // below
    polys.Add(EdSquare(Vec3(0, 0, 0), 2, 1.0f, 4));    // in the plane
    polys.Add(EdSquare(Vec3(5, 0, 0), 1, 1.0f, 5));    // another one spanning
    EXPECT_TRUE(tree.ClipEdPolys(polys, nullptr));
    EXPECT_EQ(Tags(polys), (std::vector<int32_t>{1, 2, 5, 1, 3, 5, 4}));
    EXPECT_TRUE(AllOnSide(polys[0], root, 1.0f));
    EXPECT_TRUE(AllOnSide(polys[2], root, 1.0f));
    EXPECT_TRUE(AllOnSide(polys[3], root, -1.0f));
    EXPECT_TRUE(AllOnSide(polys[5], root, -1.0f));
    EXPECT_EQ(polys[0].plane, polys[3].plane) << "both pieces keep the plane";

    Array<EdPoly> whole;
    whole.Add(EdSquare(Vec3(0, 0, -3), 2, 1.0f, 1));
    whole.Add(EdSquare(Vec3(0, 0, 0), 2, 1.0f, 2));
    whole.Add(EdSquare(Vec3(0, 0, 3), 2, 1.0f, 3));
    whole.Add(EdPoly());                                // no vertices: kept, not cut
    whole.Last().tag = 4;
    EXPECT_FALSE(tree.ClipEdPolys(whole, nullptr));
    EXPECT_EQ(Tags(whole), (std::vector<int32_t>{3, 4, 1, 2}));
    EXPECT_EQ(whole[1].verts.count, 0);
}

TEST_F(BspTreeQuery, ClipEdPolysSendsOnPlanePolygonsFrontThenBack)
{
    BspTree tree;
    BuildTree(tree, kThreePlanes);
    ASSERT_EQ(tree.nodes.count, 5);
    // A square in the root plane crossing x = 0 and y = 0: the front subtree
    // cuts it at x = 0, then the back subtree cuts both pieces at y = 0.
    Array<EdPoly> polys;
    polys.Add(EdSquare(Vec3(0, 0, 0), 2, 1.0f, 9));
    Geom::PointWelder welder(1.0f, VERTEX_EPSILON);
    EXPECT_TRUE(tree.ClipEdPolys(polys, &welder));
    ASSERT_EQ(polys.count, 4);
    const Plane3 x = tree.nodes[1].plane, y = tree.nodes[3].plane;
    const float expected[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};   // sides of x, y
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(polys[i].tag, 9);
        EXPECT_TRUE(AllOnSide(polys[i], x, expected[i][0]));
        EXPECT_TRUE(AllOnSide(polys[i], y, expected[i][1]));
    }
    EXPECT_EQ(welder.Count(), 5) << "crossings (0, ±1), (±1, 0) and the centre, each once";

    // Nothing to cut: a leaf root, or no nodes at all, leaves the list alone.
    BspTree empty;
    EXPECT_FALSE(empty.ClipEdPolys(polys, nullptr));
    EXPECT_EQ(polys.count, 4);
}

TEST_F(BspTreeQuery, AssignPolysToLeafs)
{
    // The outward cube: six empty leafs around a solid interior.
    BspTree tree;
    BuildTree(tree, CubeFaces(false));
    ASSERT_EQ(tree.leafs.count, 6);
    std::vector<EdPoly> polys;
    polys.push_back(EdSquare(Vec3(0, 0, 0), 2, 3.0f, 0));                   // across the four side leafs
    polys.push_back(EdSquare(Vec3(5, 0, 0), 0, 0.5f, 0));                   // in the +x leaf
    polys.push_back(EdSquare(Vec3(5, 0, 0), 0, 0.5f, 0, PF_INVISIBLE));     // in no leaf, not counted
    polys.push_back(EdSquare(Vec3(0, 0, 0), 2, 0.5f, 0));                   // inside the solid
    polys.push_back(EdSquare(Vec3(6, 0, 0), 0, 0.5f, 0));                   // +x leaf, same index as 1
    polys.push_back(EdPoly());                                               // no vertices
    const std::vector<int32_t> indexMap = {10, 3, 7, 20, 3, 30};
    tree.AssignPolysToLeafs(polys, indexMap);
    EXPECT_EQ(tree.polyCount, 6u);

    auto leafFacing = [&](Vec3 normal) {
        for (const BspLeaf& leaf : tree.leafs)
            if (tree.nodes[tree.nodes[leaf.node].parent].plane.n == normal)
                return std::vector<int32_t>(leaf.polys.begin(), leaf.polys.end());
        ADD_FAILURE() << "no leaf in front of that face";
        return std::vector<int32_t>();
    };
    EXPECT_EQ(leafFacing(Vec3(1, 0, 0)), (std::vector<int32_t>{3, 10}));
    EXPECT_EQ(leafFacing(Vec3(-1, 0, 0)), (std::vector<int32_t>{10}));
    EXPECT_EQ(leafFacing(Vec3(0, 1, 0)), (std::vector<int32_t>{10}));
    EXPECT_EQ(leafFacing(Vec3(0, -1, 0)), (std::vector<int32_t>{10}));
    EXPECT_EQ(leafFacing(Vec3(0, 0, 1)), (std::vector<int32_t>{}));
    EXPECT_EQ(leafFacing(Vec3(0, 0, -1)), (std::vector<int32_t>{}));
    for (const BspLeaf& leaf : tree.leafs)
        EXPECT_EQ(leaf.polySet.Count(), 0) << "the scratch set is emptied";
    EXPECT_TRUE(Logged("WARNING: 1 world polys not assigned to leafs"));
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        return line.rfind("world polys assigned to leafs in ", 0) == 0 && line.size() > 34 &&
               line.substr(line.size() - 5) == " msec";
    }));

    // Without the polygon inside the solid: no warning, and the leafs are
    // filled afresh.
    log.lines.clear();
    polys.erase(polys.begin() + 3);
    const std::vector<int32_t> shorter = {10, 3, 7, 3, 30};
    tree.AssignPolysToLeafs(polys, shorter);
    EXPECT_EQ(leafFacing(Vec3(1, 0, 0)), (std::vector<int32_t>{3, 10}));
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
}

}  // namespace
