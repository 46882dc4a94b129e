// Merging and contact of long vertex loops, where matching vertices are
// looked up by position instead of comparing every pair: the answers must
// be those of the pairwise rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec3;

namespace {

constexpr int32_t kLongLoopCount = 100;          // 100 x 3 pairs: past the pairwise search
constexpr float kLongLoopRadius = 10.0f;

// Clockwise seen from +z (facing +z), with the axial frame.
EdPoly BuiltLoop(const std::vector<Vec3>& positions)
{
    EdPoly poly;
    poly.Build(std::span<const Vec3>(positions.data(), positions.size()), PLANE_EPSILON);
    return poly;
}

std::vector<Vec3> CirclePoints()
{
    std::vector<Vec3> points;
    for (int32_t k = 0; k < kLongLoopCount; ++k) {
        const double a = -2.0 * 3.14159265358979 * k / kLongLoopCount;
        points.push_back(Vec3(float(kLongLoopRadius * std::cos(a)), float(kLongLoopRadius * std::sin(a)), 0.0f));
    }
    return points;
}

// A point just outside the middle of edge (a, b) of the circle polygon.
Vec3 BumpOver(const Vec3& a, const Vec3& b)
{
    const Vec3 mid = (a + b) * 0.5f;
    return mid * (1.0f + 0.0005f);
}

TEST(EdPolyMergeIndex, LongLoopMergesAcrossEachEdge)
{
    const std::vector<Vec3> circle = CirclePoints();
    const EdPoly loop = BuiltLoop(circle);
    const int32_t n = kLongLoopCount;
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Vec3& a = circle[size_t(i)];
        const Vec3& b = circle[size_t((i + 1) % n)];
        const Vec3 bump = BumpOver(a, b);
        const EdPoly cap = BuiltLoop({b, a, bump});
        EdPoly out;
        ASSERT_TRUE(loop.TryMerge(out, cap));
        std::vector<Vec3> expected(circle.begin(), circle.begin() + i + 1);
        expected.push_back(bump);
        expected.insert(expected.end(), circle.begin() + i + 1, circle.end());
        EXPECT_EQ(Positions(out), expected);

        // The short polygon first: its order kept, the loop's others
        // inserted after b, going round from the vertex after b.
        EdPoly reversed;
        ASSERT_TRUE(cap.TryMerge(reversed, loop));
        std::vector<Vec3> around{b};
        for (int32_t k = 2; k <= n; ++k)
            around.push_back(circle[size_t((i + k) % n)]);
        around.push_back(bump);
        EXPECT_EQ(Positions(reversed), around);

        // Two shared edges refuse, whichever polygon is first.
        const Vec3& c = circle[size_t((i + 2) % n)];
        const EdPoly twoEdges = BuiltLoop({c, b, a, bump * 1.0f});
        EXPECT_FALSE(loop.TryMerge(out, twoEdges));
        EXPECT_FALSE(twoEdges.TryMerge(out, loop));
        // A shared edge whose texture coordinates differ refuses.
        EdPoly otherUv = cap;
        otherUv.flags &= ~PF_UV_MATRIX;
        otherUv.verts[0].uv.x += 0.25f;
        EXPECT_FALSE(loop.TryMerge(out, otherUv));
    }
}

// The contact rule at distance 0, every pair of edges compared.
bool PairwiseTouches(const EdPoly& a, const EdPoly& b)
{
    if (a.bounds.IsEmpty() || b.bounds.IsEmpty())
        return false;
    for (int32_t k = 0; k < 3; ++k)
        if (a.bounds.minv[k] > b.bounds.maxv[k] || b.bounds.minv[k] > a.bounds.maxv[k])
            return false;
    const int32_t n = a.verts.count, m = b.verts.count;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < m; ++j) {
            const Vec3& v0 = a.verts[(i + n - 1) % n].pos;
            const Vec3& v1 = a.verts[i].pos;
            const Vec3& w0 = b.verts[(j + m - 1) % m].pos;
            const Vec3& w1 = b.verts[j].pos;
            if ((w0 - v1).LengthSq() <= 0.0f && (w1 - v0).LengthSq() <= 0.0f)
                return true;
        }
    return false;
}

TEST(EdPolyMergeIndex, ContactAtDistanceZeroMatchesThePairwiseRule)
{
    // Coordinates from a small set, so that edges meet often: in odd rounds
    // plain values and signed zeros only (the position index answers), in
    // even rounds also tiny values whose differences square to zero, huge
    // ones and infinities (every pair compared).
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, 0.5f, 1e-30f, 2e-30f, 1e-41f, 3e30f, inf, -inf};
    std::mt19937 random(77);
    int32_t round = 0;
    auto randomLoop = [&](int32_t count) {
        const uint32_t choices = round % 2 ? 6 : 12;
        EdPoly poly;
        for (int32_t k = 0; k < count; ++k) {
            EdVertex v;
            v.Clear();
            v.pos = Vec3(values[random() % choices], values[random() % 4], values[random() % 3]);
            poly.verts.Add(v);
        }
        poly.UpdateBounds();
        return poly;
    };
    int32_t touching = 0;
    for (round = 0; round < 3000; ++round) {
        const EdPoly a = randomLoop(int32_t(random() % 60) + 1);
        const EdPoly b = randomLoop(int32_t(random() % 60) + 1);
        const bool expected = PairwiseTouches(a, b);
        touching += expected;
        ASSERT_EQ(a.Touches(b, 0.0f), expected) << "round " << round;
        ASSERT_EQ(b.Touches(a, 0.0f), PairwiseTouches(b, a)) << "round " << round;
    }
    EXPECT_GT(touching, 300);                    // both answers well represented
    EXPECT_LT(touching, 2700);
}

}  // namespace
