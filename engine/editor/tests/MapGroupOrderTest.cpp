// The compiled-map export's polygon order (MapGroupOrder) against a plain
// model of its rules on random groups: std::stable_sort by the draw-state
// key, then per run a breadth-first walk over shared edges found by
// comparing every pair of edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/export/MapGroupOrder.h"
#include "engine/editor/tests/EdMapTestSupport.h"

namespace {

using namespace EdMapTest;

using ModelKey = std::tuple<int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t>;
using Point = std::tuple<float, float, float>;
using Edge = std::pair<Point, Point>;

ModelKey KeyOf(const EdPoly& p)
{
    return {p.material,
            p.lightmapIndex,
            (p.flags & PF_RENDER_GROUP) ? p.brushGroup : -1,
            uint32_t(p.flags & (PF_SKY | PF_LADDER)),
            uint32_t(p.flags >> 32),
            uint32_t(p.flags) & 0x7FFFFFFFu};
}

std::vector<Edge> EdgesOf(const EdPoly& p)
{
    std::vector<Edge> edges;
    if (p.IsPatch())
        return edges;
    for (int32_t e = 0; e < p.verts.count; ++e) {
        const Geom::Vec3& a = p.verts[e].pos;
        const Geom::Vec3& b = p.verts[(e + 1) % p.verts.count].pos;
        Point pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
        edges.push_back(pb < pa ? Edge{pb, pa} : Edge{pa, pb});
    }
    return edges;
}

// The rules as written: the order and the cluster of each position.
void ModelOrder(const Array<EdPoly>& polys, std::vector<int32_t>& order, std::vector<int32_t>& clusters)
{
    const int32_t n = polys.count;
    order.resize(size_t(n));
    clusters.assign(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return KeyOf(polys[a]) < KeyOf(polys[b]); });
    std::vector<bool> visited(size_t(n), false);
    int32_t counter = 0;
    for (int32_t first = 0; first < n;) {
        int32_t end = first;
        while (end < n && KeyOf(polys[order[end]]) == KeyOf(polys[order[first]]))
            ++end;
        const std::vector<int32_t> run(order.begin() + first, order.begin() + end);
        std::vector<int32_t> out;
        while (int32_t(out.size()) < end - first) {
            ++counter;
            std::deque<int32_t> queue{*std::find_if(run.begin(), run.end(), [&](int32_t p) { return !visited[p]; })};
            while (!queue.empty()) {
                const int32_t q = queue.front();
                queue.pop_front();
                clusters[size_t(first) + out.size()] = counter;
                out.push_back(q);
                visited[q] = true;
                for (const Edge& edge : EdgesOf(polys[q])) {
                    int32_t best = -1;
                    float bestDot = 0.0f;
                    for (int32_t candidate : run) {
                        const std::vector<Edge> edges = EdgesOf(polys[candidate]);
                        const int32_t times = int32_t(std::count(edges.begin(), edges.end(), edge));
                        for (int32_t k = 0; k < times; ++k) {
                            if (visited[candidate])
                                continue;
                            const float dot = Geom::Dot(polys[candidate].plane.n, polys[q].plane.n);
                            if (best < 0 || dot > bestDot) {
                                best = candidate;
                                bestDot = dot;
                            }
                        }
                    }
                    if (best >= 0) {
                        queue.push_back(best);
                        visited[best] = true;
                    }
                }
            }
        }
        std::copy(out.begin(), out.end(), order.begin() + first);
        first = end;
    }
}

// Quads and triangles of a folded grid (a floor and a wall meeting at
// x = 4, some cells cut in two, some corners at -0) and fins on the floor's
// edges, with random draw state.
Array<EdPoly> RandomGroup(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto pick = [&random](int32_t n) { return int32_t(random() % uint32_t(n)); };
    const auto point = [&](int32_t u, int32_t v) {
        const float zero = pick(4) == 0 ? -0.0f : 0.0f;
        return u <= 4 ? Geom::Vec3(float(u), float(v), zero) : Geom::Vec3(4.0f, float(v), float(u - 4));
    };
    Array<EdPoly> polys;
    const uint64_t flagChoices[] = {0, PF_SKY, PF_LADDER, PF_RENDER_GROUP, PF_NO_PLANE, 1ull << 33};
    for (int32_t u = 0; u < 8; ++u) {
        for (int32_t v = 0; v < 6; ++v) {
            const Geom::Vec3 a = point(u, v), b = point(u, v + 1), c = point(u + 1, v + 1), d = point(u + 1, v);
            std::vector<EdPoly> cell;
            if (pick(3) == 0) {
                cell.push_back(Polygon({a, b, c}));
                cell.push_back(Polygon({a, c, d}));
            } else {
                cell.push_back(Polygon({a, b, c, d}));
            }
            for (EdPoly& poly : cell) {
                poly.material = pick(2);
                poly.lightmapIndex = pick(2) - 1;
                poly.brushGroup = pick(3) - 1;
                poly.flags = pick(3) == 0 ? flagChoices[pick(6)] | flagChoices[pick(6)] : 0;
                if (pick(12) == 0)
                    poly.patchWidth = 3;         // no edges: a cluster of its own
                polys.Add(poly);
            }
        }
    }
    // Fins standing on floor edges at a few slants, some alike: several
    // candidates on one edge, ties among them.
    for (int32_t k = 0; k < 24; ++k) {
        const float u = float(pick(4)), v = float(pick(6)), slant = float(pick(3) - 1);
        EdPoly fin = Polygon({{u, v, 0}, {u, v + 1, 0}, {u + slant, v + 1, 1}, {u + slant, v, 1}});
        fin.material = pick(2);
        fin.lightmapIndex = pick(2) - 1;
        polys.Add(fin);
    }
    return polys;
}

class GroupOrder : public MapTest {
protected:
    void TearDown() override
    {
        JobSystem::Global()->Stop();
        MapTest::TearDown();
    }
};

// Runs walked on several workers number their clusters as one walk after
// another does.
TEST_F(GroupOrder, MatchesTheModelOnRandomGroups)
{
    for (int32_t workers : {1, 4}) {
        JobSystem::Global()->Start(workers);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            const Array<EdPoly> polys = RandomGroup(seed);
            Array<int32_t> order, clusters;
            MapGroupOrder(polys).Run(order, clusters);
            std::vector<int32_t> expectedOrder, expectedClusters;
            ModelOrder(polys, expectedOrder, expectedClusters);
            ASSERT_EQ(std::vector<int32_t>(order.begin(), order.end()), expectedOrder)
                << "seed " << seed << " workers " << workers;
            ASSERT_EQ(std::vector<int32_t>(clusters.begin(), clusters.end()), expectedClusters)
                << "seed " << seed << " workers " << workers;
        }
    }
}

// Three polygons of one draw state on one edge: the walk crosses it to the
// neighbour facing most nearly the same way, so the coplanar floor comes
// before the wall, which the floor's own walk reaches next.
TEST_F(GroupOrder, PrefersTheCoplanarNeighbourAtAnEdge)
{
    Array<EdPoly> polys;
    polys.Add(Polygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));     // floor
    polys.Add(Polygon({{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}));     // wall on the floor's edge x = 1
    polys.Add(Polygon({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}));     // floor beyond the same edge
    polys.Add(Polygon({{5, 0, 0}, {5, 1, 0}, {6, 1, 0}, {6, 0, 0}}));     // apart
    Array<int32_t> order, clusters;
    MapGroupOrder(polys).Run(order, clusters);
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.end()), (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(std::vector<int32_t>(clusters.begin(), clusters.end()), (std::vector<int32_t>{1, 1, 1, 2}));
}

}  // namespace
