/*
 * Checks the last stage of the navmesh build, which turns region outlines into triangles with
 * shared vertices, neighbour links and an order by area. Some tests run whole builds from input
 * triangles, while others fill the regions by hand and call Tessellate alone, so that an edge, a
 * weld or an area order can be set up exactly. The helpers read a triangle's corners and
 * neighbours by edge number and look up vertices by position. The final test builds again over an
 * existing mesh and over one loaded from a stream, and expects the mesh of a fresh builder both
 * times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Polygon3.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;
using NavTest::ProgressCall;
using NavTest::ProgressRecorder;

using NavMeshTessellate = NavTest::NavMeshLogTest;

// Lets loops go over the corners by number. k is expected in 0 to 2; other values fall through to
// vert2.
int32_t NavCorner(const NavTriangle& t, int32_t k)
{
    return k == 0 ? t.vert0 : k == 1 ? t.vert1 : t.vert2;
}

// Edge k runs from corner k to corner (k + 1) % 3, and this is the index of the triangle on its
// other side, or -1 where there is none.
int32_t NavAcross(const NavTriangle& t, int32_t k)
{
    return k == 0 ? t.adj0 : k == 1 ? t.adj1 : t.adj2;
}

// The edge index of t that runs between vertices a and b (either way), or -1.
int32_t NavEdgeOf(const NavTriangle& t, int32_t a, int32_t b)
{
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t p = NavCorner(t, k), q = NavCorner(t, (k + 1) % 3);
        if ((p == a && q == b) || (p == b && q == a))
            return k;
    }
    return -1;
}

float NavTriangleArea(const NavMeshBuilder& b, const NavTriangle& t)
{
    const Vec3 &p = b.vertices[t.vert0], &q = b.vertices[t.vert1], &r = b.vertices[t.vert2];
    // The length of the cross product drops its sign, so the area comes out the same for either
    // winding.
    return 0.5f * Cross(q - p, r - p).Length();
}

float NavMeshArea(const NavMeshBuilder& b)
{
    float sum = 0.0f;
    for (const NavTriangle& t : b.triangles)
        sum += NavTriangleArea(b, t);
    return sum;
}

// Each triangle's corners as positions with its region and flags, in list
// order: two meshes compare equal whatever their vertex numbering.
std::vector<std::string> NavMeshText(const NavMeshBuilder& b)
{
    std::vector<std::string> text;
    for (const NavTriangle& t : b.triangles) {
        std::string line = "r" + std::to_string(t.region) + " f" + std::to_string(t.flags);
        for (int32_t k = 0; k < 3; ++k) {
            const Vec3& v = b.vertices[NavCorner(t, k)];
            line += " (" + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + ")";
            // Neighbours are triangle indices, so two texts match only if the triangles also come
            // in the same order. std::to_string prints six decimals, and smaller differences in
            // position do not show.
            line += " adj " + std::to_string(NavAcross(t, k));
        }
        text.push_back(line);
    }
    return text;
}

void NavAddRampAlone(NavMeshBuilder& b, float degrees)
{
    // The ramp rises along x over a run of 10: about 5.77 at 30 degrees and 11.92 at 50. Both
    // triangles run clockwise seen from above, as in a walkable floor, so the slope alone decides
    // whether they are kept.
    const float rise = 10.0f * std::tan(degrees * 3.14159265f / 180.0f);
    const Vec3 p00(0, 0, 0), p01(0, 10, 0), p11(10, 10, rise), p10(10, 0, rise);
    b.AddTriangle(NavTest::Tri(p00, p01, p11));
    b.AddTriangle(NavTest::Tri(p00, p11, p10));
}

// Whole builds with the default hull.
TEST_F(NavMeshTessellate, WholeBuilds)
{
    const struct {
        const char* name;
        std::function<void(NavMeshBuilder&)> fill;
        // A negative vertex count switches the row from exact counts to a lower bound on the mesh.
        // The wider floor gives two quads that share the two vertices on their border: 4 + 4 - 2 =
        // 6 vertices, 4 triangles, one region per tile.
        int32_t vertices, triangles, regions;  // -1: some
        const char* line;
    } rows[] = {
        {"10 x 10 floor", [](NavMeshBuilder& b) { AddFloor(b, 0, 0, 10, 10, 0); }, 4, 2, 1,
         "2 final navmesh tris found, 4 verts"},
        {"20 x 10 floor, two tiles", [](NavMeshBuilder& b) { AddFloor(b, 0, 0, 20, 10, 0); }, 6, 4, 2,
         "4 final navmesh tris found, 6 verts"},
        {"30-degree ramp", [](NavMeshBuilder& b) { NavAddRampAlone(b, 30.0f); }, -1, -1, -1, nullptr},
        {"50-degree ramp", [](NavMeshBuilder& b) { NavAddRampAlone(b, 50.0f); }, 0, 0, 0,
         "0 final navmesh tris found, 0 verts"},
        {"empty input", [](NavMeshBuilder&) {}, 0, 0, 0, "0 final navmesh tris found, 0 verts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture's log lasts for the whole test, so without this a line from an earlier row
        // could satisfy a later one.
        log.lines.clear();
        NavMeshBuilder b;
        row.fill(b);
        b.Build(Hull(), true);
        if (row.vertices >= 0) {
            EXPECT_EQ(b.vertices.count, row.vertices);
            EXPECT_EQ(b.triangles.count, row.triangles);
            EXPECT_EQ(b.regions.count, row.regions);
        } else {
            EXPECT_GT(b.triangles.count, 0);
            // A loose bound: the ramp's full surface is 100 / cos 30, about 115, and the mesh
            // loses some of it at the borders.
            EXPECT_GT(NavMeshArea(b), 50.0f);
        }
        if (row.line != nullptr) {
            EXPECT_TRUE(LoggedInOrder({row.line}));
        }
        // The rest of these two lines is not compared, just their beginning.
        EXPECT_TRUE(LoggedPrefix("tesselated in "));
        EXPECT_TRUE(LoggedPrefix("full navmesh build took "));
        // The spans are working data of the build and are gone once it ends, also when nothing was
        // built.
        EXPECT_EQ(b.spans.count, 0);
    }
}

TEST_F(NavMeshTessellate, TheFloorsMeshVerticesNeighboursAndProgress)
{
    NavMeshBuilder b;
    ProgressRecorder progress;
    // The delegate is bound to the recorder's address, so the recorder has to outlive the build.
    b.progress = decltype(b.progress)::FromMethod(&progress, &ProgressRecorder::Record);
    AddFloor(b, 0, 0, 10, 10, 0);
    b.Build(Hull(), true);

    // The outline runs from (0.25, 0.25) along +y, +x and -y; the
    // triangulation cuts the triangle of outline corners 2, 3, 0 first, then
    // 0, 1, 2, so corner 2 is seen first.
    Geom::Polygon3 outline;
    // The region still holds its outline after the build. Triangulating it again here confirms the
    // piece order on which the expected vertex numbering rests.
    for (const NavOutlinePoint& p : b.regions[0].outline)
        outline.points.Add(p.position);
    Array<Geom::PolygonPiece> pieces;
    outline.Triangulate(pieces);
    ASSERT_EQ(pieces.count, 2);
    EXPECT_EQ(std::vector<int32_t>(pieces[0].begin(), pieces[0].end()), (std::vector<int32_t>{2, 3, 0}));
    // Vertices are numbered in the order the triangles first use them: outline corners 2, 3, 0
    // from the first piece, then corner 1, the one new corner of the second.
    const std::vector<Vec3> expected = {Vec3(9.75f, 9.75f, 0.0f), Vec3(9.75f, 0.25f, 0.0f),
                                        Vec3(0.25f, 0.25f, 0.0f), Vec3(0.25f, 9.75f, 0.0f)};
    ASSERT_EQ(b.vertices.count, 4);
    std::vector<Vec3> seen(b.vertices.begin(), b.vertices.end());
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(b.triangles.count, 2);
    // The outline spans 0.25 to 9.75 both ways, so the area is 9.5 * 9.5 = 90.25.
    EXPECT_FLOAT_EQ(NavMeshArea(b), 90.25f);
    for (int32_t j = 0; j < 2; ++j) {
        const NavTriangle& t = b.triangles[j];
        EXPECT_EQ(t.region, 0);
        EXPECT_EQ(t.flags, 0);
        // Two triangles of one quad share just the diagonal, so one edge of each has the other as
        // neighbour and the remaining two edges have -1.
        int32_t across = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t n = NavAcross(t, k);
            if (n == -1)
                continue;
            EXPECT_EQ(n, 1 - j);
            EXPECT_GE(NavEdgeOf(b.triangles[1 - j], NavCorner(t, k), NavCorner(t, (k + 1) % 3)), 0);
            ++across;
        }
        EXPECT_EQ(across, 1);
    }
    // In these calls the first number moves within the voxel stage and the second across the
    // stages. The lists are compared whole, so an extra, missing or reordered call fails as well.
    const std::vector<ProgressCall> calls = {{0.0f, 0.0f, "voxelizing triangles"},
                                             {50.0f, 0.0f, "voxelizing triangles"},
                                             {0.0f, 25.0f, "macro regions + filtering"},
                                             {0.0f, 50.0f, "patitioning cells"},
                                             {0.0f, 75.0f, "contours"},
                                             {0.0f, 95.0f, "tesselating"}};
    EXPECT_EQ(progress.calls, calls);
}

TEST_F(NavMeshTessellate, TilesMeetAlongTheirBorder)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 20, 10, 0);
    b.Build(Hull(), true);
    ASSERT_EQ(b.regions.count, 2);
    // The edge on x = 16 and the triangle of each region that lies along it.
    int32_t low = -1, high = -1;
    // low and high follow vertex order, not height. The exact comparison with 16.0f holds only if
    // both tiles put their border vertices on precisely that x.
    for (int32_t i = 0; i < b.vertices.count; ++i)
        if (b.vertices[i].x == 16.0f)
            (low < 0 ? low : high) = i;
    ASSERT_GE(high, 0);
    // Indexed by region, which the count of 2 checked above keeps in range. A triangle is entered
    // if one of its edges joins the two border vertices.
    int32_t along[2] = {-1, -1};
    for (int32_t j = 0; j < b.triangles.count; ++j)
        if (NavEdgeOf(b.triangles[j], low, high) >= 0)
            along[b.triangles[j].region] = j;
    ASSERT_GE(along[0], 0);
    ASSERT_GE(along[1], 0);
    // The link has to hold in both directions: each triangle names the other across the shared
    // edge, although they belong to different regions.
    EXPECT_EQ(NavAcross(b.triangles[along[0]], NavEdgeOf(b.triangles[along[0]], low, high)), along[1]);
    EXPECT_EQ(NavAcross(b.triangles[along[1]], NavEdgeOf(b.triangles[along[1]], low, high)), along[0]);
}

// Regions filled by hand: an outline per region and its area id.
struct NavHandRegion {
    // The first point is not repeated at the end, the same form in which simplified outlines leave
    // SimplifyOutline.
    std::vector<Vec3> outline;
    int32_t area;
};

void NavFillRegions(NavMeshBuilder& b, const std::vector<NavHandRegion>& regions)
{
    b.regions.Clear();
    for (const NavHandRegion& r : regions) {
        // The reference is fetched anew for each region after its Add, since adding an element may
        // move the array's storage.
        NavRegion& region = b.regions[b.regions.Add(NavRegion())];
        for (const Vec3& p : r.outline)
            region.outline.Add(NavOutlinePoint{p, 0});
        region.area = r.area;
    }
}

int32_t NavVertexAt(const NavMeshBuilder& b, const Vec3& p)
{
    // Exact equality, so this also shows whether a corner kept its position. Where several
    // vertices match, the lowest index is returned.
    for (int32_t i = 0; i < b.vertices.count; ++i)
        if (b.vertices[i] == p)
            return i;
    return -1;
}

TEST_F(NavMeshTessellate, AnEdgeOfThreeTrianglesIsLoggedOnce)
{
    const Vec3 a(0, 0, 0), c(0, 1, 0);
    NavMeshBuilder b;
    NavFillRegions(b, {{{a, c, Vec3(1, 0, 0)}, -1}, {{a, c, Vec3(-1, 0, 0)}, -1}, {{a, c, Vec3(1, 1, 0)}, -1}});
    // The bad edge makes the call return false, yet the mesh is still completed: three triangles
    // and five vertices, namely a, c and one outer corner for each triangle.
    EXPECT_FALSE(b.Tessellate());
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "error: bad navmesh triangle edge found! => shared by more than two triangles"),
              1);
    ASSERT_EQ(b.triangles.count, 3);
    const int32_t va = NavVertexAt(b, a), vc = NavVertexAt(b, c);
    // The first two triangles on the edge are linked with each other. The third finds the edge
    // taken and keeps -1 without disturbing that link.
    const int32_t expected[3] = {1, 0, -1};
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const int32_t k = NavEdgeOf(b.triangles[j], va, vc);
        ASSERT_GE(k, 0);
        EXPECT_EQ(NavAcross(b.triangles[j], k), expected[j]);
    }
    EXPECT_TRUE(LoggedInOrder({"3 final navmesh tris found, 5 verts"}));
}

TEST_F(NavMeshTessellate, TrianglesComeInAreaThenRegionThenTriangulationOrder)
{
    // Quads of two triangles each, apart from one another.
    const auto quad = [](float x, int32_t area) {
        return NavHandRegion{{Vec3(x, 0, 0), Vec3(x, 1, 0), Vec3(x + 1, 1, 0), Vec3(x + 1, 0, 0)}, area};
    };
    // By area the regions group as 1 and 3 (area -1), 2 and 4 (area 0), then 0 (area 2). Regions
    // of equal area keep their own order, and each contributes two triangles.
    const std::vector<NavHandRegion> regions = {quad(0, 2), quad(2, -1), quad(4, 0), quad(6, -1), quad(8, 0)};
    NavMeshBuilder sorted;
    NavFillRegions(sorted, regions);
    EXPECT_TRUE(sorted.Tessellate());

    // The same regions all of one area keep the triangulation's order.
    std::vector<NavHandRegion> unsortedRegions = regions;
    for (NavHandRegion& r : unsortedRegions)
        r.area = 7;
    NavMeshBuilder unsorted;
    NavFillRegions(unsorted, unsortedRegions);
    EXPECT_TRUE(unsorted.Tessellate());

    std::vector<int32_t> order;
    for (const NavTriangle& t : sorted.triangles)
        order.push_back(t.region);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 1, 3, 3, 2, 2, 4, 4, 0, 0}));
    // Positions of each region's triangles, in order, match the unsorted ones.
    const auto corners = [](const NavMeshBuilder& b, int32_t region) {
        std::vector<Vec3> points;
        for (const NavTriangle& t : b.triangles)
            if (t.region == region)
                for (int32_t k = 0; k < 3; ++k)
                    points.push_back(b.vertices[NavCorner(t, k)]);
        return points;
    };
    for (int32_t r = 0; r < 5; ++r)
        EXPECT_EQ(corners(sorted, r), corners(unsorted, r)) << "region " << r;
}

TEST(NavMeshTriangleSort, AThousandTrianglesSortStably)
{
    // 1,000 triangles: the merges of 250 go through the buffer, the last
    // (500 and 500, above its 437 slots) by rotation.
    NavMeshBuilder b;
    // Three areas over 30 regions give ten regions per area, so a triangle has many equals and an
    // unstable sort would show.
    const int32_t areas[3] = {5, -1, 0};
    for (int32_t r = 0; r < 30; ++r)
        b.regions[b.regions.Add(NavRegion())].area = areas[r % 3];
    // std::mt19937 yields the same sequence for a seed on any conforming library, and taking the
    // remainder directly keeps the regions the same too.
    std::mt19937 random(77);
    std::vector<NavTriangle> expected;
    for (int32_t i = 0; i < 1000; ++i) {
        // vert0 holds the insertion number and so identifies the triangle after sorting. The
        // vertex indices point at nothing, as the sort needs just the region and its area.
        const NavTriangle t{i, i + 1, i + 2, -1, -1, -1, 0, int32_t(random() % 30)};
        b.triangles.Add(t);
        expected.push_back(t);
    }
    // The area is looked up through the region, as the triangle itself does not carry it.
    // std::stable_sort serves as the reference for ties.
    std::stable_sort(expected.begin(), expected.end(), [&b](const NavTriangle& x, const NavTriangle& y) {
        return b.regions[x.region].area < b.regions[y.region].area;
    });
    b.SortTrianglesByArea();
    ASSERT_EQ(b.triangles.count, 1000);
    for (int32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(b.triangles[i].vert0, expected[size_t(i)].vert0) << i;
        ASSERT_EQ(b.triangles[i].region, expected[size_t(i)].region) << i;
    }
}

TEST_F(NavMeshTessellate, NeighboursIgnoreWinding)
{
    // Third corners on opposite sides: one outline runs clockwise, the other
    // counter-clockwise, so both triangles run from a to c.
    const Vec3 a(0, 0, 0), c(0, 1, 0);
    NavMeshBuilder b;
    NavFillRegions(b, {{{a, c, Vec3(1, 0, 0)}, -1}, {{a, c, Vec3(-1, 0, 0)}, -1}});
    EXPECT_TRUE(b.Tessellate());
    ASSERT_EQ(b.triangles.count, 2);
    const int32_t va = NavVertexAt(b, a), vc = NavVertexAt(b, c);
    for (int32_t j = 0; j < 2; ++j) {
        const NavTriangle& t = b.triangles[j];
        const int32_t k = NavEdgeOf(t, va, vc);
        ASSERT_GE(k, 0);
        // Confirms the setup: in a mesh of uniform winding, neighbours run their shared edge in
        // opposite directions, while here both run it the same way. The link below therefore shows
        // that edges are matched without regard to direction.
        EXPECT_EQ(NavCorner(t, k), va) << "triangle " << j << " runs from a to c";
        EXPECT_EQ(NavAcross(t, k), 1 - j);
    }
}

TEST_F(NavMeshTessellate, CornersWeldOnlyAtEqualPositions)
{
    const struct {
        const char* name;
        float sharedX;  // region 1's copy of the corner (0, 0, 0)... at x
        int32_t vertices;
        int32_t neighbour;  // of triangle 0 across the shared edge
    } rows[] = {
        {"-0 and +0 weld", -0.0f, 4, 1},
        {"one ulp apart stay apart", std::nextafter(0.0f, 1.0f), 5, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Vec3 a(0, 0, 0), c(0, 1, 0);
        NavMeshBuilder b;
        NavFillRegions(b, {{{a, c, Vec3(1, 0, 0)}, -1}, {{Vec3(row.sharedX, 0, 0), c, Vec3(-1, 0, 0)}, -1}});
        EXPECT_TRUE(b.Tessellate());
        EXPECT_EQ(b.vertices.count, row.vertices);
        ASSERT_EQ(b.triangles.count, 2);
        const int32_t k = NavEdgeOf(b.triangles[0], NavVertexAt(b, a), NavVertexAt(b, c));
        ASSERT_GE(k, 0);
        EXPECT_EQ(NavAcross(b.triangles[0], k), row.neighbour);
    }
}

// A builder rebuilt, or built after a Read, gives the mesh of a fresh builder
// fed the input as the first build left it.
TEST_F(NavMeshTessellate, ARebuildReplacesTheMesh)
{
    NavMeshBuilder first;
    AddFloor(first, 0, 0, 20, 10, 0);
    first.AddTriangle(NavTest::Tri(Vec3(3, 3, 0), Vec3(3, 4, 1), Vec3(4, 4, 0), 1));
    first.Build(Hull(), true);
    ASSERT_GT(first.triangles.count, 0);

    NavMeshBuilder fresh;
    // The input is taken from the first builder after its build, not made afresh, so both later
    // builds start from the same triangles even if building altered them.
    for (const NavInputTriangle& t : first.inputTriangles)
        fresh.AddTriangle(t);
    fresh.Build(Hull(), true);

    // If results of the earlier build were kept and added to, the text and the vertex count would
    // differ from the fresh ones.
    first.Build(Hull(), true);
    EXPECT_EQ(NavMeshText(first), NavMeshText(fresh));
    EXPECT_EQ(first.vertices.count, fresh.vertices.count);

    // A record of another mesh read into a third builder before its build.
    NavMeshBuilder other;
    AddFloor(other, 0, 0, 6, 30, 0);
    other.Build(Hull(), false);
    MemoryStream record;
    ASSERT_TRUE(other.Write(record));
    // Writing leaves the stream at its end, so it has to go back to the start before it can be
    // read.
    ASSERT_TRUE(record.Rewind());
    NavMeshBuilder read;
    for (const NavInputTriangle& t : first.inputTriangles)
        read.AddTriangle(t);
    // Read comes after the input triangles were added. The final comparison holds only if it
    // leaves them in place and the build then discards the mesh it loaded.
    ASSERT_TRUE(read.Read(record));
    // Shows that the other mesh really was loaded; otherwise the build below would start from an
    // empty builder and prove nothing.
    ASSERT_EQ(read.triangles.count, other.triangles.count);
    read.Build(Hull(), true);
    EXPECT_EQ(NavMeshText(read), NavMeshText(fresh));
    EXPECT_EQ(read.vertices.count, fresh.vertices.count);
}

}  // namespace
