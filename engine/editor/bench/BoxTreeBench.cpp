// The box tree over 100,000 random boxes at branching 8 (the converter builds
// trees with 2, 8 and 16): build time, then 100,000 box queries, against
// Boost.Geometry's packed R-tree (bulk-loaded, 16 entries per node) on the
// same boxes and queries in the same run. Without Boost the reference
// benchmarks are left out.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/editor/BoxTree.h"

#if defined(ENGINE_HAVE_BOOST_GEOMETRY)
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

using Geom::Box3;
using Geom::Vec3;

namespace {

constexpr int32_t kBoxCount = 100000;
constexpr int32_t kQueryCount = 100000;

struct Scene {
    std::vector<Box3> boxes;
    std::vector<Box3> queries;
};

// Boxes of up to 4 units in a cube of 1000: a few dozen hits per query.
const Scene& BenchScene()
{
    // Built on the first call and shared from then on, so the box tree and the reference tree are
    // measured on identical data.
    static const Scene scene = [] {
        Scene s;
        // The fixed seed repeats the same scene on every run of a given build, which keeps timings
        // comparable between runs.
        std::mt19937 random(2024);
        std::uniform_real_distribution<float> position(0.0f, 1000.0f);
        std::uniform_real_distribution<float> size(0.1f, 4.0f);
        // A random corner plus edges of 0.1 to 4 units times scale. Only the corner is held to the
        // cube, so a box may reach past 1000 by its own size.
        auto make = [&](float scale) {
            const Vec3 p(position(random), position(random), position(random));
            return Box3(p, p + Vec3(size(random), size(random), size(random)) * scale);
        };
        for (int32_t i = 0; i < kBoxCount; ++i)
            s.boxes.push_back(make(1.0f));
        // Scale 8 gives query edges of 0.8 to 32 units. Queries continue the boxes' random
        // sequence, so changing kBoxCount changes them too.
        for (int32_t i = 0; i < kQueryCount; ++i)
            s.queries.push_back(make(8.0f));
        return s;
    }();
    return scene;
}

BoxTree<int32_t> BuildTree(int32_t branching)
{
    BoxTree<int32_t> tree;
    const Scene& scene = BenchScene();
    // The stored value is the box's index, so a hit leads back to scene.boxes.
    for (int32_t i = 0; i < kBoxCount; ++i)
        tree.Add(scene.boxes[size_t(i)], i);
    tree.Build(branching);
    return tree;
}

void BoxTreeBuild(benchmark::State& state)
{
    for (auto _ : state) {
        // Constructed and destroyed inside the loop: the time covers adding the boxes, Build and
        // freeing the tree.
        BoxTree<int32_t> tree = BuildTree(int32_t(state.range(0)));
        benchmark::DoNotOptimize(tree.root);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BoxTreeBuild)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BoxTreeQuery(benchmark::State& state)
{
    // Built ahead of the loop, so only the queries are timed.
    const BoxTree<int32_t> tree = BuildTree(int32_t(state.range(0)));
    const Scene& scene = BenchScene();
    Array<int32_t> found;
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Box3& query : scene.queries) {
            tree.Query(query, found);
            // Counts the whole array after each query, so it relies on Query replacing the
            // contents of found, not appending to them.
            hits += found.count;
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueryCount);
    // Averaged over all iterations, so the figure doesn't depend on how many the library chooses
    // to run.
    state.counters["hits/query"] = double(hits) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BoxTreeQuery)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_BOOST_GEOMETRY)
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, int32_t>;
using BoostTree = bgi::rtree<BoostValue, bgi::quadratic<16>>;

BoostBox ToBoost(const Box3& b)
{
    return BoostBox(BoostPoint(b.minv.x, b.minv.y, b.minv.z), BoostPoint(b.maxv.x, b.maxv.y, b.maxv.z));
}

// The range constructor bulk-loads (packs) the tree.
BoostTree BuildBoostTree()
{
    const Scene& scene = BenchScene();
    // Copying into pairs is part of the timed build, as the Add calls are for the box tree.
    std::vector<BoostValue> values;
    values.reserve(scene.boxes.size());
    for (int32_t i = 0; i < kBoxCount; ++i)
        values.emplace_back(ToBoost(scene.boxes[size_t(i)]), i);
    return BoostTree(values.begin(), values.end());
}

void BoostRtreeBuild(benchmark::State& state)
{
    for (auto _ : state) {
        BoostTree tree = BuildBoostTree();
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
// Takes no argument because the node size is fixed at compile time by quadratic<16>.
BENCHMARK(BoostRtreeBuild)->Unit(benchmark::kMillisecond);

void BoostRtreeQuery(benchmark::State& state)
{
    const BoostTree tree = BuildBoostTree();
    const Scene& scene = BenchScene();
    std::vector<BoostValue> found;
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Box3& query : scene.queries) {
            // The back inserter only appends; without clearing, earlier hits would be counted
            // again. The vector's capacity is kept for the next query.
            found.clear();
            tree.query(bgi::intersects(ToBoost(query)), std::back_inserter(found));
            hits += int64_t(found.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueryCount);
    state.counters["hits/query"] = double(hits) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BoostRtreeQuery)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
