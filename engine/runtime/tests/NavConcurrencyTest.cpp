// Agents routing from eight workers at once, frame after frame, with the
// write cache merged in each frame's background job: no hop is lost and
// every path is the one the same search gives alone.
#include <random>
#include <vector>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/runtime/tests/NavTestSupport.h"

namespace {

// Start and goal are the input and the rest is the result, copied into standard vectors so that
// two runs compare with ==.
struct AgentRoute {
    Geom::Vec3 start, goal;
    std::vector<Geom::Vec3> path;
    std::vector<int32_t> corridor;
    bool found = false;
};

// The path and details are local and the result goes only into the given agent, so parallel calls
// with different agents share just the nav system. Assigning replaces what the previous frame
// left.
void RouteAgent(NavSystem& nav, int32_t hull, AgentRoute& agent)
{
    Array<Geom::Vec3> path;
    NavRouteDetails details;
    agent.found = nav.FindRoute(hull, agent.start, agent.goal, path, -1, -1, &details);
    agent.path.assign(path.begin(), path.end());
    agent.corridor.assign(details.corridor.begin(), details.corridor.end());
}

}  // namespace

TEST_F(NavTest, AgentsRoutingFromEightWorkersLoseNoHopAndMatchSerialSearches)
{
    constexpr int32_t kAgents = 64;
    constexpr int32_t kFrames = 100;
    constexpr int32_t kGoals = 12;               // keeps the learnt hops below the cache limit
    JobSystem* jobs = JobSystem::Global();
    jobs->Start(8);
    MapNavMesh& mesh = Hull(kGrid);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> coordinate(0.5f, 59.5f);
    auto randomPoint = [&] { return Geom::Vec3(coordinate(random), coordinate(random), 1.0f); };
    std::vector<Geom::Vec3> goals;
    for (int32_t i = 0; i < kGoals; ++i)
        goals.push_back(randomPoint());
    std::vector<AgentRoute> agents(kAgents);
    // One job is allocated for the whole test and added again each frame.
    Job* merge = Job::Allocate(Job::Body::FromLambda([&mesh](Job*) { mesh.MergeWriteCache(); }));
    ASSERT_NE(merge, nullptr);
    int32_t followedHops = 0;

    for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (AgentRoute& agent : agents) {
            agent.start = randomPoint();
            agent.goal = goals[size_t(random() % kGoals)];
        }
        JobSystem::ParallelFor(
            JobSystem::IndexBody::FromLambda([&](int32_t index, int32_t) { RouteAgent(nav, kGrid, agents[size_t(index)]); }),
            kAgents, 1);
        for (AgentRoute& agent : agents) {
            // The copy carries the same start and goal. It is searched again before this frame's
            // merge, so that merge cannot explain a difference.
            AgentRoute alone = agent;
            RouteAgent(nav, kGrid, alone);
            ASSERT_EQ(alone.found, agent.found) << "frame " << frame;
            EXPECT_EQ(alone.path, agent.path) << "frame " << frame;
            EXPECT_EQ(alone.corridor, agent.corridor) << "frame " << frame;
        }
        jobs->Add(merge);
        // The cache is read below and the same job is added again next frame, so it must have
        // finished here.
        jobs->Wait(merge);
        // The hop check expects nothing learnt to be missing, so the cache has to stay under its
        // limit.
        ASSERT_LT(mesh.routeCache.Count(), MapNavMesh::kMaxRouteCacheEntries);
        for (const AgentRoute& agent : agents)
            for (size_t i = 1; i < agent.corridor.size(); ++i) {
                // The key holds the triangle being left in the high half and the corridor's last
                // one in the low half: corridor 5, 9, 12 needs the pairs (5, 12) and (9, 12). An
                // empty corridor never enters the loop.
                const uint64_t key = uint64_t(uint32_t(agent.corridor[i - 1])) << 32 | uint32_t(agent.corridor.back());
                ASSERT_TRUE(mesh.routeCache.Contains(key)) << "frame " << frame;
                ++followedHops;
            }
    }
    merge->Release();
    // More than 6400 hops, over one per agent and frame on average, so the lookups cannot pass
    // merely because corridors were empty.
    EXPECT_GT(followedHops, kAgents * kFrames);
}
