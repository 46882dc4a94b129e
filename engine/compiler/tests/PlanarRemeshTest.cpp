// Planar remeshing: the supporting operations on their own, the remesher's
// cases, and a property test over random tilings in random planes.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "core/tests/CoreLogTest.h"
#include "engine/compiler/PlanarRemesh.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/PolyFlags.h"

using Geom::Vec2;
using Geom::Vec3;

namespace PlanarRemeshTest {

// Starts from a cleared vertex, so two vertices made with the same position and uv agree in the
// other fields as well. Shared edges in the tests cancel because of this; a test that wants
// distinct copies changes a field afterwards.
EdVertex At(const Vec3& pos, const Vec2& uv = Vec2(0.0f, 0.0f))
{
    EdVertex v;
    v.Clear();
    v.pos = pos;
    v.uv = uv;
    return v;
}

// The plane and bounds are computed once all vertices are in. Code that changes vertex positions
// later has to refresh both itself.
EdPoly PolyOf(std::initializer_list<EdVertex> verts)
{
    EdPoly poly;
    for (const EdVertex& v : verts)
        poly.verts.Add(v);
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    return poly;
}

// Flat polygon in z = 0 through (x, y) corners, counter-clockwise from +z.
EdPoly Flat(std::initializer_list<Vec2> corners)
{
    // Corners keep the order they are given in, so a clockwise list yields a polygon wound about
    // -z. Some tests do this on purpose to get edges that run the same way as a neighbour's.
    EdPoly poly;
    for (const Vec2& c : corners)
        poly.verts.Add(At(Vec3(c.x, c.y, 0.0f)));
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    return poly;
}

// Half the length of the cross product of two sides, for the triangle made of vertices 0, k and k
// + 1. k must lie between 1 and the vertex count minus 2. The products are taken in double so that
// sums over many triangles stay close.
double FanTriangleArea(const EdPoly& t, int32_t k)
{
    const Vec3 e1 = t.verts[k].pos - t.verts[0].pos;
    const Vec3 e2 = t.verts[k + 1].pos - t.verts[0].pos;
    const double x = double(e1.y) * e2.z - double(e1.z) * e2.y;
    const double y = double(e1.z) * e2.x - double(e1.x) * e2.z;
    const double z = double(e1.x) * e2.y - double(e1.y) * e2.x;
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// Reads the first three vertices only: enough for the remesher's output, but too little for a
// quad.
double TriangleArea(const EdPoly& t)
{
    return FanTriangleArea(t, 1);
}

// The areas have no sign, so a flipped or overlapping triangle adds to the sum and cannot cancel
// another. A total equal to the input's area therefore also speaks against overlaps, though not
// against a wrong facing.
double TotalArea(const Array<EdPoly>& polys)
{
    double sum = 0.0;
    for (const EdPoly& p : polys)
        sum += TriangleArea(p);
    return sum;
}

// Convex polygons, by fans.
double TotalAreaOfPolygons(const Array<EdPoly>& polys)
{
    // A quad gives k = 1 and 2, hence triangles 0-1-2 and 0-2-3; a polygon of fewer than three
    // vertices adds nothing.
    double sum = 0.0;
    for (const EdPoly& p : polys)
        for (int32_t k = 1; k + 1 < p.verts.count; ++k)
            sum += FanTriangleArea(p, k);
    return sum;
}

// Whether (x, y) lies in the flat triangle t (z = 0 frame), edges included
// within eps.
bool InTriangle2D(const Vec2 (&t)[3], double x, double y, double eps)
{
    // Each c is the point's signed distance from one edge's line. The first distance beyond eps
    // fixes the inner side, so either winding works. For (0, 0), (1, 0), (0, 1) and the point (1,
    // 1), the first edge gives 1 and sets the sign to +, the second gives about -0.707, and the
    // point is outside.
    double sign = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const Vec2& a = t[i];
        const Vec2& b = t[(i + 1) % 3];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        const double c = (ex * (y - a.y) - ey * (x - a.x)) / std::sqrt(ex * ex + ey * ey);
        if (sign == 0.0 && std::fabs(c) > eps)
            sign = c > 0.0 ? 1.0 : -1.0;
        if (c * sign < -eps)
            return false;
    }
    return true;
}

// 1 means covered once, 0 a gap and 2 or more an overlap. Edges count as inside, so a point on an
// edge shared by two triangles gives 2; sample points have to keep off the edges.
int32_t TrianglesCovering(const Array<EdPoly>& polys, double x, double y)
{
    int32_t n = 0;
    for (const EdPoly& p : polys) {
        const Vec2 t[3] = {Vec2(p.verts[0].pos.x, p.verts[0].pos.y), Vec2(p.verts[1].pos.x, p.verts[1].pos.y),
                           Vec2(p.verts[2].pos.x, p.verts[2].pos.y)};
        n += InTriangle2D(t, x, y, 1e-6) ? 1 : 0;
    }
    return n;
}

// Compares without tolerance. This works because output corners are expected to be copies of input
// vertices, not recomputed points, so a test can ask for a corner's presence or absence by its
// exact input position.
bool HasVertexAt(const Array<EdPoly>& polys, const Vec3& pos)
{
    for (const EdPoly& p : polys)
        for (const EdVertex& v : p.verts)
            if (v.pos.x == pos.x && v.pos.y == pos.y && v.pos.z == pos.z)
                return true;
    return false;
}

class PlanarRemesh : public CoreLogTest {};

// --- Supporting operations ---

TEST_F(PlanarRemesh, SegmentsCrossOnlyThroughEachOther)
{
    // Only a crossing at the inside of both segments counts. A bridge always meets the outline at
    // its own two ends, so if touching counted, no bridge could ever be accepted.
    struct Case {
        const char* name;
        Vec2 a, b, c, d;
        bool cross;
    };
    const Case cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"crossing, reversed", {2, 2}, {0, 0}, {2, 0}, {0, 2}, true},
        {"touching at an end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
        {"one end on the other", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false},
        {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
        {"disjoint", {0, 0}, {1, 0}, {0, 1}, {1, 2}, false},
        {"lines cross beyond the segments", {0, 0}, {1, 1}, {3, 0}, {2, 1}, false},
        {"zero-length segment", {1, 1}, {1, 1}, {0, 0}, {2, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentsCross2D(c.a, c.b, c.c, c.d), c.cross) << c.name;
}

// The axis dropped is the one with the largest absolute component of the normal, which keeps the
// projected polygon from collapsing. The two axes left keep their order: (1, 2, 3) without axis 1
// is (1, 3).
TEST_F(PlanarRemesh, DroppedAxisAndProjection)
{
    EXPECT_EQ(RemeshDroppedAxis(Vec3(0.0f, 0.0f, -1.0f)), 2);
    EXPECT_EQ(RemeshDroppedAxis(Vec3(-0.8f, 0.6f, 0.0f)), 0);
    EXPECT_EQ(RemeshDroppedAxis(Vec3(0.5f, -0.7f, 0.5f)), 1);
    EXPECT_EQ(RemeshDroppedAxis(Vec3(0.6f, 0.6f, 0.6f)), 0) << "ties go to the earlier axis";
    EXPECT_EQ(RemeshDroppedAxis(Vec3(0.0f, 0.6f, 0.6f)), 1);
    const Vec3 p(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(ProjectDroppingAxis(0, p).x, 2.0f);
    EXPECT_EQ(ProjectDroppingAxis(0, p).y, 3.0f);
    EXPECT_EQ(ProjectDroppingAxis(1, p).x, 1.0f);
    EXPECT_EQ(ProjectDroppingAxis(1, p).y, 3.0f);
    EXPECT_EQ(ProjectDroppingAxis(2, p).x, 1.0f);
    EXPECT_EQ(ProjectDroppingAxis(2, p).y, 2.0f);
}

// Outer square 0..3 (0, 0)-(4, 4), inner square 4..7 (1, 1)-(3, 3), a loose
// segment 8-9 across the outer square's first corner.
struct TwoSquares {
    std::vector<EdVertex> verts{At({0, 0, 0}), At({4, 0, 0}), At({4, 4, 0}), At({0, 4, 0}),
                                At({1, 1, 0}), At({1, 3, 0}), At({3, 3, 0}), At({3, 1, 0}),
                                At({0.2f, 0.8f, 0}), At({0.8f, 0.2f, 0})};
    // The outer square runs counter-clockwise and the inner one clockwise, as an outline and its
    // hole do. Vertices 8 and 9 have no edge until a test adds one.
    std::vector<BoundaryEdge> edges{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    // A loop is a half-open range of edge indices, first to end, so the outer square holds edges 0
    // to 3.
    BoundaryLoop outer{0, 4};
    BoundaryLoop inner{4, 8};
};

TEST_F(PlanarRemesh, LoopsOverlapWhenOneHoldsAPointOfTheOther)
{
    TwoSquares s;
    // The first argument is the axis to drop. The inner square has no corner of the outer one
    // inside it, so the answer is only right in both argument orders if containment is tried both
    // ways.
    EXPECT_TRUE(LoopsOverlap(2, s.verts, s.edges, s.outer, s.inner));
    EXPECT_TRUE(LoopsOverlap(2, s.verts, s.edges, s.inner, s.outer));
    // Side by side: the inner square moved right of the outer one.
    for (int32_t i = 4; i < 8; ++i)
        s.verts[size_t(i)].pos.x += 5.0f;
    EXPECT_FALSE(LoopsOverlap(2, s.verts, s.edges, s.outer, s.inner));
    EXPECT_FALSE(LoopsOverlap(2, s.verts, s.edges, s.inner, s.outer));
}

TEST_F(PlanarRemesh, BridgeIsTheFirstShortestThatCrossesNothing)
{
    TwoSquares s;
    const Vec3 up(0.0f, 0.0f, 1.0f);
    int32_t a = -1, b = -1;
    // The pairs 0-4, 1-7, 2-6 and 3-5 are each the square root of 2 long. The search replaces its
    // best only by a strictly shorter bridge, so the first pair found wins.
    ASSERT_TRUE(FindLoopBridge(up, s.verts, s.edges, s.outer, s.inner, a, b));
    EXPECT_EQ(a, 0) << "four corners are equally close; the first stays";
    EXPECT_EQ(b, 4);

    // The segment from (0.2, 0.8) to (0.8, 0.2) crosses the bridge 0-4 at (0.5, 0.5). The next
    // pair of the same length, 1-7, is clear of it.
    s.edges.push_back({8, 9});                   // cuts the first corner off
    EXPECT_TRUE(BridgeCrossesEdges(2, 0, 4, s.verts, s.edges));
    EXPECT_FALSE(BridgeCrossesEdges(2, 1, 7, s.verts, s.edges));
    ASSERT_TRUE(FindLoopBridge(up, s.verts, s.edges, s.outer, s.inner, a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 7);

    for (int32_t i = 4; i < 8; ++i)
        s.verts[size_t(i)].pos.x += 5.0f;
    EXPECT_FALSE(FindLoopBridge(up, s.verts, s.edges, s.outer, s.inner, a, b)) << "apart: no bridge";
}

TEST_F(PlanarRemesh, SpliceRunsRoundTheHoleAndBack)
{
    TwoSquares s;
    Array<BoundaryEdge> edges;
    for (const BoundaryEdge& e : s.edges)
        edges.Add(e);
    Array<BoundaryLoop> loops;
    loops.Add(s.outer);
    loops.Add(s.inner);
    // Joins the outer loop at vertex 1 to the hole at vertex 6. The merged loop takes the place of
    // loop 0 and loop 1 goes from the list.
    SpliceLoop(1, 6, edges, loops, 0, 1);
    ASSERT_EQ(loops.count, 1);
    // The joined run is appended after the 8 existing edges and has 4 + 4 + 2 = 10 of its own, the
    // bridge being walked once each way. The old edges are not moved, so index ranges held by
    // other loops stay valid.
    EXPECT_EQ(loops[0].first, 8);
    EXPECT_EQ(loops[0].end, edges.count);
    std::vector<std::pair<int32_t, int32_t>> run;
    for (int32_t e = loops[0].first; e < loops[0].end; ++e)
        run.emplace_back(edges[e].from, edges[e].to);
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 1}, {1, 6}, {6, 7}, {7, 4}, {4, 5},
                                                            {5, 6}, {6, 1}, {1, 2}, {2, 3}, {3, 0}};
    EXPECT_EQ(run, expected);
    EXPECT_EQ(edges[0].from, 0) << "the older edges stay";
}

TEST_F(PlanarRemesh, SpliceAtTheGivenCornerOfAVertexPassedTwice)
{
    // Loop 0 passes vertex 1 twice (1 -> 2 and, later, 1 -> 3); the splice
    // goes after the named edge that ends there, else after the first.
    Array<BoundaryEdge> edges;
    // Edges 0 and 2 both end at vertex 1, so a vertex number alone does not say where to splice.
    // Edge 4 ends at vertex 0 and cannot serve as the corner.
    for (const BoundaryEdge& e : {BoundaryEdge{0, 1}, BoundaryEdge{1, 2}, BoundaryEdge{2, 1}, BoundaryEdge{1, 3},
                                  BoundaryEdge{3, 0}, BoundaryEdge{4, 5}, BoundaryEdge{5, 6}, BoundaryEdge{6, 4}})
        edges.Add(e);
    for (int32_t corner : {-1, 2, 4}) {
        SCOPED_TRACE(corner);
        // SpliceLoop appends to the edge array, so each corner starts from a fresh copy.
        Array<BoundaryEdge> spliced(edges);
        Array<BoundaryLoop> loops;
        loops.Add(BoundaryLoop{0, 5});
        loops.Add(BoundaryLoop{5, 8});
        SpliceLoop(1, 5, spliced, loops, 0, 1, corner);
        std::vector<int32_t> starts;
        for (int32_t e = loops[0].first; e < loops[0].end; ++e)
            starts.push_back(spliced[e].from);
        // With corner 2 the walk goes 0, 1, 2 and back to 1 before it enters the hole 5, 6, 4, 5.
        // Without a usable corner it enters at the first arrival at 1 and makes the trip to vertex
        // 2 afterwards.
        const std::vector<int32_t> expected = corner == 2 ? std::vector<int32_t>{0, 1, 2, 1, 5, 6, 4, 5, 1, 3}
                                                          : std::vector<int32_t>{0, 1, 5, 6, 4, 5, 1, 2, 1, 3};
        EXPECT_EQ(starts, expected) << "corner 4 does not end at the bridge: the first one is taken";
    }
}

TEST_F(PlanarRemesh, CollinearBoundaryVerticesGoCornersStay)
{
    struct Case {
        const char* name;
        float offset;                            // of vertex 1 off the line 0-2
        int32_t edgesLeft;
    };
    // The squares in the names fit the cross product of the two edges at vertex 1, not the offset
    // itself: (1, 0.01) x (1, -0.01) = -0.02, squared 0.0004. An offset of 0.02 gives 0.04,
    // squared 0.0016, and the vertex stays. A longer edge thus makes the same offset count for
    // more.
    const Case cases[] = {
        {"straight", 0.0f, 3},
        {"squared offset 0.0004 within 1/1152", 0.01f, 3},
        {"squared offset 0.0016 beyond", 0.02f, 4},
        {"corner", 1.0f, 4},
    };
    for (const Case& c : cases) {
        const std::vector<EdVertex> verts{At({0, 0, 0}), At({1, c.offset, 0}), At({2, 0, 0}), At({1, 2, 0})};
        Array<BoundaryEdge> edges;
        for (const BoundaryEdge& e : {BoundaryEdge{0, 1}, BoundaryEdge{1, 2}, BoundaryEdge{2, 3}, BoundaryEdge{3, 0}})
            edges.Add(e);
        RemoveCollinearBoundaryVertices(verts, edges, kRemeshTolerance);
        ASSERT_EQ(edges.count, c.edgesLeft) << c.name;
        if (c.edgesLeft == 3) {
            // The two edges at the removed vertex become one: 0-1 and 1-2 turn into 0-2 at the
            // position of the first.
            EXPECT_EQ(edges[0].from, 0) << c.name;
            EXPECT_EQ(edges[0].to, 2) << c.name;
        }
    }
    // A zero-length edge counts as straight: its start goes.
    const std::vector<EdVertex> verts{At({0, 0, 0}), At({1, 1, 0}), At({1, 1, 0}), At({0, 2, 0})};
    Array<BoundaryEdge> edges;
    for (const BoundaryEdge& e : {BoundaryEdge{0, 1}, BoundaryEdge{1, 2}, BoundaryEdge{2, 3}, BoundaryEdge{3, 0}})
        edges.Add(e);
    // Vertices 1 and 2 lie at the same point. Once vertex 1 is gone, the rest is a real triangle,
    // (0, 0), (1, 1), (0, 2), and nothing more may be removed.
    RemoveCollinearBoundaryVertices(verts, edges, kRemeshTolerance);
    EXPECT_EQ(edges.count, 3);

    // After a removal the same position is examined again, so a run of
    // several collinear vertices shrinks to its ends.
    const std::vector<EdVertex> run{At({0, 0, 0}), At({1, 0, 0}), At({2, 0, 0}), At({3, 0, 0}), At({1, 2, 0})};
    Array<BoundaryEdge> runEdges;
    for (const BoundaryEdge& e :
         {BoundaryEdge{0, 1}, BoundaryEdge{1, 2}, BoundaryEdge{2, 3}, BoundaryEdge{3, 4}, BoundaryEdge{4, 0}})
        runEdges.Add(e);
    // 0-1 and 1-2 join to 0-2, which is then tried against 2-3 and becomes 0-3. Moving on after
    // the first removal would leave vertex 2 on the outline.
    RemoveCollinearBoundaryVertices(run, runEdges, kRemeshTolerance);
    ASSERT_EQ(runEdges.count, 3);
    EXPECT_EQ(runEdges[0].from, 0);
    EXPECT_EQ(runEdges[0].to, 3);
}

// --- The remesher ---

TEST_F(PlanarRemesh, TwoTrianglesBecomeOneQuadrilateralCutInTwo)
{
    // The diagonal runs from (1, 1) to (0, 0) in the first triangle and back in the second.
    // Opposite edges cancel, which leaves the four sides of the square.
    Array<EdPoly> in, out;
    in.Add(Flat({{0, 0}, {1, 0}, {1, 1}}));
    in.Add(Flat({{0, 0}, {1, 1}, {0, 1}}));
    RemeshPlanarPolys(in, out);
    ASSERT_EQ(out.count, 2);
    EXPECT_NEAR(TotalArea(out), 1.0, 1e-6);
    for (const Vec3& corner : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)})
        EXPECT_TRUE(HasVertexAt(out, corner));
}

TEST_F(PlanarRemesh, OutlinePiecesThatNeverCloseAreDropped)
{
    // Two triangles far off share an edge in the same direction: it counts
    // twice and goes, and what is left of them never closes.
    Array<EdPoly> in, out;
    in.Add(Flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // This triangle runs counter-clockwise and the next one clockwise, so both hold the edge from
    // (10, 0) to (12, 0). Without it, two open chains remain that each lead from (12, 0) to (10,
    // 0) with no way back.
    in.Add(Flat({{10, 0}, {12, 0}, {11, 1}}));
    in.Add(Flat({{10, 0}, {12, 0}, {11, -1}}));
    RemeshPlanarPolys(in, out);
    ASSERT_EQ(out.count, 2);
    EXPECT_NEAR(TotalArea(out), 1.0, 1e-6);
    EXPECT_FALSE(HasVertexAt(out, Vec3(10, 0, 0)));
}

TEST_F(PlanarRemesh, SquareHoleStaysOpen)
{
    Array<EdPoly> in, out;
    // Four trapezoids surround the open unit square from (1, 1) to (2, 2), so the area is 9 - 1 =
    // 8.
    in.Add(Flat({{0, 0}, {3, 0}, {2, 1}, {1, 1}}));
    in.Add(Flat({{3, 0}, {3, 3}, {2, 2}, {2, 1}}));
    in.Add(Flat({{3, 3}, {0, 3}, {1, 2}, {2, 2}}));
    in.Add(Flat({{0, 3}, {0, 0}, {1, 1}, {1, 2}}));
    RemeshPlanarPolys(in, out);
    ASSERT_GT(out.count, 0);
    EXPECT_NEAR(TotalArea(out), 8.0, 1e-5);
    EXPECT_EQ(TrianglesCovering(out, 1.5, 1.5), 0) << "the hole's centre";
    EXPECT_EQ(TrianglesCovering(out, 0.5, 1.5), 1);
    // Eight corners plus the two bridge ends passed a second time make a loop of 10 vertices, and
    // a loop of n vertices gives n - 2 triangles.
    EXPECT_EQ(out.count, 8) << "an outline of eight corners and a bridge there and back";
}

TEST_F(PlanarRemesh, TJunctionWithinToleranceIsDropped)
{
    for (float offset : {0.0f, 0.01f, 0.02f}) {
        SCOPED_TRACE(offset);
        Array<EdPoly> in, out;
        in.Add(Flat({{0, 0}, {1, offset}, {1, 1}, {0, 1}}));
        in.Add(Flat({{1, offset}, {2, 0}, {2, 1}, {1, 1}}));
        RemeshPlanarPolys(in, out);
        // 0.015 only separates the listed offsets and is not the tolerance. The edges at (1,
        // offset) are about 1 long, so 0.01 falls within the tolerance and 0.02 beyond it, as in
        // the test of collinear vertices.
        EXPECT_EQ(HasVertexAt(out, Vec3(1, offset, 0)), offset > 0.015f);
        EXPECT_FALSE(HasVertexAt(out, Vec3(1, 1, 0))) << "a straight run";
    }
}

TEST_F(PlanarRemesh, CopiesWithOtherUvOrSelectionStayOnTheOutline)
{
    for (bool bySelection : {false, true}) {
        SCOPED_TRACE(bySelection);
        EdVertex shared0 = At({1, 0, 0}), shared1 = At({1, 1, 0});
        // The copies share their positions with the first pair but differ in uv or flags, so they
        // count as other vertices. The edge between the quads then has no opposite to cancel it,
        // and both quads keep their full outline.
        EdVertex other0 = shared0, other1 = shared1;
        if (bySelection) {
            other0.flags = EV_SELECTED;
            other1.flags = EV_SELECTED;
        } else {
            other0.uv = Vec2(0.5f, 0.0f);
            other1.uv = Vec2(0.5f, 0.0f);
        }
        Array<EdPoly> in, out;
        in.Add(PolyOf({At({0, 0, 0}), shared0, shared1, At({0, 1, 0})}));
        in.Add(PolyOf({other0, At({2, 0, 0}), At({2, 1, 0}), other1}));
        RemeshPlanarPolys(in, out);
        bool sawFirst = false, sawOther = false;
        for (const EdPoly& p : out)
            for (const EdVertex& v : p.verts)
                if (v.pos.x == 1.0f && v.pos.y == 0.0f) {
                    // Both copies have to turn up at (1, 0): merging them would lose a uv seam or
                    // a selection that the input had.
                    sawFirst |= v.uv.x == 0.0f && v.flags == 0;
                    sawOther |= bySelection ? v.flags == EV_SELECTED : v.uv.x == 0.5f;
                }
        EXPECT_TRUE(sawFirst && sawOther);
        EXPECT_NEAR(TotalArea(out), 2.0, 1e-5);
    }
}

TEST_F(PlanarRemesh, OutputCarriesTheReferenceAttributes)
{
    Array<EdPoly> in, out;
    in.Add(Flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    in.Add(Flat({{1, 0}, {2, 0}, {2, 1}, {1, 1}}));
    // The first polygon is the reference. The second one gets other values, so that anything taken
    // from it would show in the output.
    in[0].material = 7;
    in[0].flags = PF_STRUCTURAL | PF_INVISIBLE;
    in[0].texU = Vec3(0.5f, 0.0f, 0.0f);
    in[0].texV = Vec3(0.0f, 0.25f, 0.0f);
    in[0].brushLinkGroup = 4;
    in[1].material = 9;
    in[1].flags = PF_PORTAL;
    in[1].texU = Vec3(2.0f, 0.0f, 0.0f);
    for (int32_t fill = 0; fill < 3; ++fill)
        out.Add(Flat({{5, 5}, {6, 5}, {6, 6}}));   // replaced, not kept
    RemeshPlanarPolys(in, out);
    ASSERT_EQ(out.count, 2);
    for (const EdPoly& p : out) {
        EXPECT_EQ(p.material, 7);
        EXPECT_EQ(p.flags, PF_STRUCTURAL | PF_INVISIBLE);
        EXPECT_EQ(p.texU.x, 0.5f);
        EXPECT_EQ(p.texV.y, 0.25f);
        EXPECT_EQ(p.brushLinkGroup, 4);
        // Compared exactly: the plane is expected to be the reference's own, not one fitted again
        // to each small triangle.
        EXPECT_EQ(p.plane.n.z, in[0].plane.n.z);
        EXPECT_EQ(p.plane.d, in[0].plane.d);
        ASSERT_EQ(p.verts.count, 3);
        for (const EdVertex& v : p.verts)
            EXPECT_TRUE(p.bounds.ContainsPoint(v.pos, 0.0f));
        // The bounds have to belong to the new triangle. The input spans x from 0 to 2, so
        // anything wider would hold points that are not its own.
        EXPECT_LE(p.bounds.maxv.x - p.bounds.minv.x, 2.0f);
    }
}

TEST_F(PlanarRemesh, OnePolygonKeepsItsOutline)
{
    Array<EdPoly> in, out;
    in.Add(Flat({{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}}));
    const double area = in[0].Area();
    RemeshPlanarPolys(in, out);
    // All five corners are real ones, so none is dropped and the pentagon gives 5 - 2 = 3
    // triangles.
    ASSERT_EQ(out.count, 3);
    EXPECT_NEAR(TotalArea(out), area, 1e-5);
    for (const EdVertex& v : in[0].verts)
        EXPECT_TRUE(HasVertexAt(out, v.pos));
}

TEST_F(PlanarRemesh, EmptyInputEmptiesTheOutput)
{
    Array<EdPoly> in, out;
    out.Add(Flat({{0, 0}, {1, 0}, {1, 1}}));
    RemeshPlanarPolys(in, out);
    EXPECT_EQ(out.count, 0);
    // The input is not empty here but has no edges. The output is filled again first, because the
    // call above has already emptied it.
    in.Add(EdPoly());                            // no vertices: nothing to mesh
    out.Add(Flat({{0, 0}, {1, 0}, {1, 1}}));
    RemeshPlanarPolys(in, out);
    EXPECT_EQ(out.count, 0);
}

TEST_F(PlanarRemesh, InputMayBeTheOutput)
{
    Array<EdPoly> polys;
    polys.Add(Flat({{0, 0}, {1, 0}, {1, 1}}));
    polys.Add(Flat({{0, 0}, {1, 1}, {0, 1}}));
    // The output may only be cleared after the input has been read; clearing it first would leave
    // nothing to mesh and a count of 0.
    RemeshPlanarPolys(polys, polys);
    EXPECT_EQ(polys.count, 2);
    EXPECT_NEAR(TotalArea(polys), 1.0, 1e-6);
}

TEST_F(PlanarRemesh, VerticesDifferingOnlyInNormalsMergeWhateverTheTableSize)
{
    // Far triangles ahead of the pair change the vertex table's size; the
    // shared edge must cancel every time, so its ends leave the outline.
    for (int32_t extra = 0; extra < 40; ++extra) {
        SCOPED_TRACE(extra);
        Array<EdPoly> in, out;
        for (int32_t i = 0; i < extra; ++i) {
            // Steps of 3 from x = 10 keep the unit triangles apart from each other and from the
            // pair, which ends at x = 2, so each comes out as one triangle.
            const float x = 10.0f + 3.0f * float(i);
            in.Add(Flat({{x, 0}, {x + 1, 0}, {x, 1}}));
        }
        EdPoly left = Flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        EdPoly right = Flat({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
        for (EdVertex& v : left.verts)
            v.normal = Vec3(0.0f, 0.0f, 1.0f);
        for (EdVertex& v : right.verts) {
            // Normal, tangent and lightmap uv differ between the quads at the shared corners. None
            // of them may take part in telling vertices apart, unlike uv and the selection flag.
            v.normal = Vec3(0.0f, 0.6f, 0.8f);
            v.tangent = Geom::Vec4(1.0f, 0.0f, 0.0f, -1.0f);
            v.lightmapUv = Vec2(0.25f, 0.75f);
        }
        in.Add(left);
        in.Add(right);
        RemeshPlanarPolys(in, out);
        // The pair joins to a 2 by 1 rectangle, two triangles. With the shared edge gone, (1, 0)
        // and (1, 1) lie on straight sides and are dropped.
        EXPECT_EQ(out.count, extra + 2);
        EXPECT_FALSE(HasVertexAt(out, Vec3(1, 0, 0)));
        EXPECT_FALSE(HasVertexAt(out, Vec3(1, 1, 0)));
    }
}

TEST_F(PlanarRemesh, OddInputGivesPlainTrianglesOrNothing)
{
    // A patch as the reference, empty and degenerate polygons, repeated
    // points, points off the plane and far out: never a crash, and every
    // output polygon a plain triangle.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    for (int32_t round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Array<EdPoly> in, out;
        // The four points are in grid order, row by row, not in order round an outline. As the
        // first polygon the patch is also the reference, yet its patchWidth must not pass to the
        // output as material and flags do.
        EdPoly patch = PolyOf({At({0, 0, 0}), At({1, 0, 0}), At({0, 1, 0}), At({1, 1, 0})});
        patch.patchWidth = 2;
        in.Add(patch);
        in.Add(EdPoly());
        for (int32_t p = 0; p < 6; ++p) {
            EdPoly poly;
            // 0 to 6 vertices, so empty polygons, single points and lone edges all occur.
            const int32_t count = int32_t(rng() % 7);
            for (int32_t k = 0; k < count; ++k) {
                const bool repeat = k > 0 && rng() % 4 == 0;
                // One arm of the conditional is a temporary, so the result is a copy in both cases
                // and Add never receives a reference into the array it may be growing. Rounding to
                // whole numbers makes coincident and collinear points common.
                poly.verts.Add(repeat ? poly.verts[k - 1]
                                      : At(Vec3(std::round(coordinate(rng)), std::round(coordinate(rng)),
                                                rng() % 5 == 0 ? coordinate(rng) : 0.0f)));
            }
            poly.FitPlane(PLANE_EPSILON);
            in.Add(poly);
        }
        RemeshPlanarPolys(in, out);
        for (const EdPoly& p : out) {
            EXPECT_EQ(p.verts.count, 3);
            EXPECT_EQ(p.patchWidth, 0);
        }
    }
}

TEST_F(PlanarRemesh, LoopsThatDoNotChainStaySeparate)
{
    // One quad wound against its neighbours breaks the chain of the outline:
    // a loop then holds a start vertex that none of its edges reaches, so the
    // bridge found to it cannot be spliced. The remesher must still return.
    Array<EdPoly> in, out;
    // The fifth and the last polygon run clockwise, the others counter-clockwise. Each of the two
    // therefore shares an edge with a triangle in the same direction, such as (1, 3) to (1, 4),
    // which counts twice instead of cancelling.
    const std::initializer_list<Vec2> polygons[] = {
        {{0, 2}, {1, 2}, {1, 3}, {0, 3}}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, {{3, 2}, {4, 2}, {4, 3}},
        {{0, 3}, {1, 3}, {1, 4}},         {{1, 4}, {2, 4}, {2, 3}, {1, 3}}, {{2, 3}, {3, 3}, {3, 4}},
        {{3, 3}, {4, 3}, {4, 4}},         {{2, 4}, {3, 4}, {3, 5}},         {{3, 5}, {4, 5}, {4, 4}, {3, 4}},
    };
    for (const std::initializer_list<Vec2>& corners : polygons)
        in.Add(Flat(corners));
    RemeshPlanarPolys(in, out);
    // The area is not compared, since an outline that does not chain encloses no definite one.
    // Some output and plain triangles are all that is asked for.
    EXPECT_GT(out.count, 0);
    for (const EdPoly& p : out)
        EXPECT_EQ(p.verts.count, 3);
}

// Unit cells of a grid in z = 0, but for the missing ones, as quads.
Array<EdPoly> GridWithout(int32_t columns, int32_t rows, std::initializer_list<Vec2> missing)
{
    // Cell (i, j) has its lower corner at (i, j), and missing cells are named by that corner.
    // Neighbours get exactly equal corner values, so their common edges cancel.
    Array<EdPoly> cells;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            bool gone = false;
            for (const Vec2& m : missing)
                gone = gone || (m.x == float(i) && m.y == float(j));
            if (!gone)
                cells.Add(Flat({{float(i), float(j)}, {float(i + 1), float(j)}, {float(i + 1), float(j + 1)},
                                {float(i), float(j + 1)}}));
        }
    return cells;
}

TEST_F(PlanarRemesh, OutlinesTouchingAtOneVertexKeepTheirArea)
{
    struct Case {
        const char* name;
        Array<EdPoly> in;
        double area;
    };
    // Each area is the number of cells left, for example 5 x 4 - 2 = 18. Where two missing cells
    // meet at a corner, the outline passes that vertex twice, and the wrong choice of the next
    // edge or splice point would cut across or lose cells.
    const Case cases[] = {
        {"hole touching a notch of the outline", GridWithout(5, 4, {{2, 0}, {3, 1}}), 18.0},
        {"hole touching the inner corner of the outline", GridWithout(4, 4, {{0, 0}, {1, 1}}), 14.0},
        {"two holes touching", GridWithout(5, 5, {{1, 1}, {2, 2}}), 23.0},
        {"two squares touching", GridWithout(2, 2, {{1, 0}, {0, 1}}), 2.0},
        {"three squares in a row of corners", GridWithout(3, 3, {{1, 0}, {0, 1}, {2, 1}, {1, 2}}), 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<EdPoly> out;
        RemeshPlanarPolys(c.in, out);
        EXPECT_NEAR(TotalArea(out), c.area, 1e-4);
        for (const EdPoly& t : out) {
            ASSERT_EQ(t.verts.count, 3);
            // The summed area cannot show a flipped triangle, so the facing is tested on its own.
            // The strict comparison also refuses triangles without area.
            const Vec3 n = Cross(t.verts[1].pos - t.verts[0].pos, t.verts[2].pos - t.verts[0].pos);
            EXPECT_GT(n.z, 0.0f) << "every triangle faces the input's normal";
        }
    }
}

TEST_F(PlanarRemesh, RandomGridsWithCellsMissingKeepTheirArea)
{
    // Missing cells anywhere: outlines and holes touch at corners in every way.
    std::mt19937 rng(11);
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Negating x turns a counter-clockwise quad clockwise, so its normal is -z. For i = 2 the
        // corners run from x = -2 to -3. Multiplying the output's normal by mirror below lets one
        // check serve both kinds.
        const float mirror = round % 2 == 0 ? 1.0f : -1.0f;   // half of them wound the other way
        const int32_t columns = 2 + int32_t(rng() % 8), rows = 2 + int32_t(rng() % 8);
        Array<EdPoly> in, out;
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
                if (rng() % 3 != 0) {
                    const float x0 = mirror * float(i), x1 = mirror * float(i + 1);
                    in.Add(Flat({{x0, float(j)}, {x1, float(j)}, {x1, float(j + 1)}, {x0, float(j + 1)}}));
                }
        if (in.IsEmpty())
            continue;
        RemeshPlanarPolys(in, out);
        // Every kept cell has area 1, so the number of polygons is the expected total.
        EXPECT_NEAR(TotalArea(out), double(in.count), 1e-4);
        for (const EdPoly& t : out)
            EXPECT_GT(Cross(t.verts[1].pos - t.verts[0].pos, t.verts[2].pos - t.verts[0].pos).z * mirror, 0.0f);
    }
}

// --- Random tilings ---

struct Frame {
    // u, v and n are unit vectors at right angles with u x v = n, so a cell that runs
    // counter-clockwise in (x, y) faces n. RandomFrame fills the members in this order.
    Vec3 u, v, n, origin;
    Vec3 Place(double x, double y) const
    {
        return origin + u * float(x) + v * float(y);
    }
    // Undoes Place. The offset along n is dropped, so rounding that pushes a point off the plane
    // does not matter to the cover test.
    Vec2 Back(const Vec3& p) const
    {
        const Vec3 d = p - origin;
        return Vec2(Dot(d, u), Dot(d, v));
    }
};

Frame RandomFrame(std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Vec3 n;
    // Draws again until the vector lies within the unit ball, which favours no direction, and is
    // long enough to be scaled to length 1 without magnifying rounding errors.
    do
        n = Vec3(unit(rng), unit(rng), unit(rng));
    while (Dot(n, n) < 0.1f || Dot(n, n) > 1.0f);
    n = n * (1.0f / std::sqrt(Dot(n, n)));
    // The helper must not be nearly parallel to n, or the cross product would vanish. If |n.x| is
    // 0.7 or more, |n.y| is at most about 0.714, so the y axis will do.
    Vec3 helper = std::fabs(n.x) < 0.7f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    Vec3 u = Cross(helper, n);
    u = u * (1.0f / std::sqrt(Dot(u, u)));
    const Vec3 v = Cross(n, u);
    return Frame{u, v, n, Vec3(unit(rng) * 50.0f, unit(rng) * 50.0f, unit(rng) * 50.0f)};
}

TEST_F(PlanarRemesh, RandomTilingsKeepTheirAreaAndCover)
{
    std::mt19937 rng(20261215);
    for (int32_t round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int32_t columns = 3 + int32_t(rng() % 5), rows = 3 + int32_t(rng() % 5);
        const Frame frame = RandomFrame(rng);
        // Holes: interior cells at odd coordinates, so no two share a vertex.
        std::vector<bool> hole(size_t(columns * rows), false);
        // Holes keep off the border, so the outer outline stays a rectangle. With 5 columns i
        // takes 1 and 3: the first hole ends at x = 2 and the second starts at 3.
        for (int32_t j = 1; j < rows - 1; j += 2)
            for (int32_t i = 1; i < columns - 1; i += 2)
                hole[size_t(j * columns + i)] = rng() % 2 == 0;
        Array<EdPoly> in, out;
        // The same (i, j) goes through the same arithmetic each time, so cells that meet there get
        // identical positions. Working corners out relative to each cell could round differently
        // and leave shared edges that do not cancel.
        auto corner = [&](int32_t i, int32_t j) { return At(frame.Place(i, j)); };
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i) {
                if (hole[size_t(j * columns + i)])
                    continue;
                const EdVertex a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
                // A cell comes as one quad or is cut along a-c or b-d. All pieces keep the winding
                // of the cell, so their inner edges cancel and the way of cutting must not affect
                // the covered region.
                switch (rng() % 3) {
                case 0:
                    in.Add(PolyOf({a, b, c, d}));
                    break;
                case 1:
                    in.Add(PolyOf({a, b, c}));
                    in.Add(PolyOf({a, c, d}));
                    break;
                default:
                    in.Add(PolyOf({a, b, d}));
                    in.Add(PolyOf({b, c, d}));
                    break;
                }
            }
        // Measured from the placed polygons instead of counted in cells, so that the rounding of
        // the tilted corners is in both sums. The tolerance is relative for the same reason.
        const double inputArea = TotalAreaOfPolygons(in);
        RemeshPlanarPolys(in, out);
        ASSERT_GT(out.count, 0);
        EXPECT_NEAR(TotalArea(out), inputArea, inputArea * 1e-4);
        // Back into the tiling's own frame for the cover test.
        Array<EdPoly> flat;
        for (const EdPoly& p : out) {
            // Only the positions of the copy are changed; its plane and bounds still belong to the
            // tilted triangle. TrianglesCovering reads positions alone.
            EdPoly q = p;
            for (EdVertex& v : q.verts) {
                const Vec2 back = frame.Back(v.pos);
                v.pos = Vec3(back.x, back.y, 0.0f);
            }
            flat.Add(q);
        }
        // The range goes one cell past each side, so triangles that spill over the outline are
        // found too. The uneven offsets within a cell are meant to keep the samples off triangle
        // edges, where a point would count twice.
        for (int32_t j = -1; j <= rows; ++j)
            for (int32_t i = -1; i <= columns; ++i)
                for (const Vec2 offset : {Vec2(0.3137f, 0.4621f), Vec2(0.7219f, 0.1853f), Vec2(0.5471f, 0.8329f)}) {
                    // The range tests come first, so hole is never indexed with a cell outside the
                    // grid.
                    const bool inside = i >= 0 && j >= 0 && i < columns && j < rows && !hole[size_t(j * columns + i)];
                    EXPECT_EQ(TrianglesCovering(flat, i + offset.x, j + offset.y), inside ? 1 : 0)
                        << "cell " << i << ", " << j;
                }
    }
}

}  // namespace PlanarRemeshTest
