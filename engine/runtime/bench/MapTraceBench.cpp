// Rays and capsule sweeps on a generated map of about 100,000 collision
// triangles (rolling terrain, pillars, walled rooms) with 200 capsule actors:
// 10,000 rays (up to 40 units) and 10,000 sweeps of a capsule of radius 0.5
// and half height 0.5 (moves of 0.5 to 5 units, no end check).
//   MapTraceRays / MapTraceSweeps          one worker
//   MapTraceRaysAllWorkers / ...Sweeps     every worker of the job system
//   BulletRays / BulletSweeps              a btCollisionWorld over the same
//                                          triangles (btBvhTriangleMeshShape)
//                                          and capsules (btCapsuleShapeZ):
//                                          rayTest and convexSweepTest
// Counters: queries per second; for Bullet also the share of queries both
// answer alike (both miss, or both hit within 1e-4 of the fraction and, on
// the mesh, the same triangle). Goal: one worker no slower than Bullet.
// MapTraceRays is labelled with a CRC-32 of every ray's answer (hit,
// triangle, fraction, flag words and normal, bit for bit), which a speed-up
// of the ray path must leave as it is.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/digest/Crc32.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/tests/TraceMapWriter.h"
#include "geom/Geom.h"
#include "image/Image.h"

#if ENGINE_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

using namespace TraceTest;

constexpr int32_t kQueries = 10000;
// 220 x 220 cells give 48,400 terrain quads, so 96,800 triangles once each is split in two.
// Pillars and rooms add the rest.
constexpr int32_t kTerrainCells = 220;
constexpr int32_t kPillars = 150;
constexpr int32_t kRooms = 20;
constexpr int32_t kCapsules = 200;
// Shared by the timed sweeps and by the start test in MakeQueries, so a start is accepted under
// the same flags its sweep later runs with.
constexpr uint32_t kSweepFlags = kTraceWorld | kTraceCapsules | kTraceRawFraction;
constexpr uint32_t kRayFlags = kTraceWorld | kTraceCapsules;
// The capsule's bounds: 0.5 of half height plus the 0.5 cap radius reach 1.0 up and down.
// BulletWorld's capsules must keep the same size or the agreement means nothing.
const Geom::Box3 kCapsuleBox(Geom::Vec3(-0.5f, -0.5f, -1.0f), Geom::Vec3(0.5f, 0.5f, 1.0f));   // r 0.5, h 0.5

// Stays within -2 and 2, the sum of both amplitudes. Terrain vertices, capsule origins and query
// starts all take it, so lifts above it are lifts above the ground, apart from the flattening of
// each cell into triangles.
float Height(float x, float y)
{
    return 1.5f * std::sin(x * 0.11f) * std::cos(y * 0.07f) + 0.5f * std::sin(x * 0.37f + y * 0.23f);
}

// The move is the full displacement, not a unit direction, so a fraction of 1 is its end: a hit at
// 0.25 on a 40 unit ray lies 10 units out.
struct Query {
    Geom::Vec3 start;
    Geom::Vec3 move;
};

// The common form in which both engines report, so that Agreement can compare them field by field.
struct Answer {
    bool hit;
    float fraction;
    int32_t triangle;                            // -1 for an actor
};

// Holds the map, the trace over it and the fixed query lists. One instance serves all the
// benchmarks here, so its state must not change between them: the Bullet copy and the checksum
// both rest on the same geometry and rays.
class TraceBenchWorld {
public:
    static TraceBenchWorld& Get()
    {
        // Built on the first call. The benchmarks call Get before their timed loop, which keeps
        // the building out of the measurement.
        static TraceBenchWorld world;
        return world;
    }

    Answer Ray(const Query& q)
    {
        TraceHit hit;
        trace.Raycast(hit, Geom::Ray3(q.start, q.move), 1.0f, kRayFlags, nullptr);
        return {hit.hit, hit.fraction, hit.triangle};
    }

    // What a ray's answer holds besides the actor: the hit, the triangle,
    // then the fraction, flag words and normal as bits.
    uint32_t RayChecksum()
    {
        // Each block continues from the CRC before it, so the order of rays and of fields is part
        // of the result. Compare checksums only between builds with the same compiler and standard
        // library: the random distributions and the order in which arguments are drawn may differ
        // elsewhere and give another scene.
        uint32_t crc = 0;
        for (const Query& q : rays) {
            TraceHit hit;
            trace.Raycast(hit, Geom::Ray3(q.start, q.move), 1.0f, kRayFlags, nullptr);
            // The bool is widened to a whole integer so that the hashed array has no padding
            // bytes, whose contents would be indeterminate.
            const int32_t head[2] = {hit.hit ? 1 : 0, hit.triangle};
            const float values[4] = {hit.fraction, hit.normal.x, hit.normal.y, hit.normal.z};
            const uint32_t flags[2] = {hit.flags, hit.flags2};
            crc = CRC32(head, sizeof(head), crc);
            crc = CRC32(values, sizeof(values), crc);
            crc = CRC32(flags, sizeof(flags), crc);
        }
        return crc;
    }

    // The raw contact time: the trace pulls a hit back by |d| x 0.025.
    Answer Sweep(const Query& q)
    {
        TraceHit hit;
        trace.TraceBox(hit, kCapsuleBox, Geom::Ray3(q.start, q.move), 1.0f, kSweepFlags, nullptr);
        // A move of 2 units adds 0.05, so a reported 0.40 becomes 0.45, which can be set against
        // Bullet's fraction. A hit at 0 stays 0, and a miss keeps its fraction.
        const float fraction = hit.hit && hit.fraction > 0.0f ? hit.fraction + q.move.Length() * 0.025f : hit.fraction;
        return {hit.hit, fraction, hit.triangle};
    }

    MapFile map;
    MapTrace trace;
    std::vector<Query> rays;
    std::vector<Query> sweeps;
    std::vector<Geom::Vec3> capsules;

private:
    // The order matters: the heaps must exist before PlaceCapsules creates actors, the geometry
    // before the trace is set up on it, and the capsules before MakeQueries, which tests its sweep
    // starts against them.
    TraceBenchWorld()
    {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        map.objectHook.BindFunction(&NullDelegateHooks::Install);
        map.CreateObjectHeaps();
        BuildGeometry();
        trace.SetMap(&map);
        trace.Setup();
        PlaceCapsules();
        MakeQueries();
    }

    void BuildGeometry()
    {
        // Geometry, capsules and queries each have their own seed, so drawing more or fewer
        // numbers in one step leaves the others' sequences as they were.
        std::mt19937 random(11);
        GroupWriter writer(map);
        auto at = [](int32_t x, int32_t y) { return Geom::Vec3(float(x), float(y), Height(float(x), float(y))); };
        for (int32_t y = 0; y < kTerrainCells; ++y)
            for (int32_t x = 0; x < kTerrainCells; ++x)
                writer.AddPolygon({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
        std::uniform_real_distribution<float> place(5.0f, float(kTerrainCells) - 5.0f);
        for (int32_t i = 0; i < kPillars; ++i) {
            // The base at -3 is below the lowest terrain (-2) and the top at 6 above the highest
            // (2), so a pillar cuts through the ground wherever it lands.
            const Geom::Vec3 base(place(random), place(random), -3.0f);
            AddBoxFaces(writer, base, base + Geom::Vec3(1.0f, 1.0f, 9.0f));
        }
        // Each room is four walls and a ceiling. It has no floor polygon, since the walls start
        // below the terrain and the ground closes it.
        for (int32_t i = 0; i < kRooms; ++i) {
            const Geom::Vec3 lo(place(random), place(random), -3.0f);
            const Geom::Vec3 hi = lo + Geom::Vec3(6.0f, 6.0f, 7.0f);
            writer.AddPolygon({{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}});
            writer.AddPolygon({{hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}});
            writer.AddPolygon({{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}});
            writer.AddPolygon({{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}});
            writer.AddPolygon({{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}});
        }
        writer.Finish(0, Geom::Vec3(0, 0, 0));
        map.FinishVertexBuffer();
    }

    void PlaceCapsules()
    {
        std::mt19937 random(12);
        std::uniform_real_distribution<float> place(5.0f, float(kTerrainCells) - 5.0f);
        for (int32_t i = 0; i < kCapsules; ++i) {
            auto* actor = static_cast<Engine::PhysActor*>(
                map.mapHeap->CreateObject(Engine::PhysActor::StaticClass()->className, false));
            const float x = place(random), y = place(random);
            // The origin is the capsule's centre, so 2 units of height leave its lower end about 1
            // unit above the ground. Overlap with pillars, rooms or other capsules is not checked.
            actor->movement.origin = Geom::Vec3(x, y, Height(x, y) + 2.0f);
            // Kept so that BulletWorld can place its capsules at the same points.
            capsules.push_back(actor->movement.origin);
            const Geom::Vec3 reach(0.5f, 0.5f, 1.0f);
            trace.actorTree.Add(Geom::Box3(actor->movement.origin - reach, actor->movement.origin + reach), actor);
        }
        // Built once, after the last Add, and before MakeQueries first queries the trace.
        trace.actorTree.Build(2);
    }

    void MakeQueries()
    {
        std::mt19937 random(13);
        std::uniform_real_distribution<float> place(2.0f, float(kTerrainCells) - 2.0f), unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> rayLength(5.0f, 40.0f), moveLength(0.5f, 5.0f), lift(1.2f, 4.0f);
        // Returns a random vector of the given length, flattened by halving z. Draws shorter than
        // 0.1 are repeated so that the division stays well away from zero. For example (0.3, 0,
        // 0.4) has length 0.5, and a length of 5 scales it by 10 to (3, 0, 4).
        auto direction = [&](float length) {
            Geom::Vec3 d(unit(random), unit(random), unit(random) * 0.5f);
            while (d.Length() < 0.1f)
                d = Geom::Vec3(unit(random), unit(random), unit(random) * 0.5f);
            return d * (length / d.Length());
        };
        // The rays are drawn first and without a trace test, so they do not depend on how the
        // trace answers. Some may start inside a pillar.
        while (int32_t(rays.size()) < kQueries) {
            const float x = place(random), y = place(random);
            rays.push_back({Geom::Vec3(x, y, Height(x, y) + lift(random)), direction(rayLength(random))});
        }
        while (int32_t(sweeps.size()) < kQueries) {
            const float x = place(random), y = place(random);
            const Geom::Vec3 start(x, y, Height(x, y) + lift(random));
            // A start already in contact is dropped and another drawn until the list is full. A
            // rejected start draws no direction, so if TestBox changes its answer for even one
            // start, all later sweeps change too.
            if (trace.TestBox(kCapsuleBox, start, kSweepFlags, nullptr))
                continue;
            sweeps.push_back({start, direction(moveLength(random))});
        }
    }
};

// One iteration runs the whole list: 20 iterations count as 200,000 queries.
void SetQueryRate(benchmark::State& state)
{
    state.counters["queries/s"] =
        benchmark::Counter(double(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
}

void MapTraceRays(benchmark::State& state)
{
    TraceBenchWorld& world = TraceBenchWorld::Get();
    for (auto _ : state)
        for (const Query& q : world.rays)
            benchmark::DoNotOptimize(world.Ray(q));
    SetQueryRate(state);
    char label[32];
    // Computed after the timed loop. A label keeps all eight hex digits, where a counter would be
    // printed rounded.
    std::snprintf(label, sizeof(label), "checksum %08x", world.RayChecksum());
    state.SetLabel(label);
}
BENCHMARK(MapTraceRays)->Unit(benchmark::kMillisecond);

void MapTraceSweeps(benchmark::State& state)
{
    TraceBenchWorld& world = TraceBenchWorld::Get();
    for (auto _ : state)
        for (const Query& q : world.sweeps)
            benchmark::DoNotOptimize(world.Sweep(q));
    SetQueryRate(state);
}
BENCHMARK(MapTraceSweeps)->Unit(benchmark::kMillisecond);

// The queries spread over every worker; each keeps its own query context.
void RunOnAllWorkers(benchmark::State& state, bool sweeps)
{
    // Ray and Sweep run on several threads at once here. They write only to their own locals, and
    // the query lists are only read.
    TraceBenchWorld& world = TraceBenchWorld::Get();
    JobSystem::Global()->Start(0);
    world.trace.RegisterModelCallbacks();
    const std::vector<Query>& queries = sweeps ? world.sweeps : world.rays;
    JobSystem::RangeBody body;
    body.BindLambda([&](int32_t begin, int32_t end, int32_t) {
        for (int32_t i = begin; i < end; ++i)
            benchmark::DoNotOptimize(sweeps ? world.Sweep(queries[size_t(i)]) : world.Ray(queries[size_t(i)]));
    });
    for (auto _ : state)
        JobSystem::ParallelForRange(body, kQueries, 64);
    SetQueryRate(state);
    state.counters["workers"] = double(JobSystem::Global()->GetThreadCount());
}

void MapTraceRaysAllWorkers(benchmark::State& state) { RunOnAllWorkers(state, false); }
// Real time, because the work is spread over other threads and the main thread's CPU time would
// miss it. The rate counter is divided by the same clock.
BENCHMARK(MapTraceRaysAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void MapTraceSweepsAllWorkers(benchmark::State& state) { RunOnAllWorkers(state, true); }
BENCHMARK(MapTraceSweepsAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

#if ENGINE_HAVE_BULLET

btVector3 ToBullet(const Geom::Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// The same triangles (in map order, so that triangle numbers agree) and capsules.
class BulletWorld {
public:
    static BulletWorld& Get()
    {
        static BulletWorld world(TraceBenchWorld::Get());
        return world;
    }

    Answer Ray(const Query& q)
    {
        // The callback takes the end points, and Bullet reports the fraction along the line
        // between them, the same measure as our move.
        ClosestRay result(ToBullet(q.start), ToBullet(q.start + q.move));
        world_->rayTest(result.m_rayFromWorld, result.m_rayToWorld, result);
        return {result.hasHit(), result.hasHit() ? result.m_closestHitFraction : 1.0f, result.triangle};
    }

    Answer Sweep(const Query& q)
    {
        btTransform from, to;
        // Both rotations are identity, so the capsule stays upright and only translates, as in our
        // sweep.
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(ToBullet(q.start));
        to.setOrigin(ToBullet(q.start + q.move));
        ClosestConvex result(from.getOrigin(), to.getOrigin());
        world_->convexSweepTest(&query_, from, to, result);
        return {result.hasHit(), result.hasHit() ? result.m_closestHitFraction : 1.0f, result.triangle};
    }

private:
    struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
        ClosestRay(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
        {
            // Bullet calls this only for hits no farther than the closest so far, so the last
            // triangle stored belongs to the closest hit. A capsule comes without shape info, and
            // a nearer one resets the number to -1.
            triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        }
        int32_t triangle = -1;
    };
    struct ClosestConvex : btCollisionWorld::ClosestConvexResultCallback {
        ClosestConvex(const btVector3& a, const btVector3& b) : ClosestConvexResultCallback(a, b) {}
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override
        {
            triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
        }
        int32_t triangle = -1;
    };

    // Bullet's height excludes the caps: 1.0 plus two radii of 0.5 makes 2 units, the height of
    // kCapsuleBox.
    explicit BulletWorld(const TraceBenchWorld& source) : query_(0.5f, 1.0f), capsule_(0.5f, 1.0f)
    {
        const MapFile& map = source.map;
        for (const Geom::Vec3& p : map.positions)
            vertices_.insert(vertices_.end(), {p.x, p.y, p.z});
        for (const MapTriangle& t : map.triangles)
            for (int32_t k = 0; k < 3; ++k)
                indices_.push_back(map.packedVertices[t.vertices[k]].position);
        // Bullet keeps pointers to these arrays rather than copies, so vertices_ and indices_ must
        // not grow or move after this.
        mesh_ = std::make_unique<btTriangleIndexVertexArray>(
            int32_t(indices_.size() / 3), indices_.data(), int32_t(3 * sizeof(int32_t)), int32_t(vertices_.size() / 3),
            vertices_.data(), int32_t(3 * sizeof(btScalar)));
        meshShape_ = std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
        // A margin would thicken the triangles and bring sweep contacts forward, spoiling the
        // comparison of fractions.
        meshShape_->setMargin(0.0f);
        world_ = std::make_unique<btCollisionWorld>(&dispatcher_, &broadphase_, &configuration_);
        meshObject_.setCollisionShape(meshShape_.get());
        world_->addCollisionObject(&meshObject_);
        // Sized before the loop because the world stores the objects' addresses. Growing the
        // vector later would leave it with dangling pointers.
        capsuleObjects_.resize(source.capsules.size());
        for (size_t i = 0; i < source.capsules.size(); ++i) {
            btTransform placed;
            placed.setIdentity();
            placed.setOrigin(ToBullet(source.capsules[i]));
            capsuleObjects_[i].setCollisionShape(&capsule_);
            capsuleObjects_[i].setWorldTransform(placed);
            world_->addCollisionObject(&capsuleObjects_[i]);
        }
        world_->updateAabbs();
    }

    std::vector<btScalar> vertices_;
    std::vector<int32_t> indices_;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_;
    std::unique_ptr<btBvhTriangleMeshShape> meshShape_;
    btDefaultCollisionConfiguration configuration_;
    // Takes the address of configuration_, so it is declared after it.
    btCollisionDispatcher dispatcher_{&configuration_};
    btDbvtBroadphase broadphase_;
    std::unique_ptr<btCollisionWorld> world_;
    btCollisionObject meshObject_;
    btCapsuleShapeZ query_;                      // radius 0.5, 1 between the cap centres
    btCapsuleShapeZ capsule_;
    std::vector<btCollisionObject> capsuleObjects_;
};

// The share of queries that both worlds answer alike.
template <typename Ours, typename Theirs>
double Agreement(const std::vector<Query>& queries, Ours ours, Theirs theirs)
{
    // Two hits at 0.50000 and 0.50008 on the same triangle count as alike, while 0.50000 and
    // 0.50020 do not. Triangles are compared only if both sides name one, so a hit on a capsule is
    // judged by its fraction alone.
    int32_t alike = 0;
    for (const Query& q : queries) {
        const Answer a = ours(q);
        const Answer b = theirs(q);
        if (!a.hit && !b.hit)
            ++alike;
        else if (a.hit && b.hit && std::fabs(a.fraction - b.fraction) <= 1e-4f &&
                 (a.triangle < 0 || b.triangle < 0 || a.triangle == b.triangle))
            ++alike;
    }
    return double(alike) / double(queries.size());
}

void BulletRays(benchmark::State& state)
{
    TraceBenchWorld& ours = TraceBenchWorld::Get();
    BulletWorld& world = BulletWorld::Get();
    for (auto _ : state)
        for (const Query& q : ours.rays)
            benchmark::DoNotOptimize(world.Ray(q));
    SetQueryRate(state);
    // Both worlds answer every query once more, outside the timed loop, so the comparison does not
    // affect the rate.
    state.counters["agreement"] = Agreement(
        ours.rays, [&](const Query& q) { return ours.Ray(q); }, [&](const Query& q) { return world.Ray(q); });
}
BENCHMARK(BulletRays)->Unit(benchmark::kMillisecond);

void BulletSweeps(benchmark::State& state)
{
    TraceBenchWorld& ours = TraceBenchWorld::Get();
    BulletWorld& world = BulletWorld::Get();
    for (auto _ : state)
        for (const Query& q : ours.sweeps)
            benchmark::DoNotOptimize(world.Sweep(q));
    SetQueryRate(state);
    state.counters["agreement"] = Agreement(
        ours.sweeps, [&](const Query& q) { return ours.Sweep(q); }, [&](const Query& q) { return world.Sweep(q); });
}
BENCHMARK(BulletSweeps)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
