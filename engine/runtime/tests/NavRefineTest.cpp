// The string pull, the corner removal's ray walk and the small geometric
// tests, on hand-made portals and on the grid.
#include <cmath>
#include <vector>

#include "engine/runtime/tests/NavTestSupport.h"

namespace {

NavPortal Portal(const Geom::Vec3& left, const Geom::Vec3& right, int32_t triangle)
{
    return NavPortal{left, right, triangle, triangle};
}

}  // namespace

TEST_F(NavTest, FunnelCases)
{
    struct FunnelCase {
        const char* name;
        std::vector<NavPortal> portals;
        std::vector<Geom::Vec3> points;
        std::vector<int32_t> triangles;
    };
    const Geom::Vec3 a(0, 0, 0), b(4, 0, 1);
    const FunnelCase cases[] = {
        {"no portals", {}, {}, {}},
        {"two portals: start and end", {Portal(a, a, 3), Portal(b, b, 5)}, {a, b}, {3, 5}},
        {"closer than 0.1 collapse", {Portal(a, a, 3), Portal({0.05f, 0.05f, 0}, {0.05f, 0.05f, 0}, 5)}, {}, {}},
        // Through a gap whose left post bends the string: portals run left to
        // right when looking along the way (+x); y grows to the left.
        {"a corner on the left",
         {Portal(a, a, 0), Portal({2, 1, 0}, {2, -1, 0}, 1), Portal({4, 4, 0}, {4, 1.5f, 0}, 2),
          Portal({6, 6, 0}, {6, 6, 0}, 2)},
         {a, {2, 1, 0}, {6, 6, 0}},
         {0, 1, 2}},
        {"a straight run through wide portals",
         {Portal(a, a, 0), Portal({2, 3, 0}, {2, -3, 0}, 1), Portal({4, 3, 0}, {4, -3, 0}, 2),
          Portal({6, 0.5f, 0}, {6, 0.5f, 0}, 2)},
         {a, {6, 0.5f, 0}},
         {0, 2}},
    };
    for (const FunnelCase& c : cases) {
        Array<NavPortal> portals;
        for (const NavPortal& p : c.portals)
            portals.Add(p);
        Array<Geom::Vec3> points;
        Array<int32_t> triangles;
        NavSystem::Funnel(portals, points, triangles);
        ASSERT_EQ(points.count, int32_t(c.points.size())) << c.name;
        ASSERT_EQ(triangles.count, points.count) << c.name;
        for (int32_t i = 0; i < points.count; ++i) {
            EXPECT_EQ(points[i], c.points[size_t(i)]) << c.name << " point " << i;
            EXPECT_EQ(triangles[i], c.triangles[size_t(i)]) << c.name << " point " << i;
        }
    }
}

TEST_F(NavTest, AppendPathPointSkipsPointsWithinATenthOfTheLast)
{
    Array<Geom::Vec3> points;
    Array<int32_t> ids;
    NavSystem::AppendPathPoint(points, ids, Geom::Vec3(0, 0, 0), 1);
    NavSystem::AppendPathPoint(points, ids, Geom::Vec3(0.1f, 0, 0), 2);     // 0.010000001: skipped
    NavSystem::AppendPathPoint(points, ids, Geom::Vec3(0, 0.0999f, 0), 3);
    NavSystem::AppendPathPoint(points, ids, Geom::Vec3(0, 0.101f, 0), 4);
    ASSERT_EQ(points.count, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 4);
}

TEST_F(NavTest, RaycastCases)
{
    const MapNavMesh& mesh = Hull(kGrid);
    const int32_t start = nav.FindNearestTriangle(kGrid, Geom::Vec3(10.5f, 20.5f, 0.0f));
    const int32_t farAway = nav.FindNearestTriangle(kGrid, Geom::Vec3(10.5f, 40.5f, 0.0f));
    ASSERT_GE(start, 0);
    const Geom::Vec3 origin = mesh.triangleInfo[start].centroid;
    const int32_t onTheWay = nav.FindNearestTriangle(kGrid, origin + Geom::Vec3(3, 0, 0));
    struct RaycastCase {
        const char* name;
        Geom::Vec3 direction;
        int32_t target;
        float expected;                           // -1: a fraction in (0, 1) with the wall's normal checked
    };
    const RaycastCase cases[] = {
        {"vertical", {0, 0, 5}, -1, 0.0f},
        {"ending inside the start triangle", {0.01f, 0.01f, 0}, -1, Geom::NoHit},
        {"across open ground", {4, 0, 0}, -1, Geom::NoHit},
        {"through the target", {4, 0, 0}, onTheWay, Geom::NoHit},
        {"missing the target", {4, 0, 0}, farAway, 0.0f},
        {"into the wall", {20, 0, 0}, -1, -1.0f},
    };
    for (const RaycastCase& c : cases) {
        Geom::Vec3 normal(7, 7, 7);
        const float result = nav.Raycast(kGrid, start, Geom::Ray3(origin, c.direction), 1.0f, &normal, c.target);
        if (c.expected >= 0.0f) {
            EXPECT_EQ(result, c.expected) << c.name;
            continue;
        }
        // The wall at x = 20 (jittered by up to 0.2) stops the ray about halfway.
        EXPECT_GT(result, (19.7f - origin.x) / 20.0f) << c.name;
        EXPECT_LT(result, (20.3f - origin.x) / 20.0f) << c.name;
        EXPECT_LT(normal.x, -0.9f) << c.name;     // facing back along the ray
        EXPECT_EQ(normal.z, 0.0f) << c.name;
    }
}

TEST_F(NavTest, GeometryCases)
{
    const Geom::Vec3 corners[3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};   // clockwise seen from above
    EXPECT_TRUE(NavSystem::PointInTriangle2D(corners, Geom::Vec3(0, 2, 5)));      // a corner, any height
    EXPECT_TRUE(NavSystem::PointInTriangle2D(corners, Geom::Vec3(0.5f, 0.5f, -3)));
    EXPECT_FALSE(NavSystem::PointInTriangle2D(corners, Geom::Vec3(1.5f, 1.5f, 0)));
    EXPECT_FALSE(NavSystem::PointInTriangle2D(corners, Geom::Vec3(-0.1f, 0.5f, 0)));
    struct DistanceCase {
        Geom::Vec3 point;
        float distance;
    };
    const DistanceCase distances[] = {
        {{0.5f, 0.5f, 3}, 3.0f},                  // over the face
        {{-3, 1, 4}, 5.0f},                       // beside edge 0
        {{-3, -4, 0}, 5.0f},                      // beyond corner 0
        {{2, 2, 0}, std::sqrt(2.0f)},             // beyond the long edge
    };
    for (const DistanceCase& c : distances)
        EXPECT_FLOAT_EQ(NavSystem::PointTriangleDistance(c.point, corners[0], corners[1], corners[2]), c.distance);
    EXPECT_EQ(NavSystem::TriArea2D(corners[0], corners[1], corners[2]), 4.0f);   // (b.y - a.y)(c.x - a.x) - ...
    EXPECT_TRUE(NavSystem::PointsEqual(Geom::Vec3(1, 1, 1), Geom::Vec3(1.0005f, 1, 1)));
    EXPECT_FALSE(NavSystem::PointsEqual(Geom::Vec3(1, 1, 1), Geom::Vec3(1.002f, 1, 1)));

    NavPortal portal;
    const MapNavTriangle& t = Hull(kGrid).triangles[0];
    ASSERT_GE(t.neighbours[1], 0);
    ASSERT_TRUE(nav.MakePortal(kGrid, 0, t.neighbours[1], portal));
    EXPECT_EQ(portal.left, Hull(kGrid).vertices[t.vertices[1]] + Geom::Vec3(0, 0, 1));
    EXPECT_EQ(portal.right, Hull(kGrid).vertices[t.vertices[2]] + Geom::Vec3(0, 0, 1));
    EXPECT_EQ(portal.leftTriangle, t.neighbours[1]);
    EXPECT_FALSE(nav.MakePortal(kGrid, 0, 0, portal));
    EXPECT_TRUE(nav.PointInNavTriangle(kGrid, 0, Hull(kGrid).triangleInfo[0].centroid));
    EXPECT_FALSE(nav.PointInNavTriangle(kGrid, -1, Geom::Vec3(0, 0, 0)));
}

TEST_F(NavTest, ARayFromACornerEntersTheTriangleOfTheCornersFanItPointsInto)
{
    // The top of the ramp: the corner (20, 2) joins the landing, the ramp
    // below y = 2 and the upper floor above it, whose sides at y = 2 are
    // borders to each other.
    const int32_t landing = nav.FindNearestTriangle(kRamp, Geom::Vec3(20.3f, 1.7f, 4.0f));
    ASSERT_GE(landing, 0);
    const Geom::Vec3 corner(20.0f, 2.0f, 5.0f);
    struct CornerCase {
        const char* name;
        Geom::Vec3 direction;
    };
    const CornerCase cases[] = {
        {"onto the upper floor", {-3, 1, 0}},
        {"down the ramp", {-3, -1, 0}},
        {"across the landing", {1, 3, 0}},
    };
    for (const CornerCase& c : cases) {
        Geom::Vec3 normal;
        EXPECT_EQ(nav.Raycast(kRamp, landing, Geom::Ray3(corner, c.direction), 1.0f, &normal, -1), Geom::NoHit)
            << c.name;
        EXPECT_EQ(normal, Geom::Vec3(0, 0, 0)) << c.name;
    }
    // Farther onto the upper floor than it reaches: stopped at its border.
    EXPECT_LT(nav.Raycast(kRamp, landing, Geom::Ray3(corner, Geom::Vec3(-30, 10, 0)), 1.0f, nullptr, -1), 1.0f);
}
