// The island assignment of the physics step (Runtime::AssignIslands: the
// reach tree, the neighbour queries, the label passes, the numbering and the
// sort) over 1,000 and 10,000 physics actors in three scenes:
//   crowds  clusters of 50 or 100 actors, far apart;
//   spread  an even, jittered grid whose reach boxes join some neighbours;
//   chain   one line in which each reach box meets only the next, collected
//           in reversed order.
// Every iteration moves every actor by a walking step (0.1 units) and back
// the next time, so that both sides see fresh boxes, as in a running game.
//   Islands/<scene>/<n>/<workers>   ours, on 1 worker or all of them;
//   BulletIslands/<scene>/<n>       Bullet (libbullet-dev:i386): the same
//       reach boxes through btDbvtBroadphase (setAabb of every proxy, then
//       the overlapping pairs, each checked against the exact boxes) and
//       btUnionFind over those pairs, as Bullet's island manager unites them.
// Counters: islands, label passes (ours), pairs (Bullet), and agree: 1 when
// both give the same partition of the same boxes; checksum (ours): a hash of
// every actor's island, islandOrder and every neighbour list in list order,
// which a speed-up must leave as it is. Goal: ours no slower than
// Bullet on every scene, with the same partition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/object/RefCounted.h"
#include "core/reflect/ClassDesc.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/runtime/Runtime.h"

#if ENGINE_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btUnionFind.h>
#endif

namespace {

constexpr float kIslandStep = 1.0f / 60.0f;
constexpr float kIslandJiggle = 0.1f;                   // a walking step at 6 units per second

enum IslandScene : int32_t { kCrowds, kSpread, kChain };

// The scene's actors, in collection order, each with its reach boxes at
// both offsets of the jiggle.
struct IslandWorld {
    std::vector<Ref<Core::Object>> held;
    std::vector<Engine::PhysActor*> actors;
    std::vector<Geom::Box3> reach[2];
};

Geom::Vec3 IslandScenePosition(IslandScene scene, int32_t i, int32_t n, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (scene) {
    case kCrowds: {
        const int32_t perCluster = n >= 10000 ? 100 : 50;
        const int32_t cluster = i / perCluster;
        const float cx = float(cluster % 16) * 120.0f, cy = float(cluster / 16) * 120.0f;
        std::normal_distribution<float> around(0.0f, 6.0f);
        return Geom::Vec3(cx + around(random), cy + around(random), 1.0f);
    }
    case kSpread: {
        const int32_t side = int32_t(std::ceil(std::sqrt(float(n))));
        return Geom::Vec3(float(i % side) * 6.5f + unit(random) * 2.0f, float(i / side) * 6.5f + unit(random) * 2.0f,
                          1.0f);
    }
    case kChain:
        break;
    }
    return Geom::Vec3(float(n - 1 - i) * 4.0f, 0.0f, 1.0f);   // reversed: the last actor starts the line
}

IslandWorld& GetIslandWorld(IslandScene scene, int32_t n)
{
    static IslandWorld worlds[3][2];
    IslandWorld& world = worlds[scene][n >= 10000 ? 1 : 0];
    if (!world.actors.empty())
        return world;
    StartEngineBenchModules();
    std::mt19937 random(uint32_t(scene * 7919 + n));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int32_t i = 0; i < n; ++i) {
        auto* actor = static_cast<Engine::PhysActor*>(ClassDesc::CreateInstance(Engine::PhysActor::StaticClass()));
        world.held.emplace_back(actor);
        actor->movement.origin = actor->movement.prevOrigin = IslandScenePosition(scene, i, n, random);
        actor->velocity = scene == kChain ? Geom::Vec3(0, 0, 0) : Geom::Vec3(unit(random), unit(random), 0.0f) * 3.0f;
        world.actors.push_back(actor);
    }
    for (int32_t side = 0; side < 2; ++side)
        for (Engine::PhysActor* actor : world.actors) {
            const Geom::Vec3 shift(side ? kIslandJiggle : 0.0f, 0.0f, 0.0f);
            actor->movement.origin += shift;
            actor->movement.prevOrigin += shift;
            world.reach[side].push_back(actor->GetMoveBounds(kIslandStep));
            actor->movement.origin -= shift;
            actor->movement.prevOrigin -= shift;
        }
    return world;
}

Runtime& IslandRuntime()
{
    StartEngineBenchModules();
    return *Runtime::Create();                       // shared with the other benchmarks; no map needed
}

// The scene's actors in the Runtime's simulated list, as the step collects them.
void CollectIslandActors(Runtime& runtime, const IslandWorld& world)
{
    runtime.physicsActors.Clear();
    for (Engine::PhysActor* actor : world.actors) {
        actor->islandIndex = runtime.physicsActors.count;
        runtime.physicsActors.Add(actor);
    }
}

void ClearIslandLists(Runtime& runtime)
{
    for (IslandMembers& island : runtime.islands)
        island.Clear();
}

// FNV-1a over the step's results: each actor's island in collection order,
// islandOrder, then each neighbour list as collection indices.
uint32_t IslandChecksum(const Runtime& runtime, const IslandWorld& world)
{
    std::unordered_map<const Engine::PhysActor*, int32_t> index;
    for (size_t i = 0; i < world.actors.size(); ++i)
        index[world.actors[i]] = int32_t(i);
    uint32_t hash = 2166136261u;
    auto mix = [&hash](int32_t value) {
        for (int32_t byte = 0; byte < 4; ++byte)
            hash = (hash ^ ((uint32_t(value) >> (8 * byte)) & 0xff)) * 16777619u;
    };
    for (const Engine::PhysActor* actor : world.actors)
        mix(actor->islandIndex);
    for (int32_t island : runtime.islandOrder)
        mix(island);
    for (size_t i = 0; i < world.actors.size(); ++i) {
        mix(-1);
        for (const Engine::PhysActor* other : runtime.islandNeighbours[int32_t(i)])
            mix(index.at(other));
    }
    return hash;
}

// Our islands per actor, in collection order (numbered by first member).
std::vector<int32_t> OurIslands(const IslandWorld& world, int32_t& passes, uint32_t* checksum = nullptr)
{
    Runtime& runtime = IslandRuntime();
    CollectIslandActors(runtime, world);
    passes = runtime.AssignIslands(kIslandStep);
    std::vector<int32_t> islands;
    for (const Engine::PhysActor* actor : world.actors)
        islands.push_back(actor->islandIndex);
    if (checksum)
        *checksum = IslandChecksum(runtime, world);
    ClearIslandLists(runtime);
    return islands;
}

void Islands(benchmark::State& state)
{
    const IslandScene scene = IslandScene(state.range(0));
    const int32_t n = int32_t(state.range(1));
    IslandWorld& world = GetIslandWorld(scene, n);
    Runtime& runtime = IslandRuntime();
    JobSystem::Global()->Start(int32_t(state.range(2)));
    int32_t passes = 0;
    uint32_t checksum = 0;
    const std::vector<int32_t> islands = OurIslands(world, passes, &checksum);
    int32_t side = 0;
    for (auto _ : state) {
        side ^= 1;
        const float shift = side ? kIslandJiggle : -kIslandJiggle;
        for (Engine::PhysActor* actor : world.actors) {
            actor->movement.origin.x += shift;
            actor->movement.prevOrigin.x += shift;
        }
        CollectIslandActors(runtime, world);
        passes = runtime.AssignIslands(kIslandStep);
        ClearIslandLists(runtime);
    }
    if (side)
        for (Engine::PhysActor* actor : world.actors) {
            actor->movement.origin.x -= kIslandJiggle;
            actor->movement.prevOrigin.x -= kIslandJiggle;
        }
    state.counters["islands"] = double(islands.empty() ? 0 : *std::max_element(islands.begin(), islands.end()) + 1);
    state.counters["passes"] = double(passes);
    state.counters["checksum"] = double(checksum);
}

void IslandArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"scene", "n", "workers"});
    for (int32_t scene : {kCrowds, kSpread, kChain})
        for (int32_t n : {1000, 10000})
            for (int32_t workers : {1, 0})
                bench->Args({scene, n, workers});
}
BENCHMARK(Islands)->Apply(IslandArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if ENGINE_HAVE_BULLET

bool BoxesMeet(const btVector3& minA, const btVector3& maxA, const btVector3& minB, const btVector3& maxB)
{
    return minA.x() <= maxB.x() && minB.x() <= maxA.x() && minA.y() <= maxB.y() && minB.y() <= maxA.y() &&
           minA.z() <= maxB.z() && minB.z() <= maxA.z();
}

class BulletIslandWorld {
public:
    explicit BulletIslandWorld(const IslandWorld& world) : dispatcher_(&configuration_), reach_(world.reach)
    {
        const int32_t n = int32_t(world.actors.size());
        for (int32_t i = 0; i < n; ++i) {
            const Geom::Box3& box = reach_[0][size_t(i)];
            proxies_.push_back(broadphase_.createProxy(ToBullet(box.minv), ToBullet(box.maxv), SPHERE_SHAPE_PROXYTYPE,
                                                       reinterpret_cast<void*>(intptr_t(i)), 1, -1, &dispatcher_));
        }
        unions_.reset(n);
    }
    ~BulletIslandWorld()
    {
        for (btBroadphaseProxy* proxy : proxies_)
            broadphase_.destroyProxy(proxy, &dispatcher_);
    }

    // One update with the boxes of the side given: the proxies moved, the
    // pairs found, the unions formed and (as the island manager goes on)
    // sorted into islands.
    void Update(int32_t side, bool sort = true)
    {
        const std::vector<Geom::Box3>& boxes = reach_[side];
        for (size_t i = 0; i < proxies_.size(); ++i)
            broadphase_.setAabb(proxies_[i], ToBullet(boxes[i].minv), ToBullet(boxes[i].maxv), &dispatcher_);
        broadphase_.calculateOverlappingPairs(&dispatcher_);
        unions_.reset(int32_t(proxies_.size()));
        btBroadphasePairArray& pairs = broadphase_.getOverlappingPairCache()->getOverlappingPairArray();
        pairCount = 0;
        for (int32_t p = 0; p < pairs.size(); ++p) {
            const btBroadphaseProxy* a = pairs[p].m_pProxy0;
            const btBroadphaseProxy* b = pairs[p].m_pProxy1;
            if (!BoxesMeet(a->m_aabbMin, a->m_aabbMax, b->m_aabbMin, b->m_aabbMax))
                continue;
            unions_.unite(int32_t(intptr_t(a->m_clientObject)), int32_t(intptr_t(b->m_clientObject)));
            ++pairCount;
        }
        if (sort)
            unions_.sortIslands();
    }
    // Per actor, its island numbered by first member in collection order
    // (before the unions are sorted).
    std::vector<int32_t> Islands()
    {
        const int32_t n = int32_t(proxies_.size());
        std::vector<int32_t> number(static_cast<size_t>(n), -1), islands;
        int32_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t& island = number[size_t(unions_.find(i))];
            if (island < 0)
                island = next++;
            islands.push_back(island);
        }
        return islands;
    }

    int32_t pairCount = 0;

private:
    static btVector3 ToBullet(const Geom::Vec3& v) { return btVector3(v.x, v.y, v.z); }

    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btUnionFind unions_;
    std::vector<btBroadphaseProxy*> proxies_;
    const std::vector<Geom::Box3>* reach_;
};

void BulletIslands(benchmark::State& state)
{
    const IslandScene scene = IslandScene(state.range(0));
    const int32_t n = int32_t(state.range(1));
    const IslandWorld& world = GetIslandWorld(scene, n);
    BulletIslandWorld bullet(world);
    bullet.Update(0, false);
    int32_t passes = 0;
    const bool agree = bullet.Islands() == OurIslands(world, passes);
    int32_t side = 0;
    for (auto _ : state) {
        side ^= 1;
        bullet.Update(side);
    }
    state.counters["pairs"] = double(bullet.pairCount);
    state.counters["agree"] = agree ? 1.0 : 0.0;
}

void BulletIslandArgs(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"scene", "n"});
    for (int32_t scene : {kCrowds, kSpread, kChain})
        for (int32_t n : {1000, 10000})
            bench->Args({scene, n});
}
BENCHMARK(BulletIslands)->Apply(BulletIslandArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

}  // namespace
