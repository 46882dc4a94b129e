// Texel samples: chart grids and projections, packed samples, the sample
// search, group tasks, the edge inset and the charts' lightmap coordinates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/random/Random.h"
#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Checks how a bake turns a scene into charts of texels and sample points. Most tests add
// triangles to a Lightmapper of their own, call GroupScene, which gives the triangles their
// charts, and read the charts back; others fill a chart by hand or call a single function. A chart
// stores its sample triangles as runs, so the decoding tests walk the texels in order with one run
// cursor, which each DecodeTexelSamples call moves on. The last tests follow triangle corners from
// chart texels to page coordinates, both of which are written into the same lightmapCoords field.
class LightmapperSampleTest : public LightmapperTest {
protected:
    // With supersampling on, a chart takes 49 samples per texel, with it off a single one.
    // AllocationTable raises the one basis set here to three.
    static LightmapperSettings Settings(bool supersample = true)
    {
        LightmapperSettings settings;
        settings.supersample = supersample;
        settings.basisCount = 1;
        return settings;
    }
    // A flat polygon in the z = 0 plane, as a fan of triangles facing up.
    static void AddFan(Lightmapper& lightmapper, const std::vector<Geom::Vec3>& corners, int32_t id = 0,
                       const char* material = "mat")
    {
        // A polygon of n corners gives n - 2 triangles around corner 0: a quad becomes (0, 1, 2)
        // and (0, 2, 3). Fewer than three corners give none.
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            LightmapInputTriangle input = Triangle(corners[0], corners[k], corners[k + 1], material);
            input.id = id;
            // A failed ASSERT leaves this helper only; the test that called it runs on with the
            // triangles added so far.
            ASSERT_GE(lightmapper.AddTriangle(input), 0);
        }
    }
    // The chart of the scene's first triangle.
    static LightmapGroup& FirstChart(Lightmapper& lightmapper)
    {
        // Needs GroupScene first: a triangle fresh from AddTriangle has chart -1, which is no
        // index into the charts.
        return *lightmapper.charts[lightmapper.triangles[0].chart];
    }
    // Every texel's sample triangles, decoded from run 0.
    static std::vector<int32_t> DecodeAll(const Lightmapper& lightmapper, const LightmapGroup& chart)
    {
        // Sample j of a texel sits at texel * samplesPerTexel + j. The cast comes first so that
        // the product is formed in size_t.
        std::vector<int32_t> all(size_t(chart.texelCount) * chart.samplesPerTexel);
        int32_t run = 0;
        for (int32_t texel = 0; texel < chart.texelCount; ++texel)
            lightmapper.DecodeTexelSamples(chart, &all[size_t(texel) * chart.samplesPerTexel], run);
        // The cursor has to stop exactly at the end; a smaller value means runs that no texel
        // used. ASSERT cannot stand in a function that returns a value, hence EXPECT.
        EXPECT_EQ(run, chart.runTriangles.count);
        return all;
    }
    // One bit per texel in words of 32, with texels counted row by row: texel 37 is bit 5 of word
    // 1.
    static bool Covered(const LightmapGroup& chart, int32_t texel)
    {
        return (chart.coverage[texel >> 5] >> (texel & 31)) & 1;
    }
};

// Chart sizes, frames, growth and layers, one case per row.
TEST_F(LightmapperSampleTest, AllocationTable)
{
    struct Case {
        const char* name;
        std::vector<Geom::Vec3> polygon;
        // The page asked for; the checks use lightmapper.pageSize, the page in use, which can
        // differ.
        int32_t pageSize;
        float aoDistance;
        bool oriented;          // the projection's first row is not along x
    };
    // The diagonal strip is s long and 2r wide, 14.14 by 0.14, so the second row is the same strip
    // laid along x and differs from the first in direction alone.
    const float r = 0.1f * std::sqrt(0.5f), s = 10.0f * std::sqrt(2.0f);
    const std::vector<Case> cases = {
        {"diagonal strip", {{0, 0, 0}, {10, 10, 0}, {10.1f, 9.9f, 0}, {0.1f, -0.1f, 0}}, 2048, 0, true},
        {"strip along x", {{0, 0, 0}, {s, 0, 0}, {s, -2 * r, 0}, {0, -2 * r, 0}}, 2048, 0, false},
        {"smaller than a texel", {{0.01f, 0.01f, 0}, {0.1f, 0.01f, 0}, {0.01f, 0.1f, 0}}, 2048, 0, false},
        {"larger than the page", {{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}}, 64, 0, false},
        {"occlusion bake", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2048, 1.0f, false},
        // Texels -1 .. 1 at any texel size: the smallest page holds it.
        {"around the origin", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, 3, 0, false},
        // Asked of a page too small for it, the bake takes the default page.
        {"around the origin, page 2", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, 2, 0, false},
    };
    for (const Case& c : cases) {
        LightmapperSettings settings = Settings(false);
        settings.pageSize = c.pageSize;
        settings.aoDistance = c.aoDistance;
        // Three bases are asked for in every row, so the occlusion row shows the count being cut
        // to one while the others size three layers.
        settings.basisCount = 3;
        Lightmapper lightmapper(settings);
        AddFan(lightmapper, c.polygon);
        GroupScene(lightmapper);
        ASSERT_EQ(lightmapper.charts.count, 1) << c.name;
        const LightmapGroup& chart = *lightmapper.charts[0];
        // A texel position times the projection gives a chart point, so rows[0] is the step
        // between neighbouring texels of a row. A step of 0.25 at 45 degrees has components of
        // 0.25 x 0.707 = 0.177.
        const Geom::Vec3& row0 = chart.projection.rows[0];
        EXPECT_EQ(row0.y != 0.0f, c.oriented) << c.name;
        EXPECT_GE(chart.width, 2) << c.name;
        EXPECT_GE(chart.height, 2) << c.name;
        EXPECT_LE(chart.width, lightmapper.pageSize) << c.name;
        EXPECT_LE(chart.height, lightmapper.pageSize) << c.name;
        EXPECT_TRUE(std::isfinite(chart.texelSizeU) && std::isfinite(chart.texelSizeV)) << c.name;
        EXPECT_EQ(chart.texelCount, chart.width * chart.height) << c.name;
        // Rounded up to whole words: 32 texels take one, 33 take two.
        EXPECT_EQ(chart.coverage.count, (chart.texelCount + 31) / 32) << c.name;
        EXPECT_EQ(chart.samplesPerTexel, 1) << c.name;
        if (c.oriented) {
            // Along the strip: 10·√2 / 0.25 texels, across it only a few.
            EXPECT_NEAR(std::fabs(row0.x), 0.25f * std::sqrt(0.5f), 1e-3f) << c.name;
            // 14.14 / 0.25 = 56.6, so at least 57 texels are needed. Across, 0.14 units are less
            // than one texel, which leaves two texels and one to spare.
            EXPECT_GE(chart.width, 57) << c.name;
            EXPECT_LE(chart.height, 3) << c.name;
        }
        // The name is a char pointer, so it goes into a string to compare text and not addresses.
        // Here 56.6 steps round up to 57, and a texel at both ends makes 58.
        if (std::string(c.name) == "strip along x") {
            EXPECT_EQ(chart.width, int32_t(std::ceil(s / 0.25f)) + 1) << c.name;
        }
        // The triangle spans 0.09 units, a third of a texel: one step rounded up plus the end
        // texel gives 2, the smallest width and height any row may have.
        if (std::string(c.name) == "smaller than a texel") {
            EXPECT_EQ(chart.width, 2);
            EXPECT_EQ(chart.height, 2);
        }
        if (std::string(c.name) == "larger than the page") {
            // Replays the growth: 40 / 0.25 + 1 = 161 texels do not fit 64, so the size grows by a
            // tenth at a time. After ten steps it is 0.648, and ceil(61.7) + 1 = 63 fits.
            float size = 0.25f;
            while (int32_t(std::ceil(40.0f / size)) + 1 > 64)
                size *= 1.1f;
            // Exact equality holds only if the size is multiplied step by step in float; a power
            // of 1.1 could round differently.
            EXPECT_EQ(chart.texelSizeU, size);
            EXPECT_EQ(chart.texelSizeV, size);
            EXPECT_EQ(chart.width, int32_t(std::ceil(40.0f / size)) + 1);
        }
        // An occlusion bake keeps a single value layer: no further bases, no bounced light and no
        // emitted light.
        if (c.aoDistance > 0.0f) {
            EXPECT_EQ(lightmapper.basisCount, 1);
            EXPECT_EQ(chart.layers[0].count, chart.texelCount);
            EXPECT_TRUE(chart.layers[1].IsEmpty());
            EXPECT_TRUE(chart.bounceLayers[0].IsEmpty());
            EXPECT_TRUE(chart.sourceLight.IsEmpty());
        } else {
            for (int32_t b = 0; b < 3; ++b) {
                EXPECT_EQ(chart.layers[b].count, chart.texelCount) << c.name;
                EXPECT_EQ(chart.bounceLayers[b].count, chart.texelCount) << c.name;
            }
            EXPECT_EQ(chart.sourceLight.count, chart.texelCount) << c.name;
        }
    }
}

TEST_F(LightmapperSampleTest, OneBasisSizesOnlyLayerZero)
{
    Lightmapper lightmapper(Settings(false));
    AddFan(lightmapper, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    GroupScene(lightmapper);
    const LightmapGroup& chart = FirstChart(lightmapper);
    EXPECT_EQ(chart.layers[0].count, chart.texelCount);
    EXPECT_TRUE(chart.layers[1].IsEmpty());
    EXPECT_TRUE(chart.layers[2].IsEmpty());
    // The bounce layers do not follow the basis count: the third is sized even with one basis.
    EXPECT_EQ(chart.bounceLayers[2].count, chart.texelCount);
}

// A patch chart: (longest row / texel size + 1) texels, texel 40 at u = 1.
TEST_F(LightmapperSampleTest, PatchChartMapsTexelsOntoItsLayout)
{
    Lightmapper lightmapper(Settings(false));
    LightmapInputPatch patch = FlatPatch(11, 3);
    // Scales the layout to run from 0 to 1 both ways: column 10 gets u = 10 / 10 and row 2 gets v
    // = 2 / 2. Without it the layout would not match the unit square that the checks below assume.
    for (LightmapInputPatchVertex& vertex : patch.vertices)
        vertex.layoutCoord = Geom::Vec2(vertex.layoutCoord.x / 10.0f, vertex.layoutCoord.y / 2.0f);
    ASSERT_EQ(lightmapper.AddPatch(patch), 0);
    lightmapper.AddPatchGroups();
    GroupScene(lightmapper);
    const LightmapGroup& chart = *lightmapper.charts[0];
    // The patch is 10 by 2 units: 10 / 0.25 + 1 = 41 texels and 2 / 0.25 + 1 = 9.
    EXPECT_EQ(chart.width, 41);
    EXPECT_EQ(chart.height, 9);
    // For a patch the projection leads to layout coordinates, not to positions: one texel is 1/40
    // in u and 1/8 in v, so the last texel lands on (1, 1).
    const Geom::Vec3 end = Geom::Vec3(40, 8, 1) * chart.projection;
    EXPECT_FLOAT_EQ(end.x, 1.0f);
    EXPECT_FLOAT_EQ(end.y, 1.0f);
    // The outermost texels lie on the layout's border and not beyond it, so no texel of a patch
    // chart stays empty.
    for (int32_t texel = 0; texel < chart.texelCount; ++texel)
        EXPECT_TRUE(Covered(chart, texel)) << texel;
    // The sample under texel (20, 4) lies on the grid at layout (u, v) x (10, 2).
    LightmapSurfacePoint point;
    int32_t triangle = -1;
    // The layout point times (10, 2) is the position: 0.5 x 10 = 5 and 0.25 x 2 = 0.5.
    ASSERT_TRUE(lightmapper.FindPatchSampleTriangle(0, triangle, Geom::Vec2(0.5f, 0.25f), point));
    EXPECT_NEAR(point.position.x, 5.0f, 1e-5f);
    EXPECT_NEAR(point.position.y, 0.5f, 1e-5f);
    // Outside the layout the point is clamped onto it.
    ASSERT_TRUE(lightmapper.FindPatchSampleTriangle(0, triangle, Geom::Vec2(1.5f, -1.0f), point));
    // (1.5, -1) is clamped to (1, 0), which is the position (10, 0).
    EXPECT_NEAR(point.position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(point.position.y, 0.0f, 1e-5f);
}

// The packer stores what the search finds, and decoding gives it back, from
// run 0 and from every task's first run.
TEST_F(LightmapperSampleTest, DecodingGivesBackThePackedTriangles)
{
    Lightmapper lightmapper(Settings(true));
    Random random;
    // A fixed seed gives the same polygon in every run, so a failure can be repeated.
    random.Seed(7);
    std::vector<Geom::Vec3> polygon;
    // Nine corners 40 degrees apart at radii from 1 to 1.99: an uneven outline that cuts texels at
    // many angles.
    for (int32_t k = 0; k < 9; ++k) {
        const float angle = float(k) * 6.2831853f / 9.0f;
        const float radius = 1.0f + float(random.Next() % 100) / 100.0f;
        polygon.push_back(Geom::Vec3(radius * std::cos(angle), radius * std::sin(angle), 0));
    }
    AddFan(lightmapper, polygon);
    GroupScene(lightmapper);
    // The search below asks for chart 0 and compares with its runs, so the whole polygon has to be
    // in one chart.
    ASSERT_EQ(lightmapper.charts.count, 1);
    LightmapGroup& chart = *lightmapper.charts[0];
    ASSERT_EQ(chart.samplesPerTexel, 49);
    const std::vector<int32_t> decoded = DecodeAll(lightmapper, chart);
    std::vector<int32_t> searched;
    int32_t partial = 0, empty = 0;
    // Repeats the packer's search for every sample in the order decoding returns them, texels row
    // by row and 49 offsets each, so that the two lists can be compared entry by entry.
    for (int32_t y = 0; y < chart.height; ++y) {
        for (int32_t x = 0; x < chart.width; ++x) {
            int32_t found = 0;
            for (int32_t j = 0; j < 49; ++j) {
                const Geom::Vec2& offset = LightmapSampleOffsets[j];
                // The offset is added before projecting, so it is measured in texels, whatever
                // their size or direction in the chart.
                const Geom::Vec3 p = Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1) * chart.projection;
                LightmapSurfacePoint point;
                // Reset for each sample, so that a triangle left from the sample before cannot
                // pass for a find.
                int32_t triangle = -1;
                lightmapper.FindSampleTriangle(0, triangle, Geom::Vec2(p.x, p.y), point, 0);
                searched.push_back(triangle);
                found += triangle >= 0;
            }
            // A single sample that finds a triangle is enough to cover the texel.
            EXPECT_EQ(Covered(chart, y * chart.width + x), found > 0);
            partial += found > 0 && found < 49;
            empty += found == 0;
        }
    }
    EXPECT_EQ(decoded, searched);
    // Guards the test itself: without partly covered and empty texels, the runs that mix triangles
    // with -1 or hold only -1 would go untested.
    EXPECT_GT(partial, 0);
    EXPECT_GT(empty, 0);
    // Runs never cross texels and add up to 49 each.
    int32_t samples = 0;
    for (uint8_t length : chart.runLengths)
        samples += length;
    // Each texel's lengths add up to its 49 samples, the empty ones included, as an uncovered
    // texel still stores a run.
    EXPECT_EQ(samples, 49 * chart.texelCount);

}

// Tasks of one row each over a chart of random runs: decoding from a task's
// first run gives what decoding the chart from run 0 gives.
TEST_F(LightmapperSampleTest, TasksDecodeFromTheirFirstRun)
{
    Lightmapper lightmapper(Settings(true));
    // A chart made by hand, without triangles or GroupScene: it has a size, a sample count and
    // runs, which is all this test needs.
    LightmapGroup* chart = new LightmapGroup();
    lightmapper.charts.Add(chart);
    // Wide enough that each of the three rows becomes a task of its own.
    chart->width = 2049;
    chart->height = 3;
    chart->texelCount = chart->width * chart->height;
    chart->samplesPerTexel = 49;
    Random random;
    random.Seed(3);
    for (int32_t texel = 0; texel < chart->texelCount; ++texel) {
        // Cuts the 49 samples into runs of 1 up to what is left, so the last run ends exactly with
        // the texel. A first draw of 9 gives a run of 10 and leaves 39.
        for (int32_t left = 49; left > 0;) {
            const int32_t length = 1 + int32_t(random.Next() % uint32_t(left));
            // Values from -1 to 3, with -1 for no triangle. Neighbouring runs may hold the same
            // triangle, so decoding cannot count on a change between runs.
            chart->runTriangles.Add(int32_t(random.Next() % 5) - 1);
            chart->runLengths.Add(uint8_t(length));
            left -= length;
        }
    }
    const std::vector<int32_t> decoded = DecodeAll(lightmapper, *chart);
    // Comes after the runs are filled in, since each task's first run depends on how many runs the
    // rows before it hold.
    lightmapper.BuildGroupTasks();
    ASSERT_EQ(lightmapper.groupTasks.count, 3);
    EXPECT_EQ(log.Count("3 group tasks"), 1);
    int32_t indexes[49];
    for (const LightmapGroupTask& task : lightmapper.groupTasks) {
        EXPECT_EQ(task.rowCount, 1);
        // A copy, because decoding moves the cursor on through the row; the task keeps its own
        // start.
        int32_t run = task.firstRun;
        for (int32_t texel = task.firstRow * chart->width; texel < (task.firstRow + 1) * chart->width; ++texel) {
            lightmapper.DecodeTexelSamples(*chart, indexes, run);
            // ASSERT stops at the first wrong texel: once the cursor is off, the texels after it
            // would fail too.
            ASSERT_EQ(std::vector<int32_t>(indexes, indexes + 49),
                      std::vector<int32_t>(decoded.begin() + texel * 49, decoded.begin() + texel * 49 + 49))
                << texel;
        }
    }
    EXPECT_GT(lightmapper.groupTasks[2].firstRun, lightmapper.groupTasks[1].firstRun);
}

TEST_F(LightmapperSampleTest, AnUncoveredTexelIsOneRunOfNone)
{
    Lightmapper lightmapper(Settings(true));
    // The texels near (4, 4) are 2.83 units from the slanted edge, far beyond the 0.5 within which
    // samples snap to it, so the grid has empty texels.
    AddFan(lightmapper, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    GroupScene(lightmapper);
    const LightmapGroup& chart = FirstChart(lightmapper);
    const std::vector<int32_t> decoded = DecodeAll(lightmapper, chart);
    int32_t run = 0, indexes[49], uncovered = 0;
    for (int32_t texel = 0; texel < chart.texelCount; ++texel) {
        // Kept before decoding moves the cursor past the texel's runs.
        const int32_t first = run;
        lightmapper.DecodeTexelSamples(chart, indexes, run);
        if (std::count(indexes, indexes + 49, -1) != 49) {
            EXPECT_TRUE(Covered(chart, texel)) << texel;
            continue;
        }
        ++uncovered;
        // The cursor moves by one: 49 misses are stored as the single run (-1, 49), not as several
        // shorter ones.
        EXPECT_EQ(run, first + 1) << texel;
        EXPECT_EQ(chart.runTriangles[first], -1) << texel;
        EXPECT_EQ(chart.runLengths[first], 49) << texel;
        EXPECT_FALSE(Covered(chart, texel)) << texel;
    }
    EXPECT_GT(uncovered, 0);
}

// Beyond the triangle but within two texel sizes the sample snaps onto the
// nearest edge; farther out it finds nothing.
TEST_F(LightmapperSampleTest, SamplesNearAnEdgeSnapOntoIt)
{
    Lightmapper lightmapper(Settings(false));
    AddFan(lightmapper, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    GroupScene(lightmapper);
    const int32_t chart = lightmapper.triangles[0].chart;
    struct Case {
        Geom::Vec2 point;
        bool found;
        Geom::Vec3 position;
    };
    // Two texel sizes are 0.5: points 0.4 and 0.49 off an edge snap, one 0.6 off does not. (2.25,
    // 2.25) is 0.5 / √2 = 0.35 from the line x + y = 4 and lands on (2, 2), while (3, 3) is 1.41
    // away.
    const std::vector<Case> cases = {
        {{1, 1}, true, {1, 1, 0}},
        {{-0.4f, 1}, true, {0, 1, 0}},
        {{1, -0.49f}, true, {1, 0, 0}},
        {{-0.6f, 1}, false, {}},
        {{2.25f, 2.25f}, true, {2, 2, 0}},
        {{3, 3}, false, {}},
    };
    for (const Case& c : cases) {
        LightmapSurfacePoint point;
        int32_t triangle = -1;
        EXPECT_EQ(lightmapper.FindSampleTriangle(chart, triangle, c.point, point, 0), c.found) << c.point.x;
        EXPECT_EQ(triangle >= 0, c.found);
        // The surface point is checked only for a find; for a miss the row gives no position to
        // expect.
        if (c.found) {
            EXPECT_NEAR(point.position.x, c.position.x, 1e-5f) << c.point.x;
            EXPECT_NEAR(point.position.y, c.position.y, 1e-5f) << c.point.x;
            EXPECT_NEAR(point.normal.z, 1.0f, 1e-6f);
        }
    }
}

// A known triangle's surface point: inside its corners (as pulled in from
// the chart's border) the point itself, outside the nearest point of their
// edges however far; the same from the form that keeps the corners and from
// the lighting stages' form, on a chart of the scene.
TEST_F(LightmapperSampleTest, KnownTrianglesGiveTheirNearestSurfacePoint)
{
    Lightmapper lightmapper(Settings(false));
    AddFan(lightmapper, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    GroupScene(lightmapper);
    const int32_t chart = lightmapper.triangles[0].chart;
    // In turn: inside, near the slanted edge, beyond the left edge, beyond the slanted one,
    // nearest to a corner, and far below.
    const Geom::Vec2 points[] = {{1, 1}, {2.9f, 0.9f}, {-3, 1}, {5, 5}, {6, -2}, {1, -40}};
    for (const Geom::Vec2& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y);
        LightmapSurfacePoint point, kept, lit;
        LightmapSampleCorners corners;
        ASSERT_TRUE(lightmapper.EvaluateTriangleSample(0, chart, p, point));
        // This form also hands back the corners it used, pulled in from the border, and the
        // expected point is worked out from those and not from the scene's.
        ASSERT_TRUE(lightmapper.EvaluateTriangleSample(0, chart, p, kept, corners));
        ASSERT_TRUE(lightmapper.EvaluateSample(0, chart, p, lit));
        // Compared for exact equality: the forms must not drift apart even by rounding.
        EXPECT_EQ(kept.position, point.position);
        EXPECT_EQ(lit.position, point.position);
        EXPECT_EQ(lit.normal, point.normal);
        EXPECT_EQ(point.position.z, 0.0f);
        EXPECT_NEAR(point.normal.z, 1.0f, 1e-6f);
        // The nearest point of the corners' triangle, in double precision.
        double best[2] = {p.x, p.y}, bestDistance = 1e300;
        bool inside = true;
        for (int32_t k = 0; k < 3; ++k) {
            const Geom::Vec3 &a = corners.corners[k], &b = corners.corners[(k + 1) % 3];
            const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
            const double px = double(p.x) - a.x, py = double(p.y) - a.y;
            // The corners run counterclockwise, so a point inside is on the left of all three
            // edges, where this cross product is not negative.
            inside = inside && ex * py - ey * px >= 0.0;
            // How far along the edge the nearest point lies, held to 0 .. 1 so that it stays
            // between the corners. On an edge from (0, 0) to (4, 0) the point (1, -40) gives 4 /
            // 16 = 0.25, which is (1, 0).
            const double t = std::min(1.0, std::max(0.0, (px * ex + py * ey) / (ex * ex + ey * ey)));
            const double dx = px - t * ex, dy = py - t * ey;
            if (dx * dx + dy * dy < bestDistance) {
                bestDistance = dx * dx + dy * dy;
                best[0] = a.x + t * ex;
                best[1] = a.y + t * ey;
            }
        }
        // A point inside is its own answer; the loop has only found the nearest point on an edge.
        if (inside) {
            best[0] = p.x;
            best[1] = p.y;
        }
        EXPECT_NEAR(point.position.x, best[0], 1e-4);
        EXPECT_NEAR(point.position.y, best[1], 1e-4);
    }
}

// Emitted light per texel: the emissive colour times the share of samples
// on emitting triangles.
TEST_F(LightmapperSampleTest, EmittersFillTheSourceLightBySampleShare)
{
    Lightmapper lightmapper(Settings(true));
    AddFan(lightmapper, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, 0, "glow");
    // The other half of the square, sharing the diagonal, so that texels along it take samples
    // from both triangles.
    AddFan(lightmapper, {{0, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 0, "plain");
    // After the fans, as a material that no triangle has named yet is refused, and before
    // GroupScene, as the source light is read right after it.
    ASSERT_TRUE(lightmapper.SetMaterialColors(String("glow"), Geom::Vec3(1, 2, 4), Geom::Vec3(1, 1, 1)));
    GroupScene(lightmapper);
    const int32_t chartIndex = lightmapper.triangles[0].chart;
    ASSERT_EQ(lightmapper.triangles[1].chart, chartIndex);
    const LightmapGroup& chart = *lightmapper.charts[chartIndex];
    const std::vector<int32_t> decoded = DecodeAll(lightmapper, chart);
    int32_t partial = 0;
    for (int32_t texel = 0; texel < chart.texelCount; ++texel) {
        int32_t glowing = 0;
        for (int32_t j = 0; j < 49; ++j)
            glowing += decoded[texel * 49 + j] == 0;
        partial += glowing > 0 && glowing < 49;
        // Adds one 49th of the colour per glowing sample: 7 of them give (1, 2, 4) x 7 / 49 =
        // (0.14, 0.29, 0.57).
        Geom::Vec3 expected(0, 0, 0);
        for (int32_t k = 0; k < glowing; ++k)
            expected += Geom::Vec3(1, 2, 4) / 49.0f;
        EXPECT_NEAR(chart.sourceLight[texel].x, expected.x, 1e-5f) << texel;
        EXPECT_NEAR(chart.sourceLight[texel].z, expected.z, 1e-5f) << texel;
    }
    EXPECT_GT(partial, 0);
}

TEST_F(LightmapperSampleTest, InsetTable)
{
    const Geom::Vec3 up(0, 0, 1);
    // No border flags: nothing moves.
    Geom::Vec3 plain[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    // The low ten flag bits are all set, and still no corner may move, not even by rounding.
    Lightmapper::InsetTriangleEdges(plain, up, 0x3ff, 0.1f);
    EXPECT_EQ(plain[0], Geom::Vec3(0, 0, 0));
    EXPECT_EQ(plain[1], Geom::Vec3(4, 0, 0));
    EXPECT_EQ(plain[2], Geom::Vec3(0, 4, 0));

    // A flagged edge c0-c1: its corners move towards the centroid, then the
    // edge moves towards c2; c2 stays.
    Geom::Vec3 wide[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    Lightmapper::InsetTriangleEdges(wide, up, kLightmapBorderEdge0, 0.1f);
    EXPECT_EQ(wide[2], Geom::Vec3(0, 4, 0));
    const Geom::Vec3 centroid(4.0f / 3.0f, 4.0f / 3.0f, 0);
    for (int32_t k = 0; k < 2; ++k) {
        const Geom::Vec3 original = k == 0 ? Geom::Vec3(0, 0, 0) : Geom::Vec3(4, 0, 0);
        // The first move alone: corner 0 goes to (0.071, 0.071) and corner 1 to a height of 0.045.
        // The second move has to lift both higher than that.
        const Geom::Vec3 stepOne = original + (centroid - original).Normalized() * 0.1f;
        EXPECT_GT(wide[k].y, stepOne.y) << k;
        // Anything from 0 to 0.2 passes: two moves of 0.1 each cannot take a corner farther.
        EXPECT_NEAR((wide[k] - original).Length(), 0.1f, 0.1f) << k;
    }

    // A sliver 0.01 high across its flagged edge (below 1.5 x 0.03): the
    // edge keeps its line after the corners' move to the centroid.
    Geom::Vec3 sliver[3] = {{0, 0, 0}, {10, 0, 0}, {5, 0.01f, 0}};
    // Worked out before the call, which changes the corners in place.
    const Geom::Vec3 sliverCentroid = (sliver[0] + sliver[1] + sliver[2]) / 3.0f;
    const Geom::Vec3 expected0 = sliver[0] + (sliverCentroid - sliver[0]).Normalized() * 0.03f;
    const Geom::Vec3 expected1 = sliver[1] + (sliverCentroid - sliver[1]).Normalized() * 0.03f;
    // Moving the edge another 0.03 towards c2, only 0.01 away, would carry it past that corner and
    // turn the triangle over.
    Lightmapper::InsetTriangleEdges(sliver, up, kLightmapBorderEdge0, 0.03f);
    EXPECT_EQ(sliver[0], expected0);
    EXPECT_EQ(sliver[1], expected1);
    EXPECT_EQ(sliver[2], Geom::Vec3(5, 0.01f, 0));
}

// Corner texel coordinates and the page coordinates written after placement.
TEST_F(LightmapperSampleTest, CornerCoordinatesTable)
{
    Lightmapper lightmapper(Settings(false));
    AddFan(lightmapper, {{0.3f, 0.2f, 0}, {2.4f, 0.2f, 0}, {2.4f, 1.1f, 0}, {0.3f, 1.1f, 0}});
    GroupScene(lightmapper);
    const int32_t chartIndex = lightmapper.triangles[0].chart;
    LightmapGroup& chart = *lightmapper.charts[chartIndex];
    lightmapper.ComputeCornerTexelCoords(chartIndex);
    // Copied, because WriteChartLightmapCoords overwrites these coordinates with page coordinates.
    std::vector<Geom::Vec2> texelCoords;
    for (int32_t t : chart.triangles) {
        for (int32_t k = 0; k < 3; ++k) {
            const Geom::Vec2 uv = lightmapper.triangles[t].lightmapCoords[k];
            texelCoords.push_back(uv);
            // Projecting the texel coordinates must lead back to the corner, which ties them to
            // the projection the samples use.
            const Geom::Vec3 back = Geom::Vec3(uv.x, uv.y, 1) * chart.projection;
            const Geom::Vec3& corner = lightmapper.positions[lightmapper.triangles[t].positions[k]];
            EXPECT_NEAR(back.x, corner.x, 1e-5f);
            EXPECT_NEAR(back.y, corner.y, 1e-5f);
        }
    }
    struct Case {
        bool rotated;
        bool halfTexel;
    };
    for (const Case& c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        chart.rotated = c.rotated;
        lightmapper.flags = c.halfTexel ? 0 : LM_NO_HALF_TEXEL;
        // Called three times without computing the texel coordinates anew, so it must not build on
        // the page coordinates the call before left in lightmapCoords.
        lightmapper.WriteChartLightmapCoords(lightmapper.charts, chartIndex, 64, 32, 5, 7);
        size_t i = 0;
        for (int32_t t : chart.triangles) {
            for (int32_t k = 0; k < 3; ++k, ++i) {
                float u = texelCoords[i].x, v = texelCoords[i].y;
                // A rotated chart lies on the page with its axes exchanged, so the texel row
                // counts along the page's width.
                if (c.rotated)
                    std::swap(u, v);
                // Half a texel of the page, different each way on a page of 64 x 32. With it,
                // texel (0, 0) placed at (5, 7) gets 5.5 / 64 = 0.086 and 7.5 / 32 = 0.234.
                const float halfU = c.halfTexel ? 0.5f / 64.0f : 0.0f, halfV = c.halfTexel ? 0.5f / 32.0f : 0.0f;
                EXPECT_NEAR(lightmapper.triangles[t].lightmapCoords[k].x, (5 + u) / 64.0f + halfU, 1e-6f);
                EXPECT_NEAR(lightmapper.triangles[t].lightmapCoords[k].y, (7 + v) / 32.0f + halfV, 1e-6f);
            }
        }
    }
    // A model's sub-chart is left alone.
    LightmapGroup* parent = lightmapper.charts[chartIndex];
    // Any parent marks a sub-chart; the chart itself serves as one here and is taken out again
    // below.
    chart.parent = parent;
    const Geom::Vec2 kept = lightmapper.triangles[chart.triangles[0]].lightmapCoords[0];
    lightmapper.WriteChartLightmapCoords(lightmapper.charts, chartIndex, 8, 8, 1, 1);
    EXPECT_EQ(lightmapper.triangles[chart.triangles[0]].lightmapCoords[0], kept);
    chart.parent = nullptr;
}

// Charts spanning 1e30 units, or placed there, are sized without overflow,
// and get finite corner coordinates although their texel sizes' product
// overflows a float; those of the chart from the origin land inside its
// texels and its page (at 1e30 a float cannot place a corner that closely).
TEST_F(LightmapperSampleTest, HugeChartsFitThePage)
{
    LightmapperSettings settings = Settings(false);
    settings.pageSize = 16;
    Lightmapper lightmapper(settings);
    AddFan(lightmapper, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFan(lightmapper, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, 1);
    // Corners that no triangle input accepts (their areas overflow), set
    // after welding: a chart spanning 1e30 units, and a small one at 1e30.
    ASSERT_EQ(lightmapper.positions.count, 6);
    // Welding numbered the corners in the order they came: 0 to 2 belong to the first fan, 3 to 5
    // to the second. Only the positions change; the plane normals stay those of the small
    // triangles.
    lightmapper.positions[1] = Geom::Vec3(1e30f, 0, 0);
    lightmapper.positions[3] = Geom::Vec3(1e30f, 0, 5);
    // The next float after 1e30 is about 7.6e22 away, so even this narrowest chart is that wide,
    // against a height of 1.
    lightmapper.positions[4] = Geom::Vec3(1.0000001e30f, 0, 5);
    lightmapper.positions[5] = Geom::Vec3(1e30f, 1, 5);
    GroupScene(lightmapper);
    ASSERT_EQ(lightmapper.charts.count, 2);
    for (const LightmapGroup* chart : lightmapper.charts) {
        EXPECT_GE(chart->width, 2);
        EXPECT_LE(chart->width, lightmapper.pageSize);
        EXPECT_LE(chart->height, lightmapper.pageSize);
        EXPECT_EQ(chart->texelCount, chart->width * chart->height);
    }
    for (int32_t c = 0; c < lightmapper.charts.count; ++c) {
        const LightmapGroup& chart = *lightmapper.charts[c];
        const bool fromOrigin = c == lightmapper.triangles[0].chart;
        // The chart placed at 1e30 only has to give finite values; the one from the origin also
        // has to stay within the bounds.
        const auto inside = [fromOrigin](float value, float low, float high) {
            return std::isfinite(value) && (!fromOrigin || (value >= low && value <= high));
        };
        lightmapper.ComputeCornerTexelCoords(c);
        for (int32_t t : chart.triangles)
            for (const Geom::Vec2& texel : lightmapper.triangles[t].lightmapCoords) {
                // Texels are centred on whole numbers, so a grid of 16 reaches from -0.5 to 15.5.
                // The half texel added on the page turns that into 0 .. 16, which is 0 .. 1 of the
                // page below.
                EXPECT_TRUE(inside(texel.x, -0.5f, float(chart.width) - 0.5f)) << c << " " << texel.x;
                EXPECT_TRUE(inside(texel.y, -0.5f, float(chart.height) - 0.5f)) << c << " " << texel.y;
            }
        lightmapper.WriteChartLightmapCoords(lightmapper.charts, c, 16, 16, 0, 0);
        for (int32_t t : chart.triangles)
            for (const Geom::Vec2& uv : lightmapper.triangles[t].lightmapCoords)
                EXPECT_TRUE(inside(uv.x, 0.0f, 1.0f) && inside(uv.y, 0.0f, 1.0f)) << c << " " << uv.x << " " << uv.y;
    }
}
