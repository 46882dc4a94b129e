/*
 * Checks the in-place clipping of a polygon, the merging of two polygons over a shared edge, and
 * the repairs applied to vertex loops. Most cases start from the unit square in z = 0 or a
 * neighbour built the same way, so the expected loops can be worked out by hand. Operations that
 * write to a separate output polygon are given one with a marker in its tag; a marker that
 * survives shows that the output was left alone. The randomised clip test compares its pieces with
 * each other and with the geometry library's polygon.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"
#include "geom/PointWelder.h"
#include "geom/Polygon3.h"

using namespace EdTest;
using Geom::Plane3;
using Geom::Vec2;
using Geom::Vec3;

namespace {

// Own uv = (x, z): linear in position, so interpolation is checkable.
EdPoly WithPositionUv(EdPoly poly)
{
    for (EdVertex& v : poly.verts)
        v.uv = Vec2(v.pos.x, v.pos.z);
    return poly;
}

// A polygon in z = 0 wound clockwise seen from +z (facing +z), with the
// axial frame.
EdPoly Floor(std::initializer_list<Vec3> positions)
{
    // The material is the value that the merge case with material 4 differs from. The axial
    // mapping gives u = 0.5 x here, which the T-vertex test relies on.
    EdPoly poly = PolyFrom(positions);
    poly.material = 3;
    poly.SetAxialMapping(0);
    return poly;
}

// Edge i runs from vertex i to vertex i + 1, so edge 2, (1,1) to (1,0), is the one that neighbours
// starting at x = 1 share.
const EdPoly kUnitSquare = Floor({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});

}  // namespace

// Clipping keeps what lies behind the plane, where n·p + d is at most zero, and returns whether
// the polygon was changed. The caller has to look at the vertex count as well, because true covers
// both a cut and a polygon clipped away entirely.
TEST(EdPolyClip, Outcomes)
{
    const EdPoly square = WithPositionUv(PolyFrom({{0, 0, -1}, {1, 0, -1}, {1, 0, 1}, {0, 0, 1}}));  // y = 0 wall
    const Plane3 z0(Vec3(0, 0, 1), 0);
    struct Case {
        const char* name;
        Plane3 plane;
        bool result;
        int32_t vertices;
    };
    // The square spans z from -1 to 1. With d = -1 the distances run from -2 to 0, so the top edge
    // touches and nothing is cut; with d = 5 they run from 4 to 6 and no vertex is left. A
    // coplanar polygon survives if it faces the same way as the plane and vanishes if it faces the
    // other way.
    const Case cases[] = {
        {"straddling", z0, true, 4},
        {"touching one edge", Plane3(Vec3(0, 0, 1), -1), false, 4},
        {"wholly behind", Plane3(Vec3(0, 0, 1), -5), false, 4},
        {"wholly in front", Plane3(Vec3(0, 0, 1), 5), true, 0},
        {"coplanar, same facing", square.plane, false, 4},
        {"coplanar, opposite facing", -square.plane, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdPoly poly(square);
        EXPECT_EQ(poly.ClipByPlane(c.plane, nullptr, PLANE_EPSILON), c.result);
        EXPECT_EQ(poly.verts.count, c.vertices);
        EXPECT_EQ(poly.plane, square.plane);  // never refitted
        // An unchanged polygon must keep its vertices bit for bit, not merely to within rounding.
        if (!c.result) {
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_TRUE(SameBits(poly.verts[i], square.verts[i]));
        }
    }
    EdPoly straddling(square);
    straddling.ClipByPlane(z0, nullptr, PLANE_EPSILON);
    // Both crossings lie halfway along edges from z = -1 to z = 1, so the interpolated values are
    // exact in float and can be compared without a tolerance.
    for (const EdVertex& v : straddling.verts) {
        EXPECT_LE(v.pos.z, 0.0f);
        EXPECT_EQ(v.uv, Vec2(v.pos.x, v.pos.z));  // uv interpolated linearly
    }
    EXPECT_EQ(straddling.bounds, Geom::Box3(Vec3(0, 0, -1), Vec3(1, 0, 0)));
    // An empty polygon reports no change, unlike one that the clip has just emptied.
    EdPoly empty;
    EXPECT_FALSE(empty.ClipByPlane(z0, nullptr, PLANE_EPSILON));
}

// Clipping with a welder may snap a new crossing onto a vertex that is already in the loop. The
// crossing must then be dropped, or the result would contain an edge of length zero.
TEST(EdPolyClip, WeldedCrossingOntoABehindVertexAddsNoDuplicate)
{
    // The crossing of the first edge lies 0.00014 from the first vertex, which
    // lies behind the plane beyond the (small) clip tolerance.
    const EdPoly triangle = PolyFrom({{0, 0, -0.0001f}, {1, 0, 1}, {0, 1, -1}});
    const Plane3 z0(Vec3(0, 0, 1), 0);
    // Without a welder the loop is the first vertex, the crossings of the first and second edges,
    // and the last vertex: four in all.
    EdPoly unwelded(triangle);
    ASSERT_TRUE(unwelded.ClipByPlane(z0, nullptr, 1e-5f));
    EXPECT_EQ(unwelded.verts.count, 4);

    // The first vertex has to be in the welder before the clip, so that the crossing near (0.0001,
    // 0, 0) finds it and snaps onto it.
    Geom::PointWelder welder(1.0f, VERTEX_EPSILON);
    Vec3 first = triangle.verts[0].pos;
    welder.Weld(first);
    EdPoly welded(triangle);
    ASSERT_TRUE(welded.ClipByPlane(z0, &welder, 1e-5f));
    ASSERT_EQ(welded.verts.count, 3);
    EXPECT_EQ(welded.verts[0].pos, triangle.verts[0].pos);
    // The second vertex must now be the crossing of the second edge, near (0.5, 0.5, 0), not a
    // repeat of the first.
    EXPECT_NE(welded.verts[1].pos, triangle.verts[0].pos);
}

TEST(EdPolyClip, PiecesOfBothSidesMakeUpThePolygon)
{
    // Random convex polygons cut by random planes: the back piece of p and
    // the back piece of -p share the crossing points, cover the polygon's
    // area, and agree with the geometry library's clip of the positions.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int32_t spanning = 0;
    for (int32_t k = 0; k < 300; ++k) {
        // Sizes cycle from 3 to 12 vertices. The negative angle below makes the loops clockwise
        // seen from +z.
        const int32_t n = 3 + k % 10;
        EdPoly poly;
        Geom::Polygon3 reference;
        for (int32_t i = 0; i < n; ++i) {
            const float angle = -6.2831853f * float(i) / float(n);
            EdVertex v;
            v.Clear();
            v.pos = Vec3(4 * std::cos(angle), 3 * std::sin(angle), 0.5f * unit(random));
            poly.verts.Add(v);
        }
        // The vertices were added by hand, so the plane has to be fitted before it is handed to
        // the reference polygon. The random heights mean that the corners are in general not
        // coplanar.
        poly.FitPlane(PLANE_EPSILON);
        poly.GetBspInput(reference);
        // The cut passes through a point within 1 of the centre in x and y, well inside the
        // outline with half axes 4 and 3, so many of the cuts split the polygon.
        const Plane3 cut = Plane3::FromPointNormal(Vec3(unit(random), unit(random), 0),
                                                   Vec3(unit(random), unit(random), unit(random)).Normalized());
        EdPoly back(poly), front(poly);
        const bool changed = back.ClipByPlane(cut, nullptr, PLANE_EPSILON);
        front.ClipByPlane(-cut, nullptr, PLANE_EPSILON);
        reference.ClipByPlane(cut, nullptr, PLANE_EPSILON);
        // Fatal on a mismatch, since the loop below indexes both vertex lists by the same count.
        ASSERT_EQ(back.verts.count, reference.points.count) << k;
        for (int32_t i = 0; i < back.verts.count; ++i) {
            EXPECT_NEAR(back.verts[i].pos.x, reference.points[i].x, 1e-5f);
            EXPECT_NEAR(back.verts[i].pos.y, reference.points[i].y, 1e-5f);
        }
        // The area and side checks are for real splits; a polygon that lies on one side has no
        // second piece to add.
        if (!changed || back.verts.count == 0 || front.verts.count == 0)
            continue;
        ++spanning;
        // Clipping leaves the plane unrefitted, so both pieces and the whole are measured against
        // the same plane.
        EXPECT_NEAR(back.Area() + front.Area(), poly.Area(), 1e-3f) << k;
        for (const EdVertex& v : back.verts)
            EXPECT_LE(Geom::Dot(cut.n, v.pos) + cut.d, PLANE_EPSILON);
    }
    // Guards against a run in which almost every cut misses and the checks above are skipped.
    EXPECT_GT(spanning, 100);
}

// A merge needs a shared edge, matching attributes and a convex result. The merged loop keeps the
// first polygon's order and inserts the second's remaining vertices after the start of the shared
// edge: (2,1) and (2,0) follow (1,1).
TEST(EdPolyMerge, Cases)
{
    struct Case {
        const char* name;
        EdPoly first, second;
        bool merged;
        std::vector<Vec3> positions;  // of the merged polygon, in order
    };
    EdPoly ulp = Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    // The smallest positive float. Subtracting it from x = 1 or x = 2 changes nothing, so the
    // texture coordinates still agree and the difference shows in the frame alone.
    ulp.texOrigin.x = std::nextafter(0.0f, 1.0f);
    ulp.ComputeTexCoords();
    EdPoly otherMaterial = Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    otherMaterial.material = 4;
    EdPoly otherLink = Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    otherLink.brushLinkPoly = 2;
    EdPoly mirroredUv = Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    mirroredUv.flags &= ~PF_UV_MATRIX;
    EdPoly square = kUnitSquare;
    square.flags &= ~PF_UV_MATRIX;
    for (EdVertex& v : mirroredUv.verts)  // u runs the other way beyond x = 1
        v.uv.x = 1.0f - (v.pos.x - 1.0f);
    // In the first case (1,1) and (1,0) stay in the loop although they are now collinear; merging
    // does not tidy them away. The L-shaped case has a full shared edge but would turn inwards at
    // (1,0), so it is refused.
    const std::vector<Case> cases = {
        {"two unit squares", kUnitSquare, Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}), true,
         {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}}},
        {"L-shaped union", kUnitSquare, Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, -1, 0}}), false, {}},
        {"two triangles into a quad", Floor({{1, 1, 0}, {0, 0, 0}, {0, 1, 0}}),
         Floor({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}), true, {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
        {"texture origin one ulp apart", kUnitSquare, ulp, false, {}},
        {"other material", kUnitSquare, otherMaterial, false, {}},
        {"other brush link", kUnitSquare, otherLink, false, {}},
        {"mirrored texture", square, mirroredUv, false, {}},
        {"apart", kUnitSquare, Floor({{3, 0, 0}, {3, 1, 0}, {4, 1, 0}, {4, 0, 0}}), false, {}},
        {"facing the other way", kUnitSquare, Floor({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdPoly out;
        out.tag = 99;
        EXPECT_EQ(c.first.TryMerge(out, c.second), c.merged);
        if (!c.merged) {
            EXPECT_EQ(out.tag, 99);  // out untouched
            continue;
        }
        EXPECT_EQ(Positions(out), c.positions);
        EXPECT_EQ(out.material, c.first.material);
        EXPECT_EQ(out.plane.n, Vec3(0, 0, 1));
        // The six-vertex result reaches x = 2, while the quad made of two triangles ends at x = 1.
        EXPECT_EQ(out.bounds.maxv.x, c.positions.size() == 6 ? 2.0f : 1.0f);
    }
}

// The index given to SharesEdge names an edge of the polygon it is called on, and an empty other
// polygon shares none. Touches takes the largest gap that still counts as contact.
TEST(EdPolyMerge, ContactTests)
{
    const EdPoly right = Floor({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    EXPECT_TRUE(kUnitSquare.Touches(right, 0.0f));
    EXPECT_TRUE(kUnitSquare.SharesEdge(right, 2));   // (1,1) -> (1,0)
    EXPECT_FALSE(kUnitSquare.SharesEdge(right, 0));
    EXPECT_FALSE(kUnitSquare.SharesEdge(EdPoly(), 2));
    // The gap is 0.001, so contact fails at distance 0 and holds at 0.002.
    const EdPoly near = Floor({{1.001f, 0, 0}, {1.001f, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    EXPECT_FALSE(kUnitSquare.Touches(near, 0.0f));
    EXPECT_TRUE(kUnitSquare.Touches(near, 0.002f));
    EdPoly patch(right);
    // The positions still share an edge with the square; the patch width alone rules out contact.
    patch.patchWidth = 2;
    EXPECT_FALSE(kUnitSquare.Touches(patch, 0.0f));  // exactly one is a patch
}

// The return value is the number of vertices removed. Callers must go by it rather than by the
// output, because a result of 0 may leave the output untouched or overwritten.
TEST(EdPolyRepair, RemoveCollinearVertices)
{
    EdPoly pentagon = PolyFrom({{0, 0, 0}, {0, 1, 0}, {0.5f, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    for (EdVertex& v : pentagon.verts)
        v.uv = Vec2(2 * v.pos.x, v.pos.y);  // consistent along the edge
    EdPoly out;
    out.tag = 5;
    EdPoly exempt(pentagon);
    exempt.flags |= PF_NO_TFIX;
    EXPECT_EQ(exempt.RemoveCollinearVertices(out, PLANE_EPSILON), 0);
    EXPECT_EQ(out.tag, 5);  // untouched

    EXPECT_TRUE(pentagon.HasCollinearVertex(PLANE_EPSILON));
    EXPECT_EQ(pentagon.RemoveCollinearVertices(out, PLANE_EPSILON), 1);
    EXPECT_EQ(Positions(out), (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));

    // uv that jump at the middle vertex keep it, unless the frame makes uv.
    EdPoly jump(pentagon);
    // The vertex is still collinear in position, but dropping it would shift the texture along the
    // top edge.
    jump.verts[2].uv.x += 0.01f;
    EXPECT_EQ(jump.RemoveCollinearVertices(out, PLANE_EPSILON), 0);
    EXPECT_EQ(out.verts.count, 5);  // overwritten all the same
    // With this flag the frame determines the coordinates, so the stored jump no longer protects
    // the vertex.
    jump.flags |= PF_UV_MATRIX;
    EXPECT_EQ(jump.RemoveCollinearVertices(out, PLANE_EPSILON), 1);

    EXPECT_FALSE(kUnitSquare.HasCollinearVertex(PLANE_EPSILON));
    out.tag = 6;
    EXPECT_EQ(kUnitSquare.RemoveCollinearVertices(out, PLANE_EPSILON), 0);
    EXPECT_EQ(out.tag, 6);
}

// Puts a neighbour's vertex into an edge it lies on, so that both polygons have the same vertex
// there. The result is the number inserted, and on 0 the output keeps its old contents.
TEST(EdPolyRepair, InsertTVertices)
{
    const float tol = VERTEX_EPSILON;
    const EdPoly square = kUnitSquare;  // edge (0,1) -> (1,1) runs along y = 1
    EdPoly out;
    out.tag = 1;
    // A neighbour whose vertex lies within tol of the edge end: ignored.
    const EdPoly endNeighbour = Floor({{0.0002f, 1, 0}, {0, 2, 0}, {1, 2, 0}});
    EXPECT_EQ(square.InsertTVertices(out, endNeighbour, tol), 0);
    EXPECT_EQ(out.tag, 1);
    // One 0.0001 off the middle of the edge: inserted at exactly its position.
    const Vec3 t(0.5f, 1.0001f, 0);
    const EdPoly middleNeighbour = Floor({t, {0, 2, 0}, {1, 2, 0}});
    EXPECT_EQ(square.InsertTVertices(out, middleNeighbour, tol), 1);
    ASSERT_EQ(out.verts.count, 5);
    // The edge runs from vertex 1 to vertex 2, so the new vertex takes index 2. It copies the
    // neighbour's position bit for bit instead of being projected onto the edge, which would leave
    // a crack of 0.0001.
    EXPECT_TRUE(SameBits(out.verts[2].pos, t));
    EXPECT_EQ(out.bounds.maxv.y, 1.0001f);
    EXPECT_NEAR(out.verts[2].uv.x, 0.25f, 1e-6f);  // attributes follow the plane
    EdPoly exempt(square);
    exempt.flags |= PF_NO_TFIX;
    EXPECT_EQ(exempt.InsertTVertices(out, middleNeighbour, tol), 0);
}

// Inserts a vertex in place and reports whether it did so. An axis of -1 means that the point must
// itself lie on an edge.
TEST(EdPolyRepair, InsertPointOnEdge)
{
    EdPoly square = kUnitSquare;
    // Within the vertex distance of a vertex of another edge: refused.
    EXPECT_FALSE(square.InsertPointOnEdge(Vec3(1, 0.0002f, 0), -1, PLANE_EPSILON, VERTEX_EPSILON));
    EXPECT_FALSE(square.InsertPointOnEdge(Vec3(0.5f, 0.5f, 1), -1, PLANE_EPSILON, VERTEX_EPSILON));  // off the plane
    EXPECT_EQ(square.verts.count, 4);
    // This point is on the closing edge from (1,0) to (0,0), so the vertex is appended at index 4.
    EXPECT_TRUE(square.InsertPointOnEdge(Vec3(0.25f, 0, 0), -1, PLANE_EPSILON, VERTEX_EPSILON));
    EXPECT_EQ(Positions(square)[4], Vec3(0.25f, 0, 0));
    // With an axis (a click in a 2D view along y), only that component comes
    // from the edge whose projection lies nearest: here the top edge.
    EdPoly wall = PolyFrom({{0, 0, 0}, {0, 0, 1}, {2, 0, 1}, {2, 0, 0}});
    // Seen along y, the point is 0.1 from the top edge and farther from the others. The 7 is
    // replaced by the edge's y of 0, but z stays 0.9, so the outline dents to the clicked point.
    EXPECT_TRUE(wall.InsertPointOnEdge(Vec3(1, 7, 0.9f), 1, PLANE_EPSILON, VERTEX_EPSILON));
    EXPECT_EQ(wall.verts[2].pos, Vec3(1, 0, 0.9f));
    // The square now has five vertices; indices 2 and 3 both lie 1 from the line x = 0.
    EXPECT_EQ(square.FarthestFromLine(Vec3(0, 0, 0), Vec3(0, 1, 0)), 3);  // ties go to the later index
    EXPECT_EQ(EdPoly().FarthestFromLine(Vec3(0, 0, 0), Vec3(0, 1, 0)), -1);
}

TEST(EdPolyRepair, WeldingAndSlivers)
{
    // Each short side collapses to a point, which leaves two vertices. That is no polygon, so the
    // loop is emptied.
    EdPoly sliver = PolyFrom({{0, 0, 0}, {10, 0, 0}, {10, 0.0001f, 0}, {0, 0.0002f, 0}});
    sliver.WeldCloseVertices(VERTEX_EPSILON);
    EXPECT_EQ(sliver.verts.count, 0);

    EdPoly close = PolyFrom({{0, 0, 0}, {0, 1, 0}, {0.0001f, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    close.WeldCloseVertices(VERTEX_EPSILON);
    EXPECT_EQ(Positions(close), (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));

    Geom::PointWelder welder(1.0f, VERTEX_EPSILON);
    EdPoly out;
    out.tag = 3;
    // The order matters: this call fills the welder with the corners that the next polygon snaps
    // to.
    EXPECT_EQ(kUnitSquare.WeldVertices(welder, out), 0);  // stores the corners
    EXPECT_EQ(out.tag, 3);
    // The first and third vertices are 0.0001 and 0.0002 off stored corners and move onto them.
    // The last is 0.5 from the nearest corner and stays, so the count is 2.
    const EdPoly shifted = Floor({{0.0001f, 0, 0}, {0, 1, 0}, {1, 1.0002f, 0}, {1.5f, 0, 0}});
    EXPECT_EQ(shifted.WeldVertices(welder, out), 2);
    EXPECT_EQ(Positions(out), (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1.5f, 0, 0}}));
    EXPECT_EQ(out.bounds.maxv.y, 1.0f);
}

// A split needs exactly two selected vertices that are not neighbours. Both end up in each piece,
// since the diagonal between them becomes an edge of both.
TEST(EdPolyRepair, Splits)
{
    EdPoly hexagon = Floor({{0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 0, 0}, {1, -1, 0}});
    EdPoly out;
    struct Case {
        const char* name;
        std::vector<int32_t> selected;
        bool result;
    };
    const Case refused[] = {{"neighbours", {1, 2}, false}, {"three", {0, 2, 4}, false}, {"one", {3}, false}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EdPoly poly(hexagon);
        for (int32_t k : c.selected)
            poly.verts[k].flags = EV_SELECTED;
        EXPECT_FALSE(poly.SplitAtSelectedVertices(out, PLANE_EPSILON));
        EXPECT_EQ(poly.verts.count, 6);
    }
    EdPoly poly(hexagon);
    poly.verts[1].flags = EV_SELECTED;
    poly.verts[4].flags = EV_SELECTED;
    ASSERT_TRUE(poly.SplitAtSelectedVertices(out, PLANE_EPSILON));
    // The original keeps vertices 0, 1, 4 and 5, and the output receives 1 to 4. Both keep the
    // winding, so the facing does not change.
    EXPECT_EQ(Positions(poly), (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {2, 0, 0}, {1, -1, 0}}));
    EXPECT_EQ(Positions(out), (std::vector<Vec3>{{0, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 0, 0}}));
    EXPECT_EQ(out.plane.n, Vec3(0, 0, 1));
    EXPECT_EQ(poly.bounds.minv.y, -1.0f);

    // A selected vertex stands for the edge that starts at it, so vertex 0 splits (0,0) to (0,1)
    // at its midpoint. Passing false ignores the selection and splits every edge.
    EdPoly edges(kUnitSquare);
    edges.verts[0].flags = EV_SELECTED;
    edges.SplitSelectedEdges(true);
    EXPECT_EQ(Positions(edges), (std::vector<Vec3>{{0, 0, 0}, {0, 0.5f, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
    EdPoly all(kUnitSquare);
    all.SplitSelectedEdges(false);
    EXPECT_EQ(all.verts.count, 8);
}
