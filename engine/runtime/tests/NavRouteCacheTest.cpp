// The route cache: hops learnt through the write cache, searches that
// follow them, and the merge that empties an overfull cache.
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "engine/runtime/tests/NavTestSupport.h"

namespace {

uint64_t RouteKey(int32_t from, int32_t goal)
{
    // The from triangle fills the upper 32 bits and the goal triangle the lower 32, so RouteKey(2,
    // 7) is 0x0000000200000007. The casts to uint32_t matter: a negative goal widened directly to
    // 64 bits would be sign-extended and overwrite the from half.
    return uint64_t(uint32_t(from)) << 32 | uint32_t(goal);
}

}  // namespace

TEST_F(NavTest, ARouteTeachesOneHopPerCorridorStepAndTheNextSearchFollowsThem)
{
    MapNavMesh& mesh = Hull(kGrid);
    const Geom::Vec3 start(3.5f, 50.5f, 1.0f), goal(45.5f, 20.5f, 1.0f);
    Array<Geom::Vec3> first, second;
    NavRouteDetails cold, warm;
    ASSERT_TRUE(nav.FindRoute(kGrid, start, goal, first, -1, -1, &cold));
    EXPECT_EQ(cold.expandedAlongCache, 0);
    const Array<int32_t>& corridor = cold.corridor;
    ASSERT_GT(corridor.count, 20);
    // A corridor of n triangles has n - 1 steps, and the goal triangle itself gets no entry.
    // FindRoute puts them in writeCache alone; routeCache stays empty until the merge below.
    EXPECT_EQ(mesh.writeCache.Count(), corridor.count - 1);
    EXPECT_EQ(mesh.routeCache.Count(), 0);

    mesh.MergeWriteCache();
    EXPECT_EQ(mesh.writeCache.Count(), 0);
    ASSERT_EQ(mesh.routeCache.Count(), corridor.count - 1);
    // Each entry is keyed by a triangle and the goal triangle and holds the next triangle. A
    // corridor 5, 9, 12 is stored as (5, 12) -> 9 and (9, 12) -> 12.
    for (int32_t i = 1; i < corridor.count; ++i) {
        const uint64_t* next = mesh.routeCache.FindValue(RouteKey(corridor[i - 1], corridor.Last()));
        ASSERT_NE(next, nullptr) << i;
        EXPECT_EQ(*next, uint64_t(uint32_t(corridor[i]))) << i;
    }

    ASSERT_TRUE(nav.FindRoute(kGrid, start, goal, second, -1, -1, &warm));
    EXPECT_EQ(warm.expanded, corridor.count - 1);          // the corridor, the goal ends the search
    EXPECT_EQ(warm.expandedAlongCache, warm.expanded);
    EXPECT_LT(warm.expanded, cold.expanded);
    EXPECT_EQ(mesh.writeCache.Count(), 0);                 // nothing new to learn
    ASSERT_EQ(second.count, first.count);
    for (int32_t i = 0; i < first.count; ++i)
        EXPECT_EQ(second[i], first[i]) << i;
    EXPECT_EQ(warm.corridor.count, corridor.count);

    // Another start toward the same goal triangle joins the cached corridor.
    NavRouteDetails joined;
    Array<Geom::Vec3> third;
    ASSERT_TRUE(nav.FindRoute(kGrid, Geom::Vec3(6.5f, 50.5f, 1.0f), goal, third, -1, -1, &joined));
    EXPECT_TRUE(joined.reachedGoal);
    EXPECT_GT(joined.expandedAlongCache, 0);
}

TEST_F(NavTest, AMergeOverTheLimitEmptiesTheRouteCacheAndRoutesRefillIt)
{
    MapNavMesh& mesh = Hull(kGrid);
    // The bound is inclusive, so this adds one entry more than the limit. The keys differ in their
    // upper half and none overwrites another.
    for (int32_t i = 0; i <= MapNavMesh::kMaxRouteCacheEntries; ++i)
        mesh.writeCache.FindOrAdd(RouteKey(i, 7)).Value() = 1;
    ASSERT_EQ(mesh.writeCache.Count(), 131073);
    mesh.MergeWriteCache();
    EXPECT_EQ(mesh.routeCache.Count(), 0);
    Array<Geom::Vec3> path;
    NavRouteDetails details;
    ASSERT_TRUE(nav.FindRoute(kGrid, Geom::Vec3(2.5f, 2.5f, 1.0f), Geom::Vec3(12.5f, 7.5f, 1.0f), path, -1, -1,
                              &details));
    // This count only comes out right if the earlier merge emptied writeCache as well; leftover
    // entries would put this merge over the limit again.
    mesh.MergeWriteCache();
    EXPECT_EQ(mesh.routeCache.Count(), details.corridor.count - 1);
}

TEST_F(NavTest, RouteTimesAreSummedOverTheLastHundredRoutesAndANewLongestIsLogged)
{
    std::vector<std::string> lines;
    LogCallback keep = LogCallback::FromLambda([&lines](const String& line) { lines.push_back(line.CStr()); });
    Log::Get()->AddCallback(keep);
    // The statistics belong to no single NavSystem object, so earlier routes may already count in
    // them. That is why the checks below are bounds instead of exact values.
    const int64_t longestBefore = NavSystem::GetRouteStatistics().longest;
    Array<Geom::Vec3> path;
    for (int32_t i = 0; i < 150; ++i)
        nav.FindRoute(kGrid, Geom::Vec3(2.5f, 2.5f + float(i % 50), 1.0f), Geom::Vec3(58.5f, 57.5f, 1.0f), path);
    // The callback holds a reference to the local lines vector, so it has to be unregistered
    // before the test returns.
    Log::Get()->RemoveCallback(keep);
    const NavRouteStatistics statistics = NavSystem::GetRouteStatistics();
    EXPECT_GE(statistics.recentCount, 1);
    EXPECT_LE(statistics.recentCount, NavSystem::kRoutesPerStatisticsSum);
    // No summed route may exceed the longest one: with a longest of 40 and three routes summed,
    // the sum is at most 120.
    EXPECT_GE(statistics.longest * statistics.recentCount, statistics.recentSum);
    // Timing decides whether these calls set a new maximum, so both outcomes are accepted. When
    // several maxima were logged, the last line belongs to the current one.
    if (statistics.longest > longestBefore) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "longest FindRoute took " + std::to_string(statistics.longest) + " usec");
    } else {
        EXPECT_TRUE(lines.empty());
    }
}
