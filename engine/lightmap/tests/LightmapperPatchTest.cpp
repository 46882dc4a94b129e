// Patches: the welded grid, its chart of triangles and the write-back.
#include <cmath>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Exercises the path of a patch through the lightmapper: AddPatch checks and stores the grid and
// returns its index or -1, AddPatchGroups turns it into one chart and up to two triangles per grid
// square, and WritePatchLightmapCoords copies corner results back to the grid and drops those
// triangles. The tests read the lightmapper's public arrays between these calls, so AddPatchGroups
// must come before any look at charts or triangles. The last test runs a whole Rebuild to check
// that patch-to-chart links survive the sorting of charts.
TEST_F(LightmapperTest, TwoByTwoPatchMakesOneChartOfTwoTriangles)
{
    Lightmapper lightmapper(true, false);
    LightmapInputPatch input = FlatPatch(2, 2);
    input.flags = 2 << kLightmapTexelScaleShift | kLightmapLit;   // texel scale 0.5; lit is the bake's to set
    ASSERT_EQ(lightmapper.AddPatch(input), 0);
    // Normals are indexes into lightmapper.normals, and -1 means none yet: a grid vertex gets one
    // only when WritePatchLightmapCoords hands it back.
    EXPECT_EQ(lightmapper.patches[0].vertices[0].normal, -1);
    lightmapper.AddPatchGroups();
    ASSERT_EQ(lightmapper.charts.count, 1);
    ASSERT_EQ(lightmapper.triangles.count, 2);
    const LightmapGroup& chart = *lightmapper.charts[0];
    EXPECT_EQ(chart.chartKey, -1);
    EXPECT_EQ(chart.patchIndex, 0);
    EXPECT_EQ(chart.texelSizeU, 0.125f);
    EXPECT_EQ(chart.texelSizeV, 0.125f);
    EXPECT_EQ(chart.triangles.count, 2);
    EXPECT_EQ(chart.boxTree.payloads.count, 2);
    EXPECT_GE(chart.boxTree.root, 0);

    const LightmapPatch& patch = lightmapper.patches[0];
    EXPECT_EQ(patch.chart, 0);
    EXPECT_EQ(patch.firstTriangle, 0);
    EXPECT_EQ(patch.triangleCount, 2);
    // The grid is stored row by row, so in a 2 x 2 patch A and B are 0 and 1 in the first row, D
    // and C are 2 and 3 in the second.
    const int32_t abd[3] = {0, 1, 2}, bcd[3] = {1, 3, 2};     // vertex indexes of A B D and B C D
    for (int32_t half = 0; half < 2; ++half) {
        const LightmapTriangle& triangle = lightmapper.triangles[half];
        // patchCell counts triangles, not squares: the two halves of the single square are 0 and
        // 1.
        EXPECT_EQ(triangle.patchCell, half);
        EXPECT_EQ(triangle.owner, 0);
        EXPECT_EQ(triangle.id, -1);
        EXPECT_EQ(triangle.chartKey, -1);
        EXPECT_EQ(triangle.chart, 0);
        EXPECT_EQ(triangle.group, 1);
        // The lit bit passed in with the input flags must not reach the triangles.
        EXPECT_EQ(triangle.flags & kLightmapLit, 0);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(triangle.positions[k], patch.vertices[(half ? bcd : abd)[k]].position);
            EXPECT_EQ(triangle.normals[k], triangle.planeNormal);
            EXPECT_GE(triangle.layoutCoords[k], 0);
        }
        EXPECT_EQ(lightmapper.normals[triangle.planeNormal].z, 1.0f);
    }
    // The two halves share the edge B D (edge 1 of A B D, edge 2 of B C D).
    EXPECT_EQ(lightmapper.triangles[0].edges[1], lightmapper.triangles[1].edges[2]);
    // Edge k runs from corner k to the next, so both halves name one welded edge record, whose
    // second triangle slot holds triangle 1.
    EXPECT_EQ(lightmapper.edges[lightmapper.triangles[0].edges[1]].triangles[1], 1);
}

TEST_F(LightmapperTest, NarrowPatchMakesAnEmptyChart)
{
    Lightmapper lightmapper(true, false);
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(1, 4)), 0);
    lightmapper.AddPatchGroups();
    // One column spans no square, yet the patch still gets a chart, so at this stage patch and
    // chart indexes match.
    EXPECT_EQ(lightmapper.charts.count, 1);
    EXPECT_EQ(lightmapper.charts[0]->triangles.count, 0);
    EXPECT_EQ(lightmapper.triangles.count, 0);
}

TEST_F(LightmapperTest, PatchClosureAndLongestLines)
{
    Lightmapper lightmapper(true, false);
    // A ring: the last column repeats the first, rows 1 apart in z.
    LightmapInputPatch ring = FlatPatch(4, 2);
    for (int32_t r = 0; r < 2; ++r) {
        const Geom::Vec3 around[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
        for (int32_t c = 0; c < 4; ++c)
            ring.vertices[r * 4 + c].position = around[c] + Geom::Vec3(0, 0, float(r));
    }
    ASSERT_EQ(lightmapper.AddPatch(ring), 0);
    // Columns 0 and 3 coincide in both rows, which closes the grid along U. The two rows stay 1
    // apart in z, so V is open.
    EXPECT_TRUE(lightmapper.patches[0].closedU);
    EXPECT_FALSE(lightmapper.patches[0].closedV);

    // The longest row and column by summed vertex distances.
    LightmapInputPatch rows = FlatPatch(3, 3);
    for (int32_t c = 0; c < 3; ++c)
        rows.vertices[3 + c].position = {2.0f * float(c), 1, 0};      // row 1: 4 long
    ASSERT_EQ(lightmapper.AddPatch(rows), 1);
    // Row 1 runs x = 0, 2, 4 and sums to 4, while rows 0 and 2 are only 2 long.
    EXPECT_EQ(lightmapper.patches[1].longestRow, 4.0f);
    // Column 2 runs (2, 0), (4, 1), (2, 2).
    const float column2 = (Geom::Vec3(4, 1, 0) - Geom::Vec3(2, 0, 0)).Length() +
                          (Geom::Vec3(2, 2, 0) - Geom::Vec3(4, 1, 0)).Length();
    EXPECT_EQ(lightmapper.patches[1].longestColumn, column2);
    EXPECT_FALSE(lightmapper.patches[1].closedU);

    LightmapInputPatch wrong = FlatPatch(3, 3);
    // A 4 x 3 grid needs 12 vertices and the array holds 9, so the patch is refused and takes no
    // index.
    wrong.width = 4;
    EXPECT_EQ(lightmapper.AddPatch(wrong), -1);
    EXPECT_EQ(lightmapper.patches.count, 2);
}

TEST_F(LightmapperTest, GridWithoutRowsOrColumnsIsRefused)
{
    Lightmapper lightmapper(true, false);
    // Width times height is 0 in each pair, so comparing that product with an empty vertex array
    // would not refuse these grids; the dimensions need a check of their own.
    for (const auto& [width, height] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}, std::pair{-1, 0}}) {
        EXPECT_EQ(lightmapper.AddPatch(FlatPatch(width, height)), -1) << width << " x " << height;
        EXPECT_EQ(lightmapper.patches.count, 0) << width << " x " << height;
    }
    // A single vertex is the smallest grid accepted. It gets index 0 because the refused ones left
    // nothing behind.
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(1, 1)), 0);
}

TEST_F(LightmapperTest, InfiniteVertexLosesOnlyItsTriangles)
{
    Lightmapper lightmapper(true, false);
    LightmapInputPatch input = FlatPatch(3, 3);
    input.vertices[0].position = {INFINITY, 0, 0};        // corner A of cell 0 only
    ASSERT_EQ(lightmapper.AddPatch(input), 0);
    lightmapper.AddPatchGroups();
    // Four squares give 8 triangles. Vertex 0 belongs only to A B D of the first square, so B C D
    // of that square survives.
    EXPECT_EQ(lightmapper.triangles.count, 7);
    // The list closes up over the lost triangle but patchCell keeps the grid's numbering, so entry
    // 0 is cell 1. The triangle index must not be used as the cell number.
    EXPECT_EQ(lightmapper.triangles[0].patchCell, 1);
    EXPECT_EQ(lightmapper.patches[0].triangleCount, 7);
}

// Cells 1e20 apart overflow the float cross product and 1e-20 apart
// underflow its squared length: both still span the plane z = 0, as the same
// triangles given alone do. A grid whose rows coincide spans none.
TEST_F(LightmapperTest, PatchCellsAtEveryScaleGetTheirPlaneNormal)
{
    // At 1e20 the cross product would be 1e40, beyond the float maximum of about 3.4e38. At 1e-20
    // it is 1e-40, whose square is 0 in float.
    const struct {
        const char* name;
        float spacingU, spacingV;
        int32_t triangles;
    } cases[] = {
        {"1 apart", 1.0f, 1.0f, 2},
        {"1e20 apart", 1e20f, 1e20f, 2},
        {"1e-20 apart", 1e-20f, 1e-20f, 2},
        {"rows coincide", 1.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        Lightmapper lightmapper(true, false);
        // Even the grid with coinciding rows is accepted here; its triangles are left out later,
        // by AddPatchGroups.
        ASSERT_EQ(lightmapper.AddPatch(FlatPatch(2, 2, c.spacingU, c.spacingV)), 0) << c.name;
        lightmapper.AddPatchGroups();
        // This has to be an ASSERT, since the loop below indexes as many triangles as the case
        // expects.
        ASSERT_EQ(lightmapper.triangles.count, c.triangles) << c.name;
        for (int32_t t = 0; t < c.triangles; ++t) {
            const Geom::Vec3& normal = lightmapper.normals[lightmapper.triangles[t].planeNormal];
            EXPECT_EQ(normal, Geom::Vec3(0, 0, 1)) << c.name << " triangle " << t;
        }
    }
}

TEST_F(LightmapperTest, WritePatchLightmapCoordsFillsTheGridAndDropsPatchTriangles)
{
    Lightmapper lightmapper(true, false);
    // These plain triangles lie at z = 10 to 12, away from the patch at z = 0, and fill indexes 0
    // to 2, so the patch's 8 triangles start at 3.
    for (int32_t i = 0; i < 3; ++i)
        lightmapper.AddTriangle(Triangle({0, 0, float(10 + i)}, {1, 0, float(10 + i)}, {0, 1, float(10 + i)}));
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(3, 3)), 0);
    lightmapper.AddPatchGroups();
    ASSERT_EQ(lightmapper.triangles.count, 3 + 8);
    lightmapper.charts[0]->page = 2;
    // Each patch corner gets values made from its grid vertex, so a wrong
    // hand-over shows.
    const LightmapPatch& patch = lightmapper.patches[0];
    for (int32_t t = 3; t < lightmapper.triangles.count; ++t) {
        LightmapTriangle& triangle = lightmapper.triangles[t];
        triangle.page = 2;
        for (int32_t k = 0; k < 3; ++k) {
            int32_t vertex = -1;
            // Grid positions are all different, so matching by position finds exactly one vertex.
            // Triangles meeting at a vertex therefore carry equal values, and the order of the
            // write-back cannot change the result.
            for (int32_t v = 0; v < patch.vertices.count; ++v)
                if (patch.vertices[v].position == triangle.positions[k])
                    vertex = v;
            // The number is only a marker to be carried over, not an entry of lightmapper.normals.
            triangle.normals[k] = 100 + vertex;
            triangle.lightmapCoords[k] = Geom::Vec2(float(vertex), 0.5f);
            triangle.tangents[k] = Geom::Vec4(0, float(vertex), 0, 1);
        }
    }
    lightmapper.WritePatchLightmapCoords();
    // Only the patch's triangles go; the three added before it stay.
    EXPECT_EQ(lightmapper.triangles.count, 3);
    EXPECT_EQ(lightmapper.patches[0].page, 2);
    for (int32_t v = 0; v < 9; ++v) {
        const LightmapPatchVertex& vertex = lightmapper.patches[0].vertices[v];
        EXPECT_EQ(vertex.normal, 100 + v) << v;
        EXPECT_EQ(vertex.lightmapCoord.x, float(v)) << v;
        EXPECT_EQ(vertex.tangent.y, float(v)) << v;
    }
}

TEST_F(LightmapperTest, WritePatchLightmapCoordsWithoutPatchesKeepsTriangles)
{
    Lightmapper lightmapper(true, false);
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    // With no patch there is no patch triangle to cut the list at, and the plain triangle must
    // remain.
    lightmapper.WritePatchLightmapCoords();
    EXPECT_EQ(lightmapper.triangles.count, 1);
}

// Grouping drops the empty chart of a narrow patch and reorders the others;
// after a bake each patch names its own chart and takes that chart's page.
TEST_F(LightmapperTest, BakedPatchesKeepTheirOwnChartsAndPages)
{
    LightmapperSettings settings;
    // Two charts side by side would need at least 9 + 9 = 18 texels, more than the 16 of a page,
    // so each gets its own page.
    settings.pageSize = 16;                             // one 9 x 9 patch chart per page
    settings.supersample = false;
    settings.flags |= LM_KEEP_CHARTS | LM_NO_PAGE_SHRINK;
    Lightmapper lightmapper(settings);
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(1, 4)), 0);
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(3, 3)), 1);
    ASSERT_EQ(lightmapper.AddPatch(FlatPatch(3, 3, 1.0f, 1.125f)), 2);     // 9 x 10: sorted first
    lightmapper.AddPatchGroups();
    ASSERT_TRUE(lightmapper.Rebuild(true, true));
    ASSERT_EQ(lightmapper.charts.count, 2);
    // Patch 0 has lost its empty chart, and -1 in both fields says so; a stale 0 would point at
    // another patch's chart.
    EXPECT_EQ(lightmapper.patches[0].chart, -1);
    EXPECT_EQ(lightmapper.patches[0].page, -1);
    for (int32_t p = 1; p < 3; ++p) {
        const LightmapPatch& patch = lightmapper.patches[p];
        // The larger chart comes first, so patch 1 has chart 1 and patch 2 has chart 0, the
        // reverse of the order they were added in.
        ASSERT_EQ(patch.chart, 2 - p) << p;
        EXPECT_EQ(lightmapper.charts[patch.chart]->patchIndex, p) << p;
        EXPECT_EQ(patch.page, lightmapper.charts[patch.chart]->page) << p;
    }
    // Without different pages, the page check in the loop would also pass for a patch that took
    // the other chart's page.
    EXPECT_NE(lightmapper.patches[1].page, lightmapper.patches[2].page);
}
