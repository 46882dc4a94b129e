// The kd-tree build over the triangle boxes of generated maps (rooms of
// walls, floors and ceilings cut into triangles) of 10^4, 10^5 and 10^6
// triangles, leaf sizes 8 and 2, against Boost.Geometry's packed R-tree
// (bulk-loaded, 16 entries per node) over the same boxes in the same run.
// Counters: nodes, leaves, the tree's memory figure and its surface-area
// cost (traversal and element costs weighted by area relative to the root).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "engine/spatial/KdTree3.h"

#if defined(ENGINE_HAVE_BOOST_GEOMETRY)
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

namespace {

// Boxes of the triangles of axis-aligned rectangles (two triangles each, cut
// into a grid), scattered like the rooms of a map.
const std::vector<Geom::Box3>& MapTriangleBoxes(int32_t triangles)
{
    static std::map<int32_t, std::vector<Geom::Box3>> cache;
    std::vector<Geom::Box3>& boxes = cache[triangles];
    if (!boxes.empty())
        return boxes;
    std::mt19937 random{uint32_t(triangles)};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float world = 200.0f * std::cbrt(float(triangles));
    while (int32_t(boxes.size()) < triangles) {
        const Geom::Vec3 corner(unit(random) * world, unit(random) * world, unit(random) * world * 0.1f);
        const int32_t flat = int32_t(unit(random) * 3.0f) % 3;      // the axis the rectangle faces
        const int32_t cells = 1 + int32_t(unit(random) * 8.0f);
        const float cell = 8.0f + unit(random) * 24.0f;
        for (int32_t u = 0; u < cells; ++u)
            for (int32_t v = 0; v < cells; ++v)
                for (int32_t half = 0; half < 2 && int32_t(boxes.size()) < triangles; ++half) {
                    Geom::Vec3 low = corner;
                    Geom::Vec3 size(cell, cell, cell);
                    KdAxisCoordinate(size, flat) = 0.0f;
                    const int32_t a = (flat + 1) % 3;
                    const int32_t b = (flat + 2) % 3;
                    KdAxisCoordinate(low, a) += float(u) * cell;
                    KdAxisCoordinate(low, b) += float(v) * cell;
                    boxes.push_back(Geom::Box3(low, low + size));
                }
    }
    return boxes;
}

float KdSahCost(const KdTree3<int32_t>& tree, int32_t reference, const Geom::Box3& box, float rootArea)
{
    const float share = KdSurfaceArea(box) / rootArea;
    if (reference < 0) {
        const KdTreeLeaf& leaf = tree.leafs[KdTree3<int32_t>::LeafOfReference(reference)];
        return tree.elementCost * float(leaf.count) * share;
    }
    const KdTreeNode& node = tree.nodes[reference];
    Geom::Box3 below = box;
    Geom::Box3 above = box;
    KdAxisCoordinate(below.maxv, node.axis) = node.split;
    KdAxisCoordinate(above.minv, node.axis) = node.split;
    return tree.traversalCost * share + KdSahCost(tree, node.below, below, rootArea) +
           KdSahCost(tree, node.above, above, rootArea);
}

void KdTreeBuild(benchmark::State& state)
{
    const std::vector<Geom::Box3>& boxes = MapTriangleBoxes(int32_t(state.range(0)));
    const int32_t maxLeaf = int32_t(state.range(1));
    KdTree3<int32_t> tree(kKdTreeMargin);
    for (auto _ : state) {
        state.PauseTiming();
        tree.Clear();
        for (size_t i = 0; i < boxes.size(); ++i)
            tree.AddElement(boxes[i], int32_t(i));
        state.ResumeTiming();
        benchmark::DoNotOptimize(tree.Build(maxLeaf, true));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(boxes.size()));
    state.counters["nodes"] = double(tree.nodes.count);
    state.counters["leaves"] = double(tree.leafs.count);
    state.counters["memory"] = double(tree.statistics.memoryBytes);
    state.counters["maxDepth"] = double(tree.statistics.maxDepth);
    state.counters["sahCost"] = double(KdSahCost(tree, 0, tree.bounds, KdSurfaceArea(tree.bounds)));
}
BENCHMARK(KdTreeBuild)
    ->ArgsProduct({{10000, 100000, 1000000}, {8, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#if defined(ENGINE_HAVE_BOOST_GEOMETRY)
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using KdBoostPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using KdBoostBox = bg::model::box<KdBoostPoint>;
using KdBoostValue = std::pair<KdBoostBox, int32_t>;
using KdBoostTree = bgi::rtree<KdBoostValue, bgi::quadratic<16>>;

// The range constructor bulk-loads (packs) the tree.
void BoostRtreePackedBuild(benchmark::State& state)
{
    const std::vector<Geom::Box3>& boxes = MapTriangleBoxes(int32_t(state.range(0)));
    std::vector<KdBoostValue> values;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Geom::Box3& b = boxes[i];
        values.emplace_back(KdBoostBox(KdBoostPoint(b.minv.x, b.minv.y, b.minv.z), KdBoostPoint(b.maxv.x, b.maxv.y, b.maxv.z)),
                            int32_t(i));
    }
    for (auto _ : state) {
        KdBoostTree tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(boxes.size()));
}
BENCHMARK(BoostRtreePackedBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace
