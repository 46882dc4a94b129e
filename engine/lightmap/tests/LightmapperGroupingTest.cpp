// Grouping triangles into charts: the joining rules, merging, the isolated
// pass, chart borders and the chart order.
#include <cmath>
#include <string>
#include <vector>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Builds small scenes from quads, cube faces, patches and loose triangles, groups them and checks
// which triangles end up sharing a chart. A grouping test adds its geometry first, then calls
// GroupScene and reads the result from two sides that must agree: the triangle list of a chart and
// the chart index of a triangle. The consistency check also counts a summary line in the log the
// fixture holds, so tests that call it for several scenes clear that log before each one. Charts
// are identified by their first triangle or by pointer where their index may change.
class LightmapperGroupingTest : public LightmapperTest {
protected:
    // A quad as (c0 c1 c2) and (c0 c2 c3); the diagonal is edge 2 of the
    // first triangle and edge 0 of the second.
    static void AddQuad(Lightmapper& lightmapper, const Geom::Vec3& c0, const Geom::Vec3& c1, const Geom::Vec3& c2,
                        const Geom::Vec3& c3, int32_t flags = 0, int32_t id = -1)
    {
        // Both halves get the same flags and id, so a quad with an id of 0 or more counts as one
        // polygon. A failed ASSERT leaves only this helper; the calling test runs on.
        for (LightmapInputTriangle input :
             {Triangle(c0, c1, c2, "mat", 0, flags), Triangle(c0, c2, c3, "mat", 0, flags)}) {
            input.id = id;
            ASSERT_GE(lightmapper.AddTriangle(input), 0);
        }
    }
    // The faces of the unit cube, wound to face outwards: -x +x -y +y -z +z.
    static void AddCubeFace(Lightmapper& lightmapper, int32_t face, int32_t id = -1)
    {
        // Neighbouring faces repeat the same exact corner values, so the triangles of two faces
        // meet along whole cube edges.
        static const float kFaces[6][4][3] = {
            {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
            {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
            {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        };
        const auto corner = [&](int32_t k) {
            return Geom::Vec3(kFaces[face][k][0], kFaces[face][k][1], kFaces[face][k][2]);
        };
        AddQuad(lightmapper, corner(0), corner(1), corner(2), corner(3), 0, id);
    }
    // The caller owns the result and must delete it. Extra flags are added to the default ones,
    // not put in their place.
    static Lightmapper* WithTexelSize(float size, int32_t extraFlags = 0)
    {
        LightmapperSettings settings;
        settings.texelSize = size;
        settings.flags |= extraFlags;
        return new Lightmapper(settings);
    }
    // The chart of every triangle, each chart named by its first triangle.
    static std::vector<int32_t> ChartShape(const Lightmapper& lightmapper)
    {
        // Naming a chart by its first triangle instead of its index makes two results comparable
        // by membership. A triangle without a chart gives -1.
        std::vector<int32_t> shape;
        for (const LightmapTriangle& triangle : lightmapper.triangles)
            shape.push_back(triangle.chart >= 0 ? lightmapper.charts[triangle.chart]->triangles[0] : -1);
        return shape;
    }
    // Every chart holds triangles, and every triangle sits in the chart its
    // index names.
    void ExpectConsistentCharts(const Lightmapper& lightmapper)
    {
        for (int32_t i = 0; i < lightmapper.charts.count; ++i) {
            EXPECT_FALSE(lightmapper.charts[i]->triangles.IsEmpty()) << i;
            for (int32_t t : lightmapper.charts[i]->triangles)
                EXPECT_EQ(lightmapper.triangles[t].chart, i) << t;
        }
        // The count must be exactly 1, so a second grouping that finds the same number of charts
        // would fail here unless the log was cleared in between.
        EXPECT_EQ(log.Count((std::to_string(lightmapper.charts.count) + " groups found").c_str()), 1);
    }
};

// The two triangles are the halves of a unit square, coplanar and sharing the diagonal. Geometry
// therefore never keeps them apart, and only the flags and ids in the table decide between one
// chart and two.
TEST_F(LightmapperGroupingTest, JoiningRulesTable)
{
    struct Case {
        const char* name;
        int32_t flags0, flags1;
        int32_t id0, id1;
        int32_t charts;
    };
    // The chart class is a three-bit field (the mask 7 below); this puts the value 1 in it.
    const int32_t classBits = 1 << kLightmapChartClassShift;
    const int32_t texelScale1 = 1 << kLightmapTexelScaleShift;
    // A shared id outranks the chart class: two classed triangles stay apart with id -1 but join
    // with id 4 on both. Different ids alone separate nothing, as 4 and 5 still give one chart.
    const Case cases[] = {
        {"coplanar pair", 0, 0, -1, -1, 1},
        {"texel-size indexes 0 and 1", 0, texelScale1, -1, -1, 2},
        {"texel-size index 1 both", texelScale1, texelScale1, -1, -1, 1},
        {"one with a chart class", classBits, 0, -1, -1, 1},
        {"both with a chart class", classBits, classBits, -1, -1, 2},
        {"both with a chart class, one polygon", classBits, classBits, 4, 4, 1},
        {"two polygons", 0, 0, 4, 5, 1},
        {"one sky, one not", kLightmapSky, 0, -1, -1, 2},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(true, false);
        LightmapInputTriangle first = Triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, "mat", 0, c.flags0);
        LightmapInputTriangle second = Triangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, "mat", 0, c.flags1);
        first.id = c.id0;
        second.id = c.id1;
        lightmapper.AddTriangle(first);
        lightmapper.AddTriangle(second);
        GroupScene(lightmapper);
        EXPECT_EQ(lightmapper.charts.count, c.charts) << c.name;
        ExpectConsistentCharts(lightmapper);
        // A triangle with a chart class joins no chart: one without may join
        // the chart it founds.
        for (int32_t t = 0; t < 2; ++t)
            if ((lightmapper.triangles[t].flags & (7 << kLightmapChartClassShift)) && c.id0 < 0) {
                // Being first in its chart shows that the triangle founded it. The one-polygon
                // case is left out by its id, because there triangle 1 has a class and still sits
                // in the chart that triangle 0 founded.
                EXPECT_EQ(lightmapper.charts[lightmapper.triangles[t].chart]->triangles[0], t) << c.name;
            }
    }
}

// Faces 1, 3 and 5 are +x, +y and +z. With id -1 each cube face gets a chart of its own, as the
// border test below shows, so the common id 9 is what brings these six triangles together.
TEST_F(LightmapperGroupingTest, OnePolygonFacingThreeAxesIsOneChart)
{
    Lightmapper lightmapper(true, false);
    for (int32_t face : {1, 3, 5})
        AddCubeFace(lightmapper, face, 9);
    GroupScene(lightmapper);
    ASSERT_EQ(lightmapper.charts.count, 1);
    EXPECT_EQ(lightmapper.charts[0]->triangles.count, 6);
    ExpectConsistentCharts(lightmapper);
}

TEST_F(LightmapperGroupingTest, AFoldInTheProjectionStartsAChartOfItsOwn)
{
    struct Case {
        const char* name;
        Geom::Vec3 apex;                         // the third triangle: on the square's edge x = 1, facing +z
        bool joins;
    };
    const Case cases[] = {
        {"folds back over the square", {0.3f, 0.5f, 0.2f}, false},
        {"continues the square", {2.0f, 0.5f, 0.1f}, true},
        {"overlaps by less than the tolerance", {0.995f, 0.5f, 0.001f}, true},
        {"overlaps by more than the tolerance", {0.98f, 0.5f, 0.001f}, false},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(true, false);
        AddQuad(lightmapper, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
        // The order of the edge's two corners flips with the side the apex is on. For an apex at x
        // < 1, (1,0,0) (1,1,0) apex has a normal z of 1 - x, which is positive; beyond the edge
        // the swapped order gives x - 1.
        const bool inward = c.apex.x < 1.0f;   // wound to face +z either way
        ASSERT_EQ(lightmapper.AddTriangle(inward ? Triangle({1, 0, 0}, {1, 1, 0}, c.apex)
                                                 : Triangle({1, 1, 0}, {1, 0, 0}, c.apex)),
                  2);
        GroupScene(lightmapper);
        // With equal keys the facing cannot be the reason for a second chart, which leaves the
        // fold as the cause.
        ASSERT_EQ(lightmapper.triangles[2].chartKey, lightmapper.triangles[0].chartKey) << c.name;
        EXPECT_EQ(lightmapper.triangles[2].chart == lightmapper.triangles[0].chart, c.joins) << c.name;
        EXPECT_EQ(lightmapper.charts.count, c.joins ? 1 : 2) << c.name;
        ExpectConsistentCharts(lightmapper);
    }
}

// Thirty quads of 100 x 10 form a strip 3000 texels long at texel size 1. That is too long for one
// chart under the limit but fits in two, so the bounded run must give 2 charts and the unbounded
// one 1.
TEST_F(LightmapperGroupingTest, AChartStopsGrowingAt2049Texels)
{
    for (bool noBounds : {false, true}) {
        log.lines.clear();
        // This is owned here and deleted at the end of each round. The checks in between are
        // EXPECTs, since an ASSERT would return from the test before the delete.
        Lightmapper* lightmapper = WithTexelSize(1.0f, noBounds ? LM_NO_CHART_BOUNDS : 0);
        for (int32_t i = 0; i < 30; ++i) {
            const float x = float(i) * 100.0f;
            AddQuad(*lightmapper, {x, 0, 0}, {x + 100, 0, 0}, {x + 100, 10, 0}, {x, 10, 0});
        }
        GroupScene(*lightmapper);
        int32_t triangles = 0;
        for (const LightmapGroup* chart : lightmapper->charts) {
            triangles += chart->triangles.count;
            if (noBounds) {
                // LM_NO_CHART_BOUNDS leaves the chart rectangles empty, and the triangle
                // rectangles checked below as well, so the size limit does not split the strip.
                EXPECT_TRUE(chart->chartRect.IsEmpty());
            } else {
                EXPECT_LT(chart->chartRect.Size().x - 2.0f, 2048.0f);
                EXPECT_GT(chart->chartRect.Size().x, 1000.0f);   // a merge stops only at the limit
            }
        }
        EXPECT_EQ(triangles, 60);
        EXPECT_EQ(lightmapper->charts.count, noBounds ? 1 : 2);
        ExpectConsistentCharts(*lightmapper);
        for (int32_t t = 0; t < 60; ++t)
            EXPECT_EQ(lightmapper->TriangleTexelRect(t).IsEmpty(), noBounds);
        delete lightmapper;
    }
}

// The triangle t = (0,0,0) (1,0,0) (5,0.1,1) faces -y, steeply; its
// neighbours across edges 0 and 1 face +z. Smoothing within 90 degrees lets
// it join their chart when they share one.
TEST_F(LightmapperGroupingTest, IsolatedTrianglesMoveToTheChartOfTwoNeighbours)
{
    struct Case {
        const char* name;
        int32_t neighbourIds[3];
        bool thirdNeighbour;
        bool moves;
    };
    // The first two neighbours touch each other only at the point (1,0,0), not along an edge. It
    // takes the shared id 7 to put them in one chart; with -1 each founds its own, and t then has
    // no chart that holds two of its neighbours.
    const Case cases[] = {
        {"two neighbours in one chart", {7, 7, -1}, false, true},
        {"three neighbours in three charts", {-1, -1, -1}, true, false},
        {"two neighbours in two charts", {-1, -1, -1}, false, false},
    };
    // The normal of t is (0, -1, 0.1), about 84 degrees from the +z of its first neighbour, so a
    // limit of 90 degrees just lets the two smooth together.
    const int32_t smooth90 = 3 << kLightmapSmoothingShift;
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(true, false);
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {5, 0.1f, 1}, "mat", 0, smooth90)), 0);
        LightmapInputTriangle n1 = Triangle({1, 0, 0}, {0, 0, 0}, {0.5f, -1, 0});
        LightmapInputTriangle n2 = Triangle({1, 0, 0}, {1, -2, 0}, {5, 0.1f, 1});
        LightmapInputTriangle n3 = Triangle({0, 0, 0}, {5, 0.1f, 1}, {2, 3, 0.4f});
        n1.id = c.neighbourIds[0];
        n2.id = c.neighbourIds[1];
        n3.id = c.neighbourIds[2];
        ASSERT_EQ(lightmapper.AddTriangle(n1), 1);
        ASSERT_EQ(lightmapper.AddTriangle(n2), 2);
        if (c.thirdNeighbour) {
            ASSERT_EQ(lightmapper.AddTriangle(n3), 3);
        }
        // The key is saved before grouping because a move overwrites it with the key of the chart
        // the triangle joins.
        const int32_t ownKey = lightmapper.triangles[0].chartKey;
        ASSERT_NE(ownKey, lightmapper.triangles[1].chartKey);
        GroupScene(lightmapper);
        EXPECT_EQ(lightmapper.triangles[0].chart == lightmapper.triangles[1].chart, c.moves) << c.name;
        EXPECT_EQ(log.Count("1 isolated group tris moved"), c.moves ? 1 : 0) << c.name;
        EXPECT_EQ(lightmapper.triangles[0].chartKey, c.moves ? lightmapper.triangles[1].chartKey : ownKey) << c.name;
        if (c.moves) {                           // connectivity follows the new key
            EXPECT_EQ(lightmapper.triangles[0].neighbours[0], 1);
            EXPECT_EQ(lightmapper.triangles[0].neighbours[1], 2);
        }
        ExpectConsistentCharts(lightmapper);
    }
}

// Bits 10, 11 and 12 of the flags mark edges 0, 1 and 2 of a triangle as chart borders. Each of
// the six faces has four outer edges, which gives 24 bits: every cube edge is counted once from
// either side.
TEST_F(LightmapperGroupingTest, ACubeHasItsFaceEdgesFlaggedAsBorders)
{
    Lightmapper lightmapper(true, false);
    for (int32_t face = 0; face < 6; ++face)
        AddCubeFace(lightmapper, face);
    for (LightmapTriangle& triangle : lightmapper.triangles)
        triangle.flags |= 0x8000;                // cleared with the border bits
    GroupScene(lightmapper);
    ASSERT_EQ(lightmapper.charts.count, 6);
    int32_t borders = 0;
    for (int32_t t = 0; t < 12; ++t) {
        const int32_t flags = lightmapper.triangles[t].flags;
        // The mask covers bits 13 to 15, so the 0x8000 set on every triangle before grouping must
        // be gone.
        EXPECT_EQ(flags & 0xe000, 0);
        for (int32_t k = 0; k < 3; ++k)
            borders += (flags >> (10 + k)) & 1;
        // The diagonal: edge 2 of a face's first triangle, edge 0 of its second.
        EXPECT_EQ(flags & (t % 2 == 0 ? 0x1000 : 0x400), 0) << t;
        // Triangles were added in pairs, so t ^ 1 is the other half of the same face: 0 with 1, 2
        // with 3.
        EXPECT_EQ(lightmapper.triangles[t].chart, lightmapper.triangles[t ^ 1].chart);
    }
    EXPECT_EQ(borders, 24);
    ExpectConsistentCharts(lightmapper);
}

TEST_F(LightmapperGroupingTest, ChartsAreSortedByTexelAreaThenWidth)
{
    Lightmapper lightmapper(true, false);
    // Patch charts are (length / 0.25 + 1) texels per side.
    const int32_t sizes[5][2] = {{4, 25}, {10, 10}, {25, 2}, {10, 10}, {25, 4}};
    // A side of n texels needs a length of (n - 1) * 0.25: 25 texels come from 6 units, as 6 /
    // 0.25 + 1 = 25.
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(lightmapper.AddPatch(FlatPatch(2, 2, float(sizes[i][0] - 1) * 0.25f, float(sizes[i][1] - 1) * 0.25f)),
                  i);
    lightmapper.AddPatchGroups();
    ASSERT_EQ(lightmapper.charts.count, 5);
    // Sorting reorders the pointers and leaves the charts where they are, so these stay valid and
    // still tell the two 10 x 10 charts apart, which their sizes could not.
    std::vector<const LightmapGroup*> before(lightmapper.charts.begin(), lightmapper.charts.end());
    AddQuad(lightmapper, {0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3});
    GroupScene(lightmapper);
    ASSERT_EQ(lightmapper.charts.count, 6);
    // The sizes are read through the saved pointers, which confirms that the charts were created
    // in patch order before the expected order relies on it.
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(before[i]->width, sizes[i][0]) << i;
        EXPECT_EQ(before[i]->height, sizes[i][1]) << i;
    }
    // Area 100: widths 25, 10, 10 (stable), 4; then area 50; then the quad's 5 x 5.
    const std::vector<const LightmapGroup*> expected = {before[4], before[1], before[3], before[0], before[2]};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(lightmapper.charts[i], expected[i]) << i;
    EXPECT_EQ(lightmapper.charts[5]->width, 5);
    EXPECT_EQ(lightmapper.charts[5]->height, 5);
    ExpectConsistentCharts(lightmapper);
    EXPECT_EQ(log.Count("LM: allocated, sorting..."), 1);
}

// Two lightmappers get the same input and must agree on chart order, on the order of triangles
// within each chart and on every triangle's flags, not just on the number of charts.
TEST_F(LightmapperGroupingTest, GroupingIsRepeatable)
{
    const auto build = [](Lightmapper& lightmapper) {
        // A 50 x 50 terrain of hills: 5,000 triangles facing many ways.
        const auto height = [](int32_t x, int32_t y) {
            // The height depends only on the grid point, so cells that share a corner compute the
            // same value and their triangles meet exactly. The last term adds steps of 0.2, up to
            // 0.8, to roughen the hills.
            return 3.0f * std::sin(float(x) * 0.35f) * std::cos(float(y) * 0.25f) + float((x * 7 + y * 13) % 5) * 0.2f;
        };
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 50; ++x) {
                const Geom::Vec3 a(float(x), float(y), height(x, y)), b(float(x + 1), float(y), height(x + 1, y));
                const Geom::Vec3 c(float(x + 1), float(y + 1), height(x + 1, y + 1));
                const Geom::Vec3 d(float(x), float(y + 1), height(x, y + 1));
                lightmapper.AddTriangle(Triangle(a, b, c, "mat", (x / 10) % 2));
                lightmapper.AddTriangle(Triangle(a, c, d, "mat", (x / 10) % 2));
            }
    };
    Lightmapper first(true, false), second(true, false);
    build(first);
    build(second);
    ASSERT_EQ(first.triangles.count, 5000);
    GroupScene(first);
    GroupScene(second);
    // With only a few charts the comparison below would prove little, so the terrain has to break
    // up first.
    EXPECT_GT(first.charts.count, 10);
    ASSERT_EQ(first.charts.count, second.charts.count);
    for (int32_t i = 0; i < first.charts.count; ++i) {
        const Array<int32_t>& a = first.charts[i]->triangles;
        const Array<int32_t>& b = second.charts[i]->triangles;
        ASSERT_EQ(a.count, b.count) << i;
        for (int32_t k = 0; k < a.count; ++k)
            EXPECT_EQ(a[k], b[k]);
    }
    EXPECT_EQ(ChartShape(first), ChartShape(second));
    for (int32_t t = 0; t < 5000; ++t)
        EXPECT_EQ(first.triangles[t].flags, second.triangles[t].flags);
}

TEST_F(LightmapperGroupingTest, TrianglesCompareByProjectedArea)
{
    Lightmapper lightmapper(true, false);
    // Area 2 with normal (0, -0.8, 0.6): projected along y, 1.6; against a
    // flat area of 1.7.
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {2, 0, 0}, {0, 1.2f, 1.6f})), 0);
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 5}, {1.7f, 0, 5}, {0, 2, 5})), 1);
    EXPECT_FLOAT_EQ(lightmapper.TriangleArea(0), 2.0f);
    EXPECT_FLOAT_EQ(lightmapper.TriangleArea(1), 1.7f);
    EXPECT_TRUE(lightmapper.CompareTriangles(1, 0));
    EXPECT_FALSE(lightmapper.CompareTriangles(0, 1));
    // A triangle never precedes itself, as a strict ordering for sorting requires.
    EXPECT_FALSE(lightmapper.CompareTriangles(1, 1));
    float plain = 0.0f;
    EXPECT_NEAR(lightmapper.ProjectedTriangleArea(0, plain), 1.6f, 1e-5f);
    EXPECT_FLOAT_EQ(plain, 2.0f);
    // Without a plane normal on either side, plain areas decide.
    lightmapper.triangles[0].planeNormal = -1;
    // Only triangle 0 has lost its normal, yet that is enough to switch the comparison to plain
    // areas, 2.0 against 1.7, and the result turns round. The projected area reports the missing
    // normal as -1.
    EXPECT_TRUE(lightmapper.CompareTriangles(0, 1));
    EXPECT_FALSE(lightmapper.CompareTriangles(1, 0));
    EXPECT_EQ(lightmapper.ProjectedTriangleArea(0, plain), -1.0f);
}

// A patch's chart holds its grid's triangles only: a scene triangle on the
// patch's edges never moves into it.
TEST_F(LightmapperGroupingTest, SceneTrianglesStayOutOfPatchCharts)
{
    Lightmapper lightmapper(true, false);
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(2, 2)), 0);
    lightmapper.AddPatchGroups();
    // The patch's own triangles are already in the list after AddPatchGroups, so this count is
    // also the index the next scene triangle gets.
    const int32_t patchTriangles = lightmapper.triangles.count;
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "mat", 1)), patchTriangles);
    GroupScene(lightmapper);
    const int32_t chart = lightmapper.triangles[patchTriangles].chart;
    ASSERT_GE(chart, 0);
    // A patchIndex of -1 marks a chart that came from no patch; the single triangle in it shows
    // that none of the patch's triangles joined it either.
    EXPECT_EQ(lightmapper.charts[chart]->patchIndex, -1);
    EXPECT_EQ(lightmapper.charts[chart]->triangles.count, 1);
    EXPECT_EQ(log.Count("1 isolated group tris moved"), 0);
    ExpectConsistentCharts(lightmapper);
}
