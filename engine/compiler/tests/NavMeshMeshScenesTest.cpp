/*
 * Small hand-made scenes go through the navmesh builder, and the meshes are judged by their
 * structure, not against stored triangle lists. A scene is a fill function that puts triangles and
 * area boxes into a builder, plus the tile size of the hull it is built under. One test runs the
 * build stage by stage and walks the finished vertices, triangles and regions; another asks
 * whether floor is left under a raised quad; the last compares the written records of builds run
 * in turn and on two threads. The first and the last draw on one shared scene list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/compiler/tests/NavMeshScene.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;

using NavMeshMeshScenes = NavTest::NavMeshLogTest;

// Stairs of four steps of rise each, 1 unit deep and 4 wide, from x = 2 on a
// 10 x 6 floor.
void NavAddStairs(NavMeshBuilder& b, float rise)
{
    AddFloor(b, 0, 0, 10, 6, 0);
    for (int32_t s = 0; s < 4; ++s) {
        const float x = 2.0f + float(s), top = rise * float(s + 1);
        AddFloor(b, x, 1, x + 1, 5, top);
        // The riser reaches from the previous tread to this one: with a rise of 0.25 the first
        // stands at x = 2 from z = 0 to 0.25. The last tread, at z = 1, ends at x = 6 with an open
        // drop to the floor.
        b.AddTriangle(NavTest::Tri(Vec3(x, 1, top - rise), Vec3(x, 1, top), Vec3(x, 5, top)));
        b.AddTriangle(NavTest::Tri(Vec3(x, 1, top - rise), Vec3(x, 5, top), Vec3(x, 5, top - rise)));
    }
}

void NavAddRampScene(NavMeshBuilder& b, float degrees)
{
    AddFloor(b, 0, 0, 12, 8, 0);
    // The ramp runs 6 units along x, from 3 to 9, so 30 degrees climb about 3.46 units and 50
    // degrees about 7.15.
    const float rise = 6.0f * std::tan(degrees * 3.14159265f / 180.0f);
    const Vec3 p00(3, 2, 0), p01(3, 6, 0), p11(9, 6, rise), p10(9, 2, rise);
    b.AddTriangle(NavTest::Tri(p00, p01, p11));
    b.AddTriangle(NavTest::Tri(p00, p11, p10));
}

// A one-sided 5 x 5 walkable quad over the middle of a 20 x 20 floor.
void NavAddQuadOverFloor(NavMeshBuilder& b, float height)
{
    AddFloor(b, 0, 0, 20, 20, 0);
    AddFloor(b, 7.5f, 7.5f, 12.5f, 12.5f, height);
}

void NavAddBlocks(NavMeshBuilder& b)
{
    for (const NavInputTriangle& t : NavTest::NavScene(2, 1).triangles)
        b.AddTriangle(t);
    b.AddArea(Geom::Box3(Vec3(0.5f, 4.0f, -1.0f), Vec3(2.5f, 6.0f, 2.0f)));
    b.AddArea(Geom::Box3(Vec3(3.0f, 0.0f, -1.0f), Vec3(6.0f, 3.0f, 0.5f)));
}

struct NavMeshScene {
    const char* name;
    std::function<void(NavMeshBuilder&)> fill;
    float cellSize;
};

const std::vector<NavMeshScene>& NavMeshScenesList()
{
    // Built once, on the first call, then shared read-only. The threaded test takes entries 0 and
    // 6, so inserting a scene changes which ones it builds.
    static const std::vector<NavMeshScene> scenes = {
        {"blocks with boxes, ramps, stairs of 0.25 and two area boxes", NavAddBlocks, 4.0f},
        {"stairs of 0.25", [](NavMeshBuilder& b) { NavAddStairs(b, 0.25f); }, 16.0f},
        {"stairs of 0.5", [](NavMeshBuilder& b) { NavAddStairs(b, 0.5f); }, 3.0f},
        {"30-degree ramp", [](NavMeshBuilder& b) { NavAddRampScene(b, 30.0f); }, 16.0f},
        {"50-degree ramp", [](NavMeshBuilder& b) { NavAddRampScene(b, 50.0f); }, 5.0f},
        {"quad at 1.5", [](NavMeshBuilder& b) { NavAddQuadOverFloor(b, 1.5f); }, 16.0f},
        {"quad at 2.5", [](NavMeshBuilder& b) { NavAddQuadOverFloor(b, 2.5f); }, 8.0f},
    };
    return scenes;
}

Hull NavMeshSceneHull(const NavMeshScene& scene)
{
    Hull hull;
    hull.cellSize = scene.cellSize;
    hull.minRegionSurface = 4.0f;
    return hull;
}

int32_t NavCornerOf(const NavTriangle& t, int32_t k)
{
    return k == 0 ? t.vert0 : k == 1 ? t.vert1 : t.vert2;
}

// Slot k holds the neighbour across the edge from corner k to corner (k + 1) % 3; the link check
// depends on this pairing.
int32_t NavNeighbourOf(const NavTriangle& t, int32_t k)
{
    return k == 0 ? t.adj0 : k == 1 ? t.adj1 : t.adj2;
}

void NavCheckMesh(const NavMeshBuilder& b, const std::string& name)
{
    SCOPED_TRACE(name);
    ASSERT_GT(b.triangles.count, 0);
    for (int32_t j = 0; j < b.triangles.count; ++j) {
        const NavTriangle& t = b.triangles[j];
        ASSERT_TRUE(t.region >= 0 && t.region < b.regions.count);
        if (j > 0) {
            // Triangles are ordered by the area id of their region, not by region number, so
            // regions without an area (-1) come first.
            EXPECT_LE(b.regions[b.triangles[j - 1].region].area, b.regions[t.region].area) << "triangle " << j;
        }
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t n = NavNeighbourOf(t, k);
            if (n < 0)
                continue;
            ASSERT_LT(n, b.triangles.count);
            const int32_t a = NavCornerOf(t, k), c = NavCornerOf(t, (k + 1) % 3);
            int32_t back = -1;
            for (int32_t m = 0; m < 3; ++m) {
                const int32_t p = NavCornerOf(b.triangles[n], m), q = NavCornerOf(b.triangles[n], (m + 1) % 3);
                // The shared edge is found by vertex index and in either direction. This works
                // only because equal positions are welded into one vertex, which the loop over
                // vertices below confirms.
                if ((p == a && q == c) || (p == c && q == a))
                    back = m;
            }
            ASSERT_GE(back, 0) << "triangle " << j << " edge " << k;
            EXPECT_EQ(NavNeighbourOf(b.triangles[n], back), j) << "triangle " << j << " edge " << k;
        }
    }
    for (int32_t i = 0; i < b.vertices.count; ++i) {
        for (int32_t m = i + 1; m < b.vertices.count; ++m)
            EXPECT_FALSE(b.vertices[i] == b.vertices[m]) << i << " and " << m;
        // Tessellation may use only outline points as corners, copied unchanged, hence the exact
        // comparison.
        bool onOutline = false;
        for (const NavRegion& r : b.regions)
            for (const NavOutlinePoint& p : r.outline)
                onOutline = onOutline || p.position == b.vertices[i];
        EXPECT_TRUE(onOutline) << "vertex " << i;
    }
}

// The build's stages by hand, so that Tessellate's result is seen.
bool NavBuildSceneByStages(NavMeshBuilder& b, const NavMeshScene& scene, bool optimise)
{
    scene.fill(b);
    if (!b.BuildVoxelStage(NavMeshSceneHull(scene), optimise))
        return false;
    b.BuildRegionStage();
    b.BuildContourStage();
    // The result is kept in a local because the working storage still has to be released before
    // returning. Vertices, triangles and regions outlive that release and are what the caller
    // checks.
    const bool result = b.Tessellate();
    b.ReleaseWorkingStorage();
    return result;
}

TEST_F(NavMeshMeshScenes, MeshesAreWeldedSortedAndLinked)
{
    for (const NavMeshScene& scene : NavMeshScenesList()) {
        for (bool optimise : {true, false}) {
            const std::string name = std::string(scene.name) + (optimise ? ", optimised" : "");
            NavMeshBuilder b;
            EXPECT_TRUE(NavBuildSceneByStages(b, scene, optimise)) << name;
            NavCheckMesh(b, name);
        }
    }
}

// Some triangle with every corner at z = 0 holds (10, 10) seen from above.
bool NavFloorCoversCentre(const NavMeshBuilder& b)
{
    for (const NavTriangle& t : b.triangles) {
        const Vec3 &p = b.vertices[t.vert0], &q = b.vertices[t.vert1], &r = b.vertices[t.vert2];
        // Only floor triangles count; without this the quad itself, which also lies over (10, 10),
        // would pass for covered floor.
        if (std::fabs(p.z) > 0.01f || std::fabs(q.z) > 0.01f || std::fabs(r.z) > 0.01f)
            continue;
        const auto side = [](const Vec3& a, const Vec3& c) {
            // Twice the signed area of a, c and (10, 10): for a = (0, 0) and c = (20, 0) it is 20
            // * 10 - 0 * 10 = 200, positive because the point lies to the left of the edge.
            return (c.x - a.x) * (10.0f - a.y) - (c.y - a.y) * (10.0f - a.x);
        };
        const float s0 = side(p, q), s1 = side(q, r), s2 = side(r, p);
        // Equal signs on all three sides mean inside, whichever way the triangle winds. Zero
        // counts as inside, so a centre lying exactly on a shared edge is not missed.
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            return true;
    }
    return false;
}

// Below 2 units of headroom the floor merges into the quad's span.
TEST_F(NavMeshMeshScenes, AFloorUnderAQuadNeedsHeadroom)
{
    const struct {
        float height;
        bool covered;
    } rows[] = {{2.5f, true}, {1.5f, false}};
    for (const auto& row : rows) {
        for (bool optimise : {true, false}) {
            SCOPED_TRACE(row.height);
            NavMeshBuilder b;
            NavAddQuadOverFloor(b, row.height);
            // Only the cell size of this nameless scene is read, so its null fill function is
            // never called.
            b.Build(NavMeshSceneHull({"", nullptr, 16.0f}), optimise);
            EXPECT_EQ(NavFloorCoversCentre(b), row.covered) << (optimise ? "optimised" : "");
        }
    }
}

std::vector<uint8_t> NavBuiltRecord(const NavMeshScene& scene)
{
    NavMeshBuilder b;
    scene.fill(b);
    b.Build(NavMeshSceneHull(scene), true);
    MemoryStream stream;
    EXPECT_TRUE(b.Write(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST_F(NavMeshMeshScenes, BuildersOnTwoThreadsMatchBuildsInTurn)
{
    const NavMeshScene& first = NavMeshScenesList()[0];
    const NavMeshScene& second = NavMeshScenesList()[6];
    // The builds in turn come first, which also means the scene list exists before a thread
    // starts. Two different scenes are used so that state shared between builders would mix unlike
    // data.
    const std::vector<uint8_t> firstAlone = NavBuiltRecord(first), secondAlone = NavBuiltRecord(second);
    std::vector<uint8_t> firstThreaded, secondThreaded;
    std::thread a([&] { firstThreaded = NavBuiltRecord(first); });
    std::thread c([&] { secondThreaded = NavBuiltRecord(second); });
    // Each thread writes only its own vector, and both are joined before the vectors are read.
    a.join();
    c.join();
    EXPECT_EQ(firstThreaded, firstAlone);
    EXPECT_EQ(secondThreaded, secondAlone);
    // Guards against a comparison of two nearly empty records, which would match without proving
    // anything.
    EXPECT_GT(firstAlone.size(), 1000u);
}

}  // namespace
