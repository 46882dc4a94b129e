#include "geom/PointWelder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Geom;

namespace {

// Random points on a half-cell grid within reach steps of (origin, origin, 0),
// each coordinate jittered by up to jitter: many pairs within the tolerance.
class NearGridPoints {
public:
    NearGridPoints(uint32_t seed, int32_t reach, float cellSize, float jitter, float origin)
        : random_(seed), grid_(-reach, reach), jitter_(-jitter, jitter), cellSize_(cellSize), origin_(origin)
    {
    }
    Vec3 operator()()
    {
        return Vec3(origin_ + float(grid_(random_)) * cellSize_ * 0.5f + jitter_(random_),
                    origin_ + float(grid_(random_)) * cellSize_ * 0.5f + jitter_(random_),
                    float(grid_(random_)) * cellSize_ * 0.5f + jitter_(random_));
    }

private:
    std::mt19937 random_;
    std::uniform_int_distribution<int32_t> grid_;
    std::uniform_real_distribution<float> jitter_;
    float cellSize_, origin_;
};

}  // namespace

TEST(PointWelderTest, SnapsWithinToleranceAndStoresOthers)
{
    PointWelder welder(1.0f, 1.0f / 2304.0f);
    Vec3 origin(0, 0, 0);
    EXPECT_TRUE(welder.Weld(origin));
    Vec3 close(0.0001f, 0, 0);
    EXPECT_FALSE(welder.Weld(close));
    EXPECT_EQ(close, Vec3(0, 0, 0));
    Vec3 apart(0.001f, 0, 0);
    EXPECT_TRUE(welder.Weld(apart));
    EXPECT_EQ(apart, Vec3(0.001f, 0, 0));
    EXPECT_EQ(welder.Count(), 2);
}

TEST(PointWelderTest, SearchesNeighbourCellsAndPrefersTheNearest)
{
    PointWelder welder(1.0f, 1.0f / 2304.0f);
    Vec3 below(0.99999f, 5, -3);
    EXPECT_TRUE(welder.Weld(below));
    Vec3 above(1.00001f, 5, -3);
    EXPECT_FALSE(welder.Weld(above));
    EXPECT_EQ(above, below);

    PointWelder wide(1.0f, 0.5f);
    Vec3 a(0, 0, 0), b(0.4f, 0, 0);
    wide.Weld(a);
    const Vec3* none = wide.FindNearest(Vec3(0.3f, 0, 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, Vec3(0, 0, 0));
    PointWelder both(1.0f, 0.5f);
    Vec3 first(0, 0, 0), second(0.9f, 0, 0);
    both.Weld(first);
    both.Weld(second);
    EXPECT_EQ(*both.FindNearest(Vec3(0.6f, 0, 0)), Vec3(0.9f, 0, 0));
    EXPECT_EQ(both.FindNearest(Vec3(5, 0, 0)), nullptr);
}

TEST(PointWelderTest, FarCoordinatesFallIntoTheBorderCells)
{
    PointWelder welder(1.0f, 0.001f);
    Vec3 far(3e6f, -3e6f, 1e30f);
    EXPECT_TRUE(welder.Weld(far));
    Vec3 farther(4e6f, -4e6f, 1e30f);
    EXPECT_TRUE(welder.Weld(farther));  // same border cell, but far apart: stored
    Vec3 again(3e6f, -3e6f, 1e30f);
    EXPECT_FALSE(welder.Weld(again));
}

TEST(PointWelderTest, ClearDropsThePointsAndKeepsTheSettings)
{
    PointWelder welder(2.0f, 0.25f);
    Vec3 a(1, 1, 1), b(1.1f, 1, 1);
    welder.Weld(a);
    ASSERT_FALSE(welder.Weld(b));
    welder.Clear();
    EXPECT_EQ(welder.Count(), 0);
    EXPECT_EQ(welder.FindNearest(Vec3(1, 1, 1)), nullptr);
    EXPECT_EQ(welder.CellSize(), 2.0f);
    EXPECT_EQ(welder.Tolerance(), 0.25f);
    Vec3 c(1.1f, 1, 1);
    EXPECT_TRUE(welder.Weld(c));  // nothing left to snap to
    Vec3 d(1.2f, 1, 1);
    EXPECT_FALSE(welder.Weld(d));  // the tolerance still applies
    EXPECT_EQ(d, Vec3(1.1f, 1, 1));
}

// Against a scan of every stored point: the nearest within the tolerance is
// found, also across cell borders, where points and queries crowd here
// (integer coordinates give the most border cases), and far from the origin.
TEST(PointWelderTest, FindNearestEqualsAScanOfAllPoints)
{
    struct Case {
        float cellSize, tolerance, origin;
    } cases[] = {{1.0f, 1.0f / 2304.0f, 0.0f},   {2.0f, 0.01f, -3.0f},
                 {1.0f, 1.0f / 2304.0f, 5e4f},   {1.0f, 1.0f / 2304.0f, -3e6f}};  // the last in clamped cells
    for (const Case& c : cases) {
        NearGridPoints near(7, 3, c.cellSize, 2.5f * c.tolerance, c.origin);
        PointWelder welder(c.cellSize, c.tolerance);
        std::vector<Vec3> stored;
        for (int32_t i = 0; i < 3000; ++i) {
            Vec3 p = near();
            if (welder.Weld(p))
                stored.push_back(p);
        }
        ASSERT_EQ(welder.Count(), int32_t(stored.size()));
        int32_t found = 0;
        for (int32_t q = 0; q < 3000; ++q) {
            const Vec3 p = near();
            float bestSq = 1e37f;
            for (const Vec3& s : stored) {
                const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
                const float sq = (dx * dx + dy * dy) + dz * dz;
                if (sq <= c.tolerance * c.tolerance && sq < bestSq)
                    bestSq = sq;
            }
            const Vec3* nearest = welder.FindNearest(p);
            if (bestSq == 1e37f) {
                EXPECT_EQ(nearest, nullptr) << c.cellSize << " " << q;
                continue;
            }
            ++found;
            ASSERT_NE(nearest, nullptr) << c.cellSize << " " << q;
            const float dx = nearest->x - p.x, dy = nearest->y - p.y, dz = nearest->z - p.z;
            EXPECT_EQ((dx * dx + dy * dy) + dz * dz, bestSq) << c.cellSize << " " << q;
        }
        EXPECT_GT(found, 100) << "the queries must meet stored points";
    }
}

// A stored point just across a cell border from the query, the two within
// the tolerance: the neighbour cell is searched however far into its own cell
// the query lies, on every axis and on both sides.
TEST(PointWelderTest, FindsPointsJustAcrossACellBorder)
{
    const float tolerance = 1.0f / 2304.0f;
    const float intoQueryCell[] = {0.02f, 0.5f, 0.97f};   // of the tolerance
    for (int32_t axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            for (float into : intoQueryCell) {
                PointWelder welder(1.0f, tolerance);
                Vec3 stored(5.5f, -7.5f, 2.5f), query = stored;
                const float borders[3] = {side < 0.0f ? 6.0f : 5.0f, side < 0.0f ? -7.0f : -8.0f,
                                          side < 0.0f ? 3.0f : 2.0f};
                // The query inside its cell by `into` tolerances, the stored
                // point across the border so that they lie 0.99 tolerances apart.
                query[axis] = borders[axis] - side * into * tolerance;
                stored[axis] = borders[axis] + side * (0.99f - into) * tolerance;
                Vec3 s = stored;
                ASSERT_TRUE(welder.Weld(s));
                const Vec3* nearest = welder.FindNearest(query);
                ASSERT_NE(nearest, nullptr) << axis << " " << side << " " << into;
                EXPECT_EQ(*nearest, stored);
            }
        }
    }
}

namespace {

// The editor's welder, a coarse one off the origin and the normals' welder.
struct WelderCase {
    float cellSize, tolerance, origin;
};
constexpr WelderCase kWelderCases[] = {{1.0f, 1.0f / 2304.0f, 0.0f}, {2.0f, 0.01f, -3.0f}, {0.01f, 0.001f, 0.0f}};

}  // namespace

// A point welded again with its last answer comes out as a plain weld would
// leave it, while other points are stored in between: the welder's points
// and every answer match a welder that always searches everything.
TEST(PointWelderTest, WeldingAgainWithAnAnswerEqualsAPlainWeld)
{
    for (const WelderCase& c : kWelderCases) {
        NearGridPoints near(11, 2, c.cellSize, 1.5f * c.tolerance, c.origin);
        PointWelder plain(c.cellSize, c.tolerance), answered(c.cellSize, c.tolerance);
        std::vector<Vec3> queries(60);
        for (Vec3& q : queries)
            q = near();
        std::vector<PointWelder::Answer> answers(queries.size());
        std::vector<Vec3> welded(queries.size());
        int32_t changed = 0;
        for (int32_t round = 0; round < 20; ++round) {
            const auto weldBoth = [&](const Vec3& p) {
                Vec3 a = p, b = p;
                ASSERT_EQ(plain.Weld(a), answered.Weld(b));
            };
            for (int32_t i = 0; i < (round == 0 ? 400 : 40); ++i)
                weldBoth(near());
            // Beside some queries, a point on the far side from the point
            // they took and a little nearer: stored when the two lie beyond
            // the tolerance of each other, and then the nearest.
            for (size_t q = round % 2; round > 0 && q < queries.size(); q += 2)
                weldBoth(queries[q] + (queries[q] - welded[q]) * 0.9f);
            for (size_t q = 0; q < queries.size(); ++q) {
                Vec3 a = queries[q], b = queries[q];
                const int32_t before = answers[q].point;
                ASSERT_EQ(plain.Weld(a), answered.Weld(b, answers[q])) << c.cellSize << " " << round << " " << q;
                ASSERT_EQ(a, b) << c.cellSize << " " << round << " " << q;
                changed += round > 0 && answers[q].point != before ? 1 : 0;
                welded[q] = a;
            }
        }
        EXPECT_EQ(plain.Count(), answered.Count());
        EXPECT_GT(changed, 10) << "later points must win over earlier answers";
    }
}

// A point that took a stored point, welded as of an earlier count, comes out
// as a full search did at that count, while later points lie nearer.
TEST(PointWelderTest, WeldingAsOfACountEqualsASearchAtThatCount)
{
    for (const WelderCase& c : kWelderCases) {
        NearGridPoints near(17, 2, c.cellSize, 1.5f * c.tolerance, c.origin);
        PointWelder welder(c.cellSize, c.tolerance);
        for (int32_t i = 0; i < 400; ++i) {
            Vec3 p = near();
            welder.Weld(p);
        }
        std::vector<Vec3> queries;
        std::vector<PointWelder::Answer> answers;
        while (queries.size() < 40) {
            const Vec3 q = near();
            Vec3 p = q;
            PointWelder::Answer answer;
            if (!welder.Weld(p, answer)) {
                queries.push_back(q);
                answers.push_back(answer);
            }
        }
        struct Then {
            size_t query;
            int32_t count;
            Vec3 nearest;
        };
        std::vector<Then> thens;
        for (int32_t round = 0; round < 20; ++round) {
            const size_t first = thens.size();
            for (size_t q = 0; q < queries.size(); ++q)
                thens.push_back({q, welder.Count(), *welder.FindNearest(queries[q])});
            for (int32_t i = 0; i < 20; ++i) {
                Vec3 p = near();
                welder.Weld(p);
            }
            // Beside some queries, a point a little nearer on the far side.
            for (size_t q = round % 2; q < queries.size(); q += 2) {
                Vec3 p = queries[q] + (queries[q] - thens[first + q].nearest) * 0.9f;
                welder.Weld(p);
            }
        }
        int32_t moved = 0;
        for (const Then& then : thens) {
            Vec3 p = queries[then.query];
            const int32_t point = welder.WeldAsOf(p, answers[then.query], then.count);
            EXPECT_EQ(p, then.nearest) << c.cellSize << " " << then.query << " " << then.count;
            moved += point != answers[then.query].point ? 1 : 0;
        }
        EXPECT_GT(moved, 10) << "later points must win over earlier answers";
    }
}

// Points at the very same distance: the first one a full search meets wins,
// so a point stored later wins over the earlier answer when it lies in an
// earlier cell or in the same one (a cell's points are met newest first),
// and loses when it lies in a later cell.
TEST(PointWelderTest, WeldingAgainBreaksTiesAsAFullSearch)
{
    struct Case {
        const char* name;
        Vec3 query, earlier, later, expected;
    } cases[] = {
        {"later in an earlier cell", {2.0f, 0.5f, 0.5f}, {2.125f, 0.5f, 0.5f}, {1.875f, 0.5f, 0.5f},
         {1.875f, 0.5f, 0.5f}},
        {"later in the same cell", {2.5f, 0.5f, 0.5f}, {2.625f, 0.5f, 0.5f}, {2.375f, 0.5f, 0.5f},
         {2.375f, 0.5f, 0.5f}},
        {"later in a later cell", {2.0f, 0.5f, 0.5f}, {1.875f, 0.5f, 0.5f}, {2.125f, 0.5f, 0.5f},
         {1.875f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        // The two stored points lie 0.25 apart, beyond the tolerance, and
        // 0.125 from the query, within it.
        PointWelder welder(1.0f, 0.2f);
        Vec3 earlier = c.earlier;
        ASSERT_TRUE(welder.Weld(earlier)) << c.name;
        PointWelder::Answer answer;
        Vec3 p = c.query;
        EXPECT_FALSE(welder.Weld(p, answer)) << c.name;
        EXPECT_EQ(p, c.earlier) << c.name;
        Vec3 later = c.later;
        ASSERT_TRUE(welder.Weld(later)) << c.name;
        p = c.query;
        EXPECT_FALSE(welder.Weld(p, answer)) << c.name;
        EXPECT_EQ(p, c.expected) << c.name;
        EXPECT_EQ(*welder.FindNearest(c.query), c.expected) << c.name;
    }
}
