// The lightmapper's scene ray queries against Bullet's triangle BVH
// (btBvhTriangleMeshShape::performRaycast with a nearest-hit
// btTriangleRaycastCallback) and a brute-force loop over
// Geom::Ray3::IntersectTriangle, on the same triangles and rays:
//   room  a closed 100 x 100 x 50 room with 2,000 triangles of clutter and
//         gather rays (cosine-distributed from surface points, length 4096);
//   soup  100,000 random triangles and random segments.
// Nearest hit and occlusion, on one worker and on all workers; the tree's
// build beside Bullet's BVH build; grouping at 10,000, 30,000 and 100,000
// triangles. Counters: rays per second and the hit count of every method.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"

#if defined(ENGINE_HAVE_BULLET)
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace {

// The function-local static runs Core::Init once, on the first call; later calls only test the
// flag. Both LoadLightmapper and BM_LightmapGroup call it before they construct a Lightmapper.
void StartRayBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

struct BenchTriangle {
    Geom::Vec3 p[3];
};

// The vector spans the whole segment and is not a unit direction: origin + vector is the far end.
// BulletHit relies on that, and the brute-force path divides by the length itself.
struct BenchSegment {
    Geom::Vec3 origin;
    Geom::Vec3 vector;
};

struct BenchScene {
    std::vector<BenchTriangle> triangles;
    std::vector<BenchSegment> segments;
    std::unique_ptr<Lightmapper> lightmapper;
#if defined(ENGINE_HAVE_BULLET)
    // Declared before the shape so that it is destroyed after it: the shape keeps a plain pointer
    // to this mesh.
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
#endif
};

// Three independent normal deviates have no preferred direction, so their normalised vector is
// spread evenly over the sphere.
Geom::Vec3 RandomUnit(std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Geom::Vec3 v(normal(random), normal(random), normal(random));
    return v / std::sqrt(Dot(v, v));
}

// Splits the quad along a-c. Both triangles keep the winding of a, b, c, d, so Cross(b - a, c - a)
// gives the facing of both.
void AddRoomQuad(std::vector<BenchTriangle>& out, Geom::Vec3 a, Geom::Vec3 b, Geom::Vec3 c, Geom::Vec3 d)
{
    out.push_back({{a, b, c}});
    out.push_back({{a, c, d}});
}

// Room faces wound to face inwards; clutter of random small triangles.
void MakeRoom(BenchScene& scene)
{
    // A fixed seed repeats the same triangles and rays on every run, so hit counts can be compared
    // between runs built with the same standard library.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float X = 100, Y = 100, Z = 50;
    auto& t = scene.triangles;
    AddRoomQuad(t, {0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0});
    AddRoomQuad(t, {0, 0, Z}, {0, Y, Z}, {X, Y, Z}, {X, 0, Z});
    AddRoomQuad(t, {0, 0, 0}, {0, 0, Z}, {X, 0, Z}, {X, 0, 0});
    AddRoomQuad(t, {0, Y, 0}, {X, Y, 0}, {X, Y, Z}, {0, Y, Z});
    AddRoomQuad(t, {0, 0, 0}, {0, Y, 0}, {0, Y, Z}, {0, 0, Z});
    AddRoomQuad(t, {X, 0, 0}, {X, 0, Z}, {X, Y, Z}, {X, Y, 0});
    // The six quads above fill indexes 0 to 11, so stopping at 2012 leaves 2,000 clutter
    // triangles. The ray loop below tells walls from clutter by index 12, so the walls must be
    // added first.
    while (t.size() < 2012) {
        const Geom::Vec3 c(2 + unit(random) * (X - 4), 2 + unit(random) * (Y - 4), 1 + unit(random) * (Z - 2));
        BenchTriangle tri;
        for (Geom::Vec3& p : tri.p)
            p = c + RandomUnit(random) * (1.0f + 3.0f * unit(random));
        t.push_back(tri);
    }
    // Gather rays: cosine-distributed about the face normal from random
    // points of random triangles, lifted off the surface.
    for (int32_t i = 0; i < 4096; ++i) {
        // Picks by index and not by area, so the 12 wall triangles start only about 0.6% of the
        // rays. The reference stays valid because the vector no longer grows here.
        const BenchTriangle& tri = t[random() % t.size()];
        float u = unit(random), v = unit(random);
        // Folds the unit square onto the triangle: u = 0.7, v = 0.6 lies outside and becomes 0.3,
        // 0.4.
        if (u + v > 1.0f)
            u = 1.0f - u, v = 1.0f - v;
        Geom::Vec3 n = Cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]);
        n = n / std::sqrt(Dot(n, n));
        // Walls keep their inward normal, since a flipped one would send the ray out of the room.
        // The address comparison stands for an index test, as the vector's elements are
        // contiguous.
        if (random() % 2 && &tri >= &t[12])
            n = n * -1.0f;                       // clutter is seen from both sides
        // The lift uses the normal after any flip, so the origin lies on the side the ray leaves
        // from and does not start on its own triangle.
        const Geom::Vec3 point = tri.p[0] + (tri.p[1] - tri.p[0]) * u + (tri.p[2] - tri.p[0]) * v + n * 0.01f;
        Geom::Vec3 d = n + RandomUnit(random);  // cosine-distributed about n
        const float length = std::sqrt(Dot(d, d));
        // A random vector almost opposite to n leaves a sum near zero that cannot be normalised;
        // the normal itself is used then.
        d = length > 1e-6f ? d / length : n;
        // The room's diagonal is 150, so for a ray starting inside it is geometry and not length
        // that ends the ray.
        scene.segments.push_back({point, d * 4096.0f});
    }
}

void MakeSoup(BenchScene& scene)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Keeps the density at 1,000 triangles per 10 x 10 x 10 cube: the side is 10 * cbrt(100),
    // about 46.4, whose cube is 100,000, or one triangle per unit of volume.
    const float side = 10.0f * std::cbrt(100000.0f / 1000.0f);
    while (scene.triangles.size() < 100000) {
        const Geom::Vec3 c(unit(random) * side, unit(random) * side, unit(random) * side);
        BenchTriangle tri;
        for (Geom::Vec3& p : tri.p)
            p = c + RandomUnit(random) * (0.3f + 1.2f * unit(random));
        scene.triangles.push_back(tri);
    }
    for (int32_t i = 0; i < 4096; ++i) {
        const Geom::Vec3 origin(unit(random) * side, unit(random) * side, unit(random) * side);
        scene.segments.push_back({origin, RandomUnit(random) * (1.0f + 49.0f * unit(random))});
    }
}

// Needs scene.triangles filled. The triangles go in first, then the workers are prepared and the
// tree is built, after which TraceOne can query it.
void LoadLightmapper(BenchScene& scene)
{
    StartRayBenchCore();
    scene.lightmapper = std::make_unique<Lightmapper>(true, false);
    for (const BenchTriangle& tri : scene.triangles) {
        LightmapInputTriangle input;
        for (int32_t k = 0; k < 3; ++k) {
            input.positions[k] = tri.p[k];
            input.normals[k] = Geom::Vec3(0, 0, 1);
        }
        input.material = "bench";
        input.group = 0;
        scene.lightmapper->AddTriangle(input);
    }
    scene.lightmapper->PrepareWorkers();
    scene.lightmapper->BuildTree();
}

#if defined(ENGINE_HAVE_BULLET)
void LoadBullet(BenchScene& scene)
{
    // 32-bit indexes are needed: the soup has 300,000 corners, far beyond what 16 bits can number.
    // Vertices are stored with three components.
    scene.mesh = std::make_unique<btTriangleMesh>(true, false);
    // The last argument turns off the search for duplicate vertices, so each triangle brings three
    // vertices of its own and loading does not slow down as the mesh grows.
    for (const BenchTriangle& tri : scene.triangles)
        scene.mesh->addTriangle(btVector3(tri.p[0].x, tri.p[0].y, tri.p[0].z),
                                btVector3(tri.p[1].x, tri.p[1].y, tri.p[1].z),
                                btVector3(tri.p[2].x, tri.p[2].y, tri.p[2].z), false);
    // The flags ask for quantised boxes and for the BVH to be built in the constructor, which is
    // why BM_BulletBvhBuild can time construction alone.
    scene.shape = std::make_unique<btBvhTriangleMeshShape>(scene.mesh.get(), true, true);
}

// Flags of 0 leave back-face filtering off, so triangles are hit from both sides. The base class
// starts with a hit fraction of 1, the segment's end, and takes over what reportHit returns.
struct BenchNearestCallback : btTriangleRaycastCallback {
    BenchNearestCallback(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, 0) {}
    btScalar reportHit(const btVector3&, btScalar hitFraction, int, int triangleIndex) override
    {
        hitTriangle = triangleIndex;
        return hitFraction;                      // the walk keeps only nearer hits from now on
    }
    // Stays -1 when nothing is hit; BulletHit tests for that.
    int hitTriangle = -1;
};

bool BulletHit(const BenchScene& scene, const BenchSegment& s)
{
    const btVector3 from(s.origin.x, s.origin.y, s.origin.z);
    const Geom::Vec3 end = s.origin + s.vector;
    const btVector3 to(end.x, end.y, end.z);
    BenchNearestCallback callback(from, to);
    scene.shape->performRaycast(&callback, from, to);
    return callback.hitTriangle >= 0;
}
#endif

// Builds a scene on its first request and keeps it for the rest of the process, so the benchmarks
// share triangles, rays and trees. Callers fetch it before their timed loop, which keeps the setup
// out of the figures. 0 is the room, any other value the soup.
BenchScene& Scene(int32_t which)
{
    static std::map<int32_t, std::unique_ptr<BenchScene>> scenes;
    std::unique_ptr<BenchScene>& scene = scenes[which];
    if (!scene) {
        scene = std::make_unique<BenchScene>();
        if (which == 0)
            MakeRoom(*scene);
        else
            MakeSoup(*scene);
        LoadLightmapper(*scene);
#if defined(ENGINE_HAVE_BULLET)
        LoadBullet(*scene);
#endif
    }
    return *scene;
}

// The values serve as benchmark arguments and as indexes into the counts of
// BM_LightmapRayHitAgreement, so a new method needs a larger array there.
enum BenchMethod { kTreeNearest, kTreeOcclusion, kBullet, kBruteForce };

// Reduces each method to hit or no hit, so that the counts compare directly. Only the tree queries
// use the worker index.
bool TraceOne(BenchScene& scene, BenchMethod method, const BenchSegment& s, int32_t worker)
{
    switch (method) {
    case kTreeNearest:
        return scene.lightmapper->Raycast(worker, 0, s.origin, s.vector, -1.0f, nullptr) != kKdTreeNoHit;
    case kTreeOcclusion:
        return scene.lightmapper->IsOccluded(worker, 0, s.origin, s.vector);
    case kBullet:
#if defined(ENGINE_HAVE_BULLET)
        return BulletHit(scene, s);
#else
        return false;
#endif
    case kBruteForce: {
        // The direction is made unit length so that t is a distance that can be compared with the
        // segment's length.
        const float length = std::sqrt(Dot(s.vector, s.vector));
        const Geom::Ray3 ray(s.origin, s.vector / length);
        float best = kKdTreeNoHit;
        for (const BenchTriangle& tri : scene.triangles) {
            float u, v;
            const float t = ray.IntersectTriangle(tri.p[0], tri.p[1], tri.p[2], u, v, 0.0001f);
            if (t > 1.0f / 2304.0f && t < best)
                best = t;
        }
        // The ray itself has no end, so the segment's length is applied here: with length 20, a
        // nearest hit at 12 counts and one at 35 does not. A miss leaves kKdTreeNoHit, which has
        // to exceed the length.
        return best <= length;
    }
    }
    return false;
}

// args: scene (0 room, 1 soup), method, all workers (0/1)
void BM_LightmapRays(benchmark::State& state)
{
    BenchScene& scene = Scene(int32_t(state.range(0)));
    const BenchMethod method = BenchMethod(state.range(1));
    const bool allWorkers = state.range(2) != 0;
#if !defined(ENGINE_HAVE_BULLET)
    if (method == kBullet) {
        state.SkipWithError("Bullet not found");
        return;
    }
#endif
    // Brute force over 100,000 triangles is the floor, not a contender: a sample.
    const int32_t rays = method == kBruteForce ? (scene.triangles.size() > 10000 ? 32 : 512)
                                               : int32_t(scene.segments.size());
    // Bytes and not bools: std::vector<bool> packs bits, and workers writing neighbouring rays
    // would race on a shared word.
    std::vector<uint8_t> hits(rays);
    for (auto _ : state) {
        if (allWorkers) {
            // Each chunk covers 64 rays and the count rounds up: 4,096 rays make 64 chunks, while
            // 100 would make 2, the second stopping at ray 99.
            JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t chunk, int32_t worker) {
                                       for (int32_t i = chunk * 64; i < chunk * 64 + 64 && i < rays; ++i)
                                           hits[i] = TraceOne(scene, method, scene.segments[i], worker);
                                   }),
                                   (rays + 63) / 64, 1);
        } else {
            for (int32_t i = 0; i < rays; ++i)
                hits[i] = TraceOne(scene, method, scene.segments[i], 0);
        }
    }
    // Counts the last iteration only; each iteration traces the same rays and overwrites the
    // results.
    int32_t hitCount = 0;
    for (uint8_t hit : hits)
        hitCount += hit;
    state.SetItemsProcessed(int64_t(state.iterations()) * rays);
    state.counters["rays"] = rays;
    state.counters["hits"] = hitCount;
    state.counters["rays/s"] = benchmark::Counter(double(state.iterations()) * rays, benchmark::Counter::kIsRate);
}

// Gives 14 runs: per scene, three methods with one and with all workers, plus brute force on one
// worker.
void RayArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t scene : {0, 1})
        for (int64_t method : {kTreeNearest, kTreeOcclusion, kBullet, kBruteForce})
            for (int64_t all : {0, 1})
                if (method != kBruteForce || all == 0)
                    b->Args({scene, method, all});
    b->ArgNames({"scene", "method", "allWorkers"});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();                            // the workers' time counts too
}
BENCHMARK(BM_LightmapRays)->Apply(RayArguments);

// The hit counts over the brute-force sample, all three methods on the same rays.
void BM_LightmapRayHitAgreement(benchmark::State& state)
{
    BenchScene& scene = Scene(int32_t(state.range(0)));
    // The same sample as brute force takes in BM_LightmapRays, so its hit count there can be set
    // beside these.
    const int32_t rays = scene.triangles.size() > 10000 ? 32 : 512;
    int32_t counts[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        for (int32_t& count : counts)
            count = 0;
        for (int32_t i = 0; i < rays; ++i)
            for (int32_t m = 0; m < 4; ++m)
                counts[m] += TraceOne(scene, BenchMethod(m), scene.segments[i], 0);
    }
    state.counters["tree"] = counts[kTreeNearest];
    state.counters["treeOcclusion"] = counts[kTreeOcclusion];
    state.counters["bullet"] = counts[kBullet];
    state.counters["bruteForce"] = counts[kBruteForce];
}
BENCHMARK(BM_LightmapRayHitAgreement)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rebuilds the tree inside the shared scene, so ray benchmarks that run later query the tree of
// the last iteration.
void BM_LightmapTreeBuild(benchmark::State& state)
{
    BenchScene& scene = Scene(int32_t(state.range(0)));
    for (auto _ : state)
        scene.lightmapper->BuildTree();
    state.counters["triangles"] = double(scene.triangles.size());
    state.counters["nodes"] = scene.lightmapper->tree.nodes.count;
}
BENCHMARK(BM_LightmapTreeBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_BULLET)
// Builds a temporary shape over the cached mesh and leaves the scene's own shape alone. Its
// destruction at the end of the loop body is timed too.
void BM_BulletBvhBuild(benchmark::State& state)
{
    BenchScene& scene = Scene(int32_t(state.range(0)));
    for (auto _ : state) {
        btBvhTriangleMeshShape shape(scene.mesh.get(), true, true);
        benchmark::DoNotOptimize(&shape);
    }
    state.counters["triangles"] = double(scene.triangles.size());
}
BENCHMARK(BM_BulletBvhBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// Grouping alone on hilly terrain of n triangles; the slope of time over n
// on a log-log scale is the figure to watch.
void BM_LightmapGroup(benchmark::State& state)
{
    StartRayBenchCore();
    const int32_t n = int32_t(state.range(0));
    // Rounds down, so slightly fewer triangles than asked are made: 10,000 gives side 70 and 9,800
    // triangles. The counter reports the real number.
    const int32_t side = int32_t(std::sqrt(float(n) / 2.0f));
    for (auto _ : state) {
        state.PauseTiming();
        // One sample per texel of 1 unit: chart allocation, part of grouping,
        // stays small beside the grouping itself.
        LightmapperSettings settings;
        settings.basisCount = 1;
        settings.supersample = false;
        settings.texelSize = 1.0f;
        auto lightmapper = std::make_unique<Lightmapper>(settings);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side && lightmapper->triangles.count + 2 <= n; ++x) {
                // Depends on the grid point alone, so neighbouring cells compute identical corners
                // and their triangles meet exactly.
                const auto height = [](int32_t i, int32_t j) {
                    return 3.0f * std::sin(float(i) * 0.35f) * std::cos(float(j) * 0.25f);
                };
                LightmapInputTriangle a, b;
                const Geom::Vec3 p0(float(x), float(y), height(x, y)), p1(float(x + 1), float(y), height(x + 1, y));
                const Geom::Vec3 p2(float(x + 1), float(y + 1), height(x + 1, y + 1)),
                    p3(float(x), float(y + 1), height(x, y + 1));
                a.positions[0] = p0, a.positions[1] = p1, a.positions[2] = p2;
                b.positions[0] = p0, b.positions[1] = p2, b.positions[2] = p3;
                for (LightmapInputTriangle* t : {&a, &b}) {
                    t->material = "bench";
                    // Bands of 16 cells along x cycle through three groups: x = 0 to 15 is group
                    // 0, 16 to 31 group 1, 32 to 47 group 2, and 48 starts again at 0.
                    t->group = (x / 16) % 3;
                    for (Geom::Vec3& normal : t->normals)
                        normal = Geom::Vec3(0, 0, 1);
                    lightmapper->AddTriangle(*t);
                }
            }
        lightmapper->PrepareWorkers();
        lightmapper->BuildConnectivity();
        lightmapper->BuildTree();
        state.ResumeTiming();
        lightmapper->Group();
        state.counters["charts"] = lightmapper->charts.count;
        state.counters["triangles"] = lightmapper->triangles.count;
    }
}
BENCHMARK(BM_LightmapGroup)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
