// Merging and repairing random convex polygons, checked against a plain
// model of the outline: which unions are convex, which corners are real, and
// where a point on an edge belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec2;
using Geom::Vec3;

namespace {

using Outline = std::vector<Vec3>;

float Snap(float x)
{
    return std::round(x * 64.0f) / 64.0f;
}

// n corners on a circle in z = 0, clockwise seen from +z (so facing +z), on
// a 1/64 grid.
Outline RandomConvex(std::mt19937& random, int32_t n, float radius)
{
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::vector<float> angles;
    for (int32_t i = 0; i < n; ++i)
        angles.push_back(angle(random));
    std::sort(angles.begin(), angles.end(), std::greater<float>());
    Outline out;
    for (float a : angles)
        out.push_back(Vec3(Snap(radius * std::cos(a)), Snap(radius * std::sin(a)), 0.0f));
    return out;
}

// Signed distance of b from the line a -> c, positive when the outline turns
// the wrong way at b (counter-clockwise seen from +z); NaN for a = c.
float TurnAt(const Vec3& a, const Vec3& b, const Vec3& c)
{
    const Vec3 ac = c - a;
    const Vec3 ab = b - a;
    return (ac.y * ab.x - ac.x * ab.y) / std::sqrt(ac.LengthSq());
}

// The largest turn over all corners: below -margin everywhere means strictly
// convex by margin, above +margin somewhere means a reflex corner.
float WorstTurn(const Outline& loop)
{
    float worst = -1e30f;
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i) {
        const float turn = TurnAt(loop[i], loop[(i + 1) % n], loop[(i + 2) % n]);
        worst = turn != turn ? 1e30f : std::max(worst, turn);
    }
    return worst;
}

float NearestCorner(const Outline& loop, const Vec3& p)
{
    float nearest = 1e30f;
    for (const Vec3& c : loop)
        nearest = std::min(nearest, std::sqrt((c - p).LengthSq()));
    return nearest;
}

EdPoly Floor(const Outline& loop)
{
    EdPoly poly = PolyFrom(std::span<const Vec3>(loop.data(), loop.size()));
    poly.material = 1;
    poly.SetAxialMapping(3);
    return poly;
}

Outline PositionsOf(const EdPoly& poly)
{
    Outline out;
    for (const EdVertex& v : poly.verts)
        out.push_back(v.pos);
    return out;
}

constexpr float kClearMargin = 4.0f * PLANE_EPSILON;

}  // namespace

// P and a neighbour Q across P's edge v0 -> v1: the merge is taken exactly
// when the union is convex, keeps P's order with Q's far corners between v0
// and v1, and keeps P's facing.
TEST(EdPolyRepairModel, MergeTakesExactlyTheConvexUnions)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t merged = 0, refused = 0;
    for (int32_t k = 0; k < 4000; ++k) {
        const Outline p = RandomConvex(random, 3 + int32_t(random() % 6), 4.0f);
        const Vec3 a = p[0], b = p[1];
        const Vec3 edge = b - a;
        const Vec3 outward(-edge.y, edge.x, 0.0f);   // away from P's inside (clockwise loop)
        std::vector<float> along;
        for (int32_t i = 0, m = 1 + int32_t(random() % 3); i < m; ++i)
            along.push_back(unit(random) * 1.6f - 0.3f);
        std::sort(along.begin(), along.end());
        Outline q{b, a};
        for (float t : along) {
            const Vec3 c = a + edge * t + outward * (0.05f + 0.6f * unit(random));
            q.push_back(Vec3(Snap(c.x), Snap(c.y), 0.0f));
        }
        if (!(WorstTurn(p) < -kClearMargin) || !(WorstTurn(q) < -kClearMargin))
            continue;
        Outline expected{a};
        expected.insert(expected.end(), q.begin() + 2, q.end());
        expected.insert(expected.end(), p.begin() + 1, p.end());
        const float worst = WorstTurn(expected);
        if (std::fabs(worst) <= kClearMargin)
            continue;                            // nearly straight at a corner: either answer
        const EdPoly pp = Floor(p), qq = Floor(q);
        EdPoly out;
        const bool taken = pp.TryMerge(out, qq);
        SCOPED_TRACE(k);
        ASSERT_EQ(taken, worst < 0.0f);
        if (!taken) {
            ++refused;
            continue;
        }
        ++merged;
        EXPECT_EQ(PositionsOf(out), expected);
        EXPECT_NEAR(out.plane.n.z, 1.0f, 1e-6f);
    }
    EXPECT_GT(merged, 100);
    EXPECT_GT(refused, 100);
}

// Points added along the edges of a convex polygon are exactly the vertices
// the collinear pass removes when their uv follow the edge (from the frame or
// their own), and none when their own uv do not.
TEST(EdPolyRepairModel, CollinearPassRemovesExactlyThePointsOnEdges)
{
    enum class Uv { Frame, OwnLinear, OwnOffset };
    struct Case {
        const char* name;
        Uv uv;
        bool removed;
    };
    const Case cases[] = {
        {"frame uv", Uv::Frame, true},
        {"own uv linear in position", Uv::OwnLinear, true},
        {"own uv off the edge's", Uv::OwnOffset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int32_t checked = 0;
        for (int32_t k = 0; k < 1500; ++k) {
            const Outline corners = RandomConvex(random, 3 + int32_t(random() % 6), 8.0f);
            if (!(WorstTurn(corners) < -0.05f))
                continue;
            Outline loop;
            std::vector<bool> added;
            for (size_t i = 0; i < corners.size(); ++i) {
                loop.push_back(corners[i]);
                added.push_back(false);
                const Vec3 a = corners[i], b = corners[(i + 1) % corners.size()];
                std::vector<float> along;
                for (int32_t j = 0, m = int32_t(random() % 3); j < m; ++j)
                    along.push_back(0.1f + 0.8f * unit(random));
                std::sort(along.begin(), along.end());
                for (float t : along) {
                    const Vec3 p = a + (b - a) * t;
                    if (NearestCorner(loop, p) < 0.1f || NearestCorner(corners, p) < 0.1f)
                        continue;
                    loop.push_back(p);
                    added.push_back(true);
                }
            }
            const int32_t extra = int32_t(loop.size() - corners.size());
            if (extra == 0)
                continue;
            EdPoly poly = Floor(loop);
            if (c.uv != Uv::Frame) {
                poly.flags &= ~PF_UV_MATRIX;
                // Offsets alternate in sign, so that two points on one edge
                // are not in line with each other either.
                float sign = 1.0f;
                for (size_t i = 0; i < loop.size(); ++i) {
                    const Vec3& p = loop[i];
                    const bool offset = c.uv == Uv::OwnOffset && added[i];
                    sign = offset ? -sign : sign;
                    const float off = offset ? 0.01f * sign : 0.0f;
                    poly.verts[int32_t(i)].uv = Vec2(0.25f * p.x + off, -0.5f * p.y);
                }
            }
            EdPoly out;
            const int32_t removed = poly.RemoveCollinearVertices(out, PLANE_EPSILON);
            ++checked;
            if (c.removed) {
                ASSERT_EQ(removed, extra) << k;
                EXPECT_EQ(PositionsOf(out), corners) << k;
            } else {
                EXPECT_EQ(removed, 0) << k;
            }
        }
        EXPECT_GT(checked, 300);
    }
}

// A neighbour's vertices on an edge come in at their own positions, between
// that edge's ends; the outline stays convex and the frame's uv hold there.
TEST(EdPolyRepairModel, TVerticesLandOnTheirEdge)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t checked = 0;
    for (int32_t k = 0; k < 1500; ++k) {
        const Outline corners = RandomConvex(random, 3 + int32_t(random() % 6), 8.0f);
        if (!(WorstTurn(corners) < -0.05f))
            continue;
        const size_t e = random() % corners.size();
        const Vec3 a = corners[e], b = corners[(e + 1) % corners.size()];
        Outline points;
        for (int32_t j = 0, m = 1 + int32_t(random() % 3); j < m; ++j) {
            const Vec3 p = a + (b - a) * (0.1f + 0.8f * unit(random));
            if (NearestCorner(corners, p) > 0.1f && NearestCorner(points, p) > 0.1f)
                points.push_back(p);
        }
        if (points.empty())
            continue;
        std::sort(points.begin(), points.end(),
                  [&](const Vec3& x, const Vec3& y) { return (x - a).LengthSq() < (y - a).LengthSq(); });
        const EdPoly poly = Floor(corners);
        Outline far = points;
        far.push_back(Vec3(40, 40, 0));          // a neighbour vertex on no edge
        const EdPoly other = PolyFrom(std::span<const Vec3>(far.data(), far.size()));
        EdPoly out;
        ASSERT_EQ(poly.InsertTVertices(out, other, VERTEX_EPSILON), int32_t(points.size())) << k;
        Outline expected(corners.begin(), corners.begin() + int32_t(e) + 1);
        expected.insert(expected.end(), points.begin(), points.end());
        expected.insert(expected.end(), corners.begin() + int32_t(e) + 1, corners.end());
        EXPECT_EQ(PositionsOf(out), expected) << k;
        for (const EdVertex& v : out.verts) {
            EXPECT_NEAR(v.uv.x, Geom::Dot(v.pos - out.texOrigin, out.texU), 1e-4f) << k;
            EXPECT_NEAR(v.uv.y, Geom::Dot(v.pos - out.texOrigin, out.texV), 1e-4f) << k;
        }
        ++checked;
    }
    EXPECT_GT(checked, 500);
}
