// Random points: the process-wide sequence they are drawn from, the 32
// tries, and draws from many workers at once that stay whole per call.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/runtime/NavRandomSource.h"
#include "engine/runtime/tests/NavTestSupport.h"

namespace {

// The draws of one call without reachableOnly, replayed on a copy of the
// generator: the last point of the 32 tries (or the first within radius).
Geom::Vec3 ReplayPick(Random& random, const MapNavMesh& mesh, const Geom::Vec3& centre, float radius)
{
    RandomIntRange pick(random, 0, uint64_t(mesh.triangles.count - 1));
    Geom::Vec3 point = centre;
    for (int32_t attempt = 0; attempt < 32; ++attempt) {
        const MapNavTriangle& t = mesh.triangles[int32_t(pick.Next())];
        float a, b;
        do {
            a = float(uint32_t(random.Next64())) * 0x1p-32f;
            b = float(uint32_t(random.Next64())) * 0x1p-32f;
        } while (a + b > 1.0f);
        const Geom::Vec3 c0 = mesh.vertices[t.vertices[0]];
        point = c0 + (mesh.vertices[t.vertices[1]] - c0) * a + (mesh.vertices[t.vertices[2]] - c0) * b;
        point.z += mesh.agentHeight * 0.5f;
        if ((point - centre).LengthSq() <= radius * radius)
            break;
    }
    return point;
}

bool PointLess(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
}

}  // namespace

TEST_F(NavTest, RandomPointCases)
{
    EXPECT_EQ(nav.PickRandomPoint(-1, Geom::Vec3(1, 2, 3), 5.0f, true), Geom::Vec3(0, 0, 0));
    EXPECT_EQ(nav.PickRandomPoint(kHullCount, Geom::Vec3(1, 2, 3), 5.0f, false), Geom::Vec3(0, 0, 0));
    EXPECT_EQ(nav.PickRandomPoint(kEmpty, Geom::Vec3(1, 2, 3), 5.0f, false), Geom::Vec3(1, 2, 3));

    // Radius 0: no try is accepted, the 32nd point comes back.
    const Geom::Vec3 centre(30.5f, 30.5f, 1.0f);
    Random replay = NavRandomSource::Global().State();
    const Geom::Vec3 expected = ReplayPick(replay, Hull(kGrid), centre, 0.0f);
    EXPECT_EQ(nav.PickRandomPoint(kGrid, centre, 0.0f, false), expected);
    const Random after = NavRandomSource::Global().State();
    EXPECT_EQ(after.s0, replay.s0);
    EXPECT_EQ(after.s1, replay.s1);

    // Reachable only: never on the enclosed island; half an agent height up.
    for (int32_t i = 0; i < 300; ++i) {
        const Geom::Vec3 p = nav.PickRandomPoint(kGrid, centre, 3.0f, true);
        EXPECT_FALSE(NavGridFixture::IsIsland(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)))) << i;
        EXPECT_EQ(p.z, 1.0f);
    }
}

TEST_F(NavTest, TheSequenceStartsTheSameInEveryProcess)
{
    const Geom::Vec3 centre(10.5f, 10.5f, 1.0f);
    std::vector<Geom::Vec3> first, second;
    NavRandomSource::Global().Restart();
    for (int32_t i = 0; i < 20; ++i)
        first.push_back(nav.PickRandomPoint(kGrid, centre, 1e6f, i % 2 == 0));
    NavRandomSource::Global().Restart();
    for (int32_t i = 0; i < 20; ++i)
        second.push_back(nav.PickRandomPoint(kGrid, centre, 1e6f, i % 2 == 0));
    EXPECT_EQ(first, second);
    // The set-up state: both words 0, then 64 steps.
    Random fresh{0, 0};
    for (int32_t i = 0; i < 64; ++i)
        fresh.Next64();
    NavRandomSource::Global().Restart();
    EXPECT_EQ(nav.PickRandomPoint(kGrid, centre, 0.0f, false), ReplayPick(fresh, Hull(kGrid), centre, 0.0f));
}

TEST_F(NavTest, PicksFromEightWorkersDrawWholeRunsOfTheOneSequence)
{
    constexpr int32_t kPicks = 1600;
    JobSystem::Global()->Start(8);
    const Geom::Vec3 centre(10.5f, 10.5f, 1.0f);
    const Random before = NavRandomSource::Global().State();
    std::vector<Geom::Vec3> parallel(kPicks);
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t index, int32_t) {
                               parallel[size_t(index)] = nav.PickRandomPoint(kGrid, centre, 20.0f, false);
                           }),
                           kPicks, 1);
    const Random afterParallel = NavRandomSource::Global().State();

    // The same calls one after another from the same state: the same points
    // in some order, and the same end state.
    Random serial = before;
    std::vector<Geom::Vec3> expected;
    for (int32_t i = 0; i < kPicks; ++i)
        expected.push_back(ReplayPick(serial, Hull(kGrid), centre, 20.0f));
    EXPECT_EQ(afterParallel.s0, serial.s0);
    EXPECT_EQ(afterParallel.s1, serial.s1);
    std::sort(parallel.begin(), parallel.end(), PointLess);
    std::sort(expected.begin(), expected.end(), PointLess);
    EXPECT_EQ(parallel, expected);
}
