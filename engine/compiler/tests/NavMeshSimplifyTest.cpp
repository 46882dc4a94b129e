/*
 * Checks how outline points are thinned to those that matter within a distance threshold.
 * Hand-made rows and then random polylines go through SimplifyPolyline, and the kept points are
 * compared with those of a plain recursive version that spells out the splitting order. The last
 * test goes through NavMeshBuilder::SimplifyOutline, where outlines are closed and junction points
 * must survive. Comparison is by exact equality, since thinning picks points and does not move
 * them.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/compiler/navmesh/NavMeshSimplify.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;

using NavMeshSimplify = NavTest::NavMeshLogTest;

std::vector<Vec3> NavSimplified(std::vector<Vec3> points, float threshold)
{
    std::vector<NavOutlinePoint> outline;
    for (const Vec3& p : points)
        outline.push_back({p, 0});
    // SimplifyPolyline works in place and returns how many points it kept. Those stand at the
    // front of the array, and what lies behind them is ignored.
    const int32_t n = SimplifyPolyline(outline.data(), int32_t(outline.size()), threshold);
    std::vector<Vec3> kept;
    for (int32_t i = 0; i < n; ++i)
        kept.push_back(outline[size_t(i)].position);
    return kept;
}

// The polyline's recursion as written: reverse when the last point is the
// greater, split at the first farthest point, join, reverse back.
std::vector<Vec3> NavSimplifiedRecursively(std::vector<Vec3> points, float threshold)
{
    // With two points or fewer there is no interior point to drop. A split leaves both halves
    // shorter than the input, so the recursion ends here.
    if (points.size() < 3)
        return points;
    const bool reversed = NavLexLess(points.front(), points.back());
    if (reversed)
        std::reverse(points.begin(), points.end());
    const Vec3 f = points.front(), l = points.back();
    // Lower than a distance can be, so an interior point is picked even when it lies on the line
    // at distance 0.
    float maxd = -1.0f;
    size_t m = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        float d;
        // With equal ends dir would be zero and t would be 0 / 0, so the distance is taken to the
        // point itself.
        if (f == l) {
            d = (points[i] - f).Length();
        } else {
            const Vec3 dir = l - f;
            // t is not clamped to 0..1, so the distance is to the endless line, not to the
            // segment. From (-3, 3, 0) to the origin, (3, -3, 0) gives t = 36 / 18 = 2 and
            // distance 0, and is dropped.
            const float t = Geom::Dot(dir, points[i] - f) / Geom::Dot(dir, dir);
            d = (points[i] - f - dir * t).Length();
        }
        // Strictly greater, so of equal distances the first one met wins. Together with the
        // reversal this fixes where a tie splits.
        if (d > maxd) {
            maxd = d;
            m = i;
        }
    }
    std::vector<Vec3> result;
    if (threshold >= maxd) {
        result = {f, l};
    } else {
        result = NavSimplifiedRecursively(std::vector<Vec3>(points.begin(), points.begin() + long(m) + 1), threshold);
        const std::vector<Vec3> second =
            NavSimplifiedRecursively(std::vector<Vec3>(points.begin() + long(m), points.end()), threshold);
        // Both halves contain the split point, so the second half's copy is skipped.
        result.insert(result.end(), second.begin() + 1, second.end());
    }
    if (reversed)
        std::reverse(result.begin(), result.end());
    return result;
}

std::vector<Vec3> NavReversed(std::vector<Vec3> points)
{
    std::reverse(points.begin(), points.end());
    return points;
}

TEST(NavMeshSimplifyPolyline, Cases)
{
    const Vec3 o(0, 0, 0);
    const struct {
        const char* name;
        std::vector<Vec3> points;
        float threshold;
        std::vector<Vec3> kept;
    } rows[] = {
        {"no points", {}, 0.5f, {}},
        {"one point", {o}, 0.5f, {o}},
        {"two points", {o, Vec3(5, 5, 0)}, 0.5f, {o, Vec3(5, 5, 0)}},
        {"a point within the threshold goes", {o, Vec3(1, 0.4f, 0), Vec3(2, 0, 0)}, 0.5f, {o, Vec3(2, 0, 0)}},
        {"a point at exactly the threshold goes", {o, Vec3(1, 0.5f, 0), Vec3(2, 0, 0)}, 0.5f, {o, Vec3(2, 0, 0)}},
        {"a point beyond it stays",
         {o, Vec3(1, 0.5f, 0), Vec3(2, 0, 0)},
         0.49f,
         {o, Vec3(1, 0.5f, 0), Vec3(2, 0, 0)}},
        // Measured to the line, (0.3, 0, 0) would never split; measured to F it is 0.3 away, (1, 0, 0) 1.
        {"equal ends measure to the first point",
         {o, Vec3(0.3f, 0, 0), Vec3(1, 0, 0), o},
         0.5f,
         {o, Vec3(1, 0, 0), o}},
        {"equal ends: nothing within the threshold", {o, Vec3(0.3f, 0, 0), Vec3(0, 0.4f, 0), o}, 0.5f, {o, o}},
        // (1, 1) and (2, 1) are both 1 from the line; worked from the greater end (3, 0), (2, 1) comes first.
        {"a tie splits at the first point from the greater end",
         {o, Vec3(1, 1, 0), Vec3(2, 1, 0), Vec3(3, 0, 0)},
         0.5f,
         {o, Vec3(2, 1, 0), Vec3(3, 0, 0)}},
        {"its reverse keeps the same points",
         {Vec3(3, 0, 0), Vec3(2, 1, 0), Vec3(1, 1, 0), o},
         0.5f,
         {Vec3(3, 0, 0), Vec3(2, 1, 0), o}},
        // Equal ends are worked in the order given, so a tie splits at the first of it.
        {"equal ends split a tie in the order given",
         {o, Vec3(-3, 0, 0), Vec3(-3, 3, 0), Vec3(3, -3, 0), o},
         0.5f,
         {o, Vec3(-3, 0, 0), Vec3(-3, 3, 0), o}},
        {"the same tie the other way round",
         {o, Vec3(3, -3, 0), Vec3(-3, 3, 0), Vec3(-3, 0, 0), o},
         0.5f,
         {o, Vec3(3, -3, 0), Vec3(-3, 3, 0), Vec3(-3, 0, 0), o}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NavSimplified(row.points, row.threshold), row.kept) << row.name;
        // Holding the recursion to the same rows checks the reference itself before the random
        // test relies on it.
        EXPECT_EQ(NavSimplifiedRecursively(row.points, row.threshold), row.kept) << row.name;
    }
}

// Random polylines on a coarse grid (many ties and equal points), with
// distinct or equal ends: the same points as the recursion, and with
// distinct ends the reverse gives the mirrored result.
TEST(NavMeshSimplifyPolyline, AsTheRecursionOnRandomPolylines)
{
    std::mt19937 random(77);
    std::uniform_int_distribution<int32_t> coordinate(-6, 6), length(0, 40);
    const float thresholds[] = {0.0f, 0.5f, 1.0f, 2.5f};
    int32_t mirroredChecks = 0;
    for (int32_t round = 0; round < 600; ++round) {
        std::vector<Vec3> points;
        const int32_t n = length(random);
        // coordinate / 3 is an integer division: -6 to 6 becomes -2 to 2, so z takes five values
        // from -0.25 to 0.25, while x and y run from -1.5 to 1.5 in steps of 0.25.
        for (int32_t i = 0; i < n; ++i)
            points.push_back(Vec3(0.25f * float(coordinate(random)), 0.25f * float(coordinate(random)),
                                  0.125f * float(coordinate(random) / 3)));
        // Every third round gets equal ends. As 3 and 4 share no factor, each threshold meets both
        // kinds of round.
        if (n > 1 && round % 3 == 0)
            points.back() = points.front();
        const float threshold = thresholds[round % 4];
        const std::vector<Vec3> kept = NavSimplified(points, threshold);
        ASSERT_EQ(kept, NavSimplifiedRecursively(points, threshold)) << round;
        // With equal ends a tie depends on the order given, so the mirrored result may differ and
        // is not checked. n > 1 also keeps front and back off an empty vector.
        if (n > 1 && !(points.front() == points.back())) {
            EXPECT_EQ(NavReversed(NavSimplified(NavReversed(points), threshold)), kept) << round;
            ++mirroredChecks;
        }
    }
    // Fails if the mirrored check is skipped too often. 400 of the 600 rounds are not forced to
    // equal ends, and short or chance-equal ones fall out of those.
    EXPECT_GT(mirroredChecks, 300);
}

// An outline point as a comparable value.
struct NavSimplePoint {
    Vec3 position;
    int32_t flags;
    bool operator==(const NavSimplePoint&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NavSimplePoint.
void PrintTo(const NavSimplePoint& p, std::ostream* os)
{
    *os << "(" << p.position.x << ", " << p.position.y << ", " << p.position.z << ")" << (p.flags ? " J" : "");
}

// Closed outlines, first point repeated at the end; threshold 0.5.
TEST_F(NavMeshSimplify, OutlinesAreCutAtJunctions)
{
    constexpr int32_t J = OUTLINE_JUNCTION;
    // midB lies on the line from a to b and midJ on the line from b to c, both at distance 0. midJ
    // survives by its junction flag alone.
    const NavSimplePoint a{Vec3(0, 0, 0), 0}, b{Vec3(0, 4, 0), 0}, c{Vec3(4, 4, 0), 0}, d{Vec3(4, 0, 0), 0};
    const NavSimplePoint midB{Vec3(0, 2, 0), 0}, midJ{Vec3(2, 4, 0), J}, startJ{Vec3(4, 0, 0), J};
    const struct {
        const char* name;
        std::vector<NavSimplePoint> outline, simplified;
    } rows[] = {
        {"empty", {}, {}},
        {"a square keeps its corners", {a, midB, b, c, d, a}, {a, b, c, d}},
        {"a junction mid-edge stays", {a, b, midJ, c, d, a}, {a, b, midJ, c, d}},
        {"a junction start", {startJ, a, b, c, startJ}, {startJ, a, b, c}},
        {"repeated points appear once", {a, a, b, b, c, d, d, a}, {a, b, c, d}},
        {"two corners are too few", {a, b, a}, {}},
        {"a lone cell's corners fall within the threshold",
         {{Vec3(0.25f, 0.25f, 0), 0},
          {Vec3(0.25f, 0.5f, 0), 0},
          {Vec3(0.5f, 0.5f, 0), 0},
          {Vec3(0.5f, 0.25f, 0), 0},
          {Vec3(0.25f, 0.25f, 0), 0}},
         {}},
    };
    NavMeshBuilder builder;
    for (const auto& row : rows) {
        Array<NavOutlinePoint> outline;
        for (const NavSimplePoint& p : row.outline)
            outline.Add(NavOutlinePoint{p.position, p.flags});
        // The outline is rewritten in place and loses its repeated closing point. For the lone
        // cell the farthest corner, (0.5, 0.5, 0), is about 0.35 from the first, under 0.5, so too
        // few points remain and the outline ends up empty.
        builder.SimplifyOutline(outline);
        std::vector<NavSimplePoint> simplified;
        for (const NavOutlinePoint& p : outline)
            simplified.push_back({p.position, p.flags});
        EXPECT_EQ(simplified, row.simplified) << row.name;
    }
}

}  // namespace
