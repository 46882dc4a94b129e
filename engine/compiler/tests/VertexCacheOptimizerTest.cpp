// The vertex-cache optimiser: its miss measure against a plain LRU
// simulation, its greedy order against a plain rendering of the same steps,
// and the rules for adopting a result.
#include "engine/compiler/VertexCacheOptimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "core/system/Core.h"
#include "core/tests/CoreLogTest.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

namespace VertexCacheTest {

using Triangle = std::array<uint32_t, 3>;

Array<uint32_t> ToArray(const std::vector<uint32_t>& values)
{
    Array<uint32_t> out;
    out.Append(values.data(), int32_t(values.size()));
    return out;
}

std::vector<uint32_t> ToVector(const Array<uint32_t>& values) { return {values.begin(), values.end()}; }

// Makes two lists comparable as multisets of triangles. Corners inside a triangle are not sorted,
// so a rotated or flipped triangle counts as a different one.
std::vector<Triangle> SortedTriangles(const std::vector<uint32_t>& list)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        triangles.push_back({list[i], list[i + 1], list[i + 2]});
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A grid of cells x cells quads as two triangles each, in shuffled triangle
// order, vertex v stored as v * scatter.
std::vector<uint32_t> ShuffledGrid(int32_t cells, uint32_t scatter, uint32_t seed)
{
    std::vector<Triangle> triangles;
    const uint32_t row = uint32_t(cells + 1);
    for (uint32_t y = 0; y < uint32_t(cells); ++y)
        for (uint32_t x = 0; x < uint32_t(cells); ++x) {
            // With cells = 2, row is 3 and the cell at x = 1, y = 0 has a = 1, b = 2, c = 4, d =
            // 5, giving (1, 2, 5) and (1, 5, 4), which share the diagonal.
            const uint32_t a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            triangles.push_back({a * scatter, b * scatter, d * scatter});
            triangles.push_back({a * scatter, d * scatter, c * scatter});
        }
    std::mt19937 random(seed);
    std::shuffle(triangles.begin(), triangles.end(), random);
    std::vector<uint32_t> list;
    for (const Triangle& t : triangles)
        list.insert(list.end(), t.begin(), t.end());
    return list;
}

// The miss ratio by a list-based LRU cache of 32 entries that starts full of
// 0xFFFFFFFF.
float SimulatedMisses(const std::vector<uint32_t>& list)
{
    // The front is the most recently used index. A hit is erased and a miss drops the back, so the
    // push that follows restores the size to 32 either way.
    std::list<uint32_t> cache(32, 0xFFFFFFFFu);
    int misses = 0;
    for (uint32_t index : list) {
        auto hit = std::find(cache.begin(), cache.end(), index);
        if (hit == cache.end()) {
            ++misses;
            cache.pop_back();
        } else {
            cache.erase(hit);
        }
        cache.push_front(index);
    }
    // The ratio is per index, not per triangle: {0, 1, 2, 0, 1, 2} misses 3 times in 6, which is
    // 0.5.
    return float(double(misses) / double(list.size()));
}

// The greedy pass written out plainly from its steps, with its own heap.
class PlainGreedyPass {
public:
    // Numbers the distinct values densely in order of first appearance. The list is kept by
    // reference, so it must outlive Run, and its length must be a multiple of 3, because corner i
    // is booked under triangle i / 3.
    explicit PlainGreedyPass(const std::vector<uint32_t>& list) : list_(list)
    {
        std::map<uint32_t, int> dense;
        for (uint32_t value : list) {
            if (dense.emplace(value, int(vertices_.size())).second)
                vertices_.push_back({});
            corners_.push_back(dense[value]);
        }
        // One entry per corner, not per triangle: (5, 5, 7) enters the vertex of 5 twice and adds
        // 2 to its remaining count. Run later takes away one entry per corner, which keeps the two
        // in step.
        for (size_t i = 0; i < corners_.size(); ++i) {
            vertices_[corners_[i]].triangles.push_back(int(i / 3));
            ++vertices_[corners_[i]].remaining;
        }
        keys_.assign(list.size() / 3, 0.0f);
        emitted_.assign(list.size() / 3, false);
    }

    // Emits the triangle with the lowest key until the heap is empty. A triangle's key is the sum
    // of its corners' keys, updated by differences as corners change.
    std::vector<uint32_t> Run()
    {
        for (Vertex& v : vertices_) {
            v.key = Key(v);
            for (int t : v.triangles)
                keys_[t] += v.key;
        }
        for (int t = 0; t < int(keys_.size()); ++t)
            Push(keys_[t], t);
        std::vector<uint32_t> out;
        while (!heap_.empty()) {
            const auto [key, t] = Pop();
            // The heap has no way to change an entry, so a changed triangle is pushed again. An
            // entry whose key is no longer the current one is outdated, and one for an emitted
            // triangle is a leftover.
            if (emitted_[t] || key != keys_[t])
                continue;
            emitted_[t] = true;
            for (int k = 0; k < 3; ++k) {
                out.push_back(list_[3 * t + k]);
                --vertices_[corners_[3 * t + k]].remaining;
            }
            // All three corners move to the front before a key is computed, since each move shifts
            // the others' positions. The last corner ends at position 0.
            for (int k = 0; k < 3; ++k)
                Touch(corners_[3 * t + k]);
            // Only the emitted triangle's corners get new keys. Other cached vertices have shifted
            // too, but keep their old key until a triangle using them is emitted.
            for (int k = 0; k < 3; ++k) {
                Vertex& v = vertices_[corners_[3 * t + k]];
                const float key = Key(v);
                const float delta = key - v.key;
                v.key = key;
                // The search finds an entry because the constructor added one for this corner.
                // Filling the gap from the back changes the list's order, which sets the order of
                // later pushes and so can decide ties.
                auto at = std::find(v.triangles.begin(), v.triangles.end(), t);
                *at = v.triangles.back();
                v.triangles.pop_back();
                for (int u : v.triangles)
                    keys_[u] += delta;
            }
            // Pushing waits until all three differences are in, so the keys are final for this
            // step. A triangle sharing two of the corners is pushed twice with the same key, and
            // the emitted check discards the second.
            for (int k = 0; k < 3; ++k)
                for (int u : vertices_[corners_[3 * t + k]].triangles)
                    if (!emitted_[u])
                        Push(keys_[u], u);
        }
        // Degenerate triangles are dropped only here, so they have already taken part in the cache
        // positions and keys that shaped the order.
        std::vector<uint32_t> kept;
        for (size_t i = 0; i < out.size(); i += 3)
            if (out[i] != out[i + 1] && out[i] != out[i + 2] && out[i + 1] != out[i + 2])
                kept.insert(kept.end(), out.begin() + long(i), out.begin() + long(i) + 3);
        return kept;
    }

private:
    struct Vertex {
        std::vector<int> triangles;
        // Corners not yet emitted, counted per corner like the list above.
        int remaining = 0;
        // Place in the simulated cache, 0 for the newest, or -1 when outside it.
        int position = -1;
        float key = 0.0f;
    };

    // Lower is better. An uncached vertex with 4 corners left gets -(0 + 2 * 0.5) = -1, and one at
    // position 0 with a single corner left gets -(0.75 + 2) = -2.75, so nearly finished vertices
    // are favoured.
    static float Key(const Vertex& v)
    {
        if (v.remaining <= 0)
            return 1.0f;
        float cache = 0.0f;
        // The three newest positions share a flat 0.75, less than the 1.0 of position 3, from
        // where the score falls towards position 31.
        if (v.position >= 0 && v.position < 3)
            cache = 0.75f;
        else if (v.position >= 3)
            cache = float(std::pow(double(1.0f - float(v.position - 3) * (1.0f / 29.0f)), 1.5));
        return -(cache + 2.0f * float(std::pow(double(float(v.remaining)), -0.5)));
    }

    void Touch(int v)
    {
        auto at = std::find(cache_.begin(), cache_.end(), v);
        if (at != cache_.end())
            cache_.erase(at);
        cache_.insert(cache_.begin(), v);
        // Positions are written before the cut: for a moment the cache can hold 33, and the vertex
        // at index 32 must get -1 or it would keep scoring as cached.
        for (size_t i = 0; i < cache_.size(); ++i)
            vertices_[cache_[i]].position = i < 32 ? int(i) : -1;
        if (cache_.size() > 32)
            cache_.resize(32);
    }

    void Push(float key, int t)
    {
        heap_.push_back({key, t});
        for (size_t i = heap_.size() - 1; i > 0;) {
            const size_t parent = (i + 1) / 2 - 1;
            // An entry stops below a parent of equal key. Together with the choice of child in
            // Pop, this settles which of several tied triangles comes out first.
            if (!(heap_[parent].first > heap_[i].first))
                break;
            std::swap(heap_[parent], heap_[i]);
            i = parent;
        }
    }

    std::pair<float, int> Pop()
    {
        const std::pair<float, int> top = heap_[0];
        heap_[0] = heap_.back();
        heap_.pop_back();
        for (size_t i = 0;;) {
            const size_t left = 2 * i + 1, right = left + 1;
            if (left >= heap_.size())
                break;
            size_t child = left;
            // On a tie the right child moves up; choosing the left would change the emitted order.
            if (right < heap_.size() && !(heap_[right].first > heap_[left].first))
                child = right;
            if (!(heap_[i].first > heap_[child].first))
                break;
            std::swap(heap_[i], heap_[child]);
            i = child;
        }
        return top;
    }

    const std::vector<uint32_t>& list_;
    // Dense vertex number for each corner, parallel to list_.
    std::vector<int> corners_;
    std::vector<Vertex> vertices_;
    std::vector<float> keys_;
    std::vector<bool> emitted_;
    std::vector<int> cache_;
    std::vector<std::pair<float, int>> heap_;
};

// Core runs for each test so that log lines reach the recorder.
class VertexCacheOptimizerTest : public CoreLogTest {};

TEST(VertexCacheMisses, MeasuresAnLruCacheOf32)
{
    std::vector<uint32_t> distinct33;
    for (uint32_t i = 0; i < 33; ++i)
        distinct33.push_back(i);
    distinct33.push_back(0);
    std::vector<uint32_t> cycle33Twice;
    for (uint32_t i = 0; i < 66; ++i)
        cycle33Twice.push_back(i % 33);
    const struct {
        const char* name;
        std::vector<uint32_t> list;
        float misses;
    } rows[] = {
        {"a repeated triangle", {0, 1, 2, 0, 1, 2}, 0.5f},
        {"33 distinct, then the first again", distinct33, 1.0f},
        {"a cycle of 33 twice: each key has left the window", cycle33Twice, 1.0f},
        {"the slots' starting value", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0.0f},
        {"one index", {7}, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VertexCacheOptimizer::AverageCacheMisses(row.list.data(), int32_t(row.list.size())), row.misses);
    }
    // Zero misses over zero indices is not a number, and NaN equals nothing, so this case cannot
    // be a row of the table.
    EXPECT_TRUE(std::isnan(VertexCacheOptimizer::AverageCacheMisses(nullptr, 0)));
}

TEST(VertexCacheMisses, EqualsAnLruSimulationOnRandomLists)
{
    std::mt19937 random(12);
    for (int round = 0; round < 40; ++round) {
        // 41 possible values against 32 slots give many hits; 401 give mostly misses once lists
        // are long.
        std::uniform_int_distribution<uint32_t> value(0, round < 20 ? 40u : 400u);
        std::vector<uint32_t> list(size_t(3 * (1 + round * 7)));
        for (uint32_t& index : list)
            index = value(random);
        EXPECT_EQ(VertexCacheOptimizer::AverageCacheMisses(list.data(), int32_t(list.size())), SimulatedMisses(list))
            << round;
    }
}

TEST_F(VertexCacheOptimizerTest, LeavesListsThatDoNotImproveUntouched)
{
    const struct {
        const char* name;
        std::vector<uint32_t> list;
        std::vector<std::string> log;
    } rows[] = {
        {"empty", {}, {}},
        {"one triangle", {4, 9, 2}, {}},
        // Without (5, 5, 7) the list measures 1.0, worse than 5/6.
        {"a degenerate triangle", {0, 1, 2, 5, 5, 7}, {"warning: 1 degenerate tris removed"}},
        {"not whole triangles", {0, 1, 2, 3}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        Array<uint32_t> list = ToArray(row.list);
        // The same buffer and capacity afterwards show that a rejected result leaves the array's
        // storage alone, not just its values.
        const uint32_t* buffer = list.items;
        const int32_t capacity = list.capacity;
        EXPECT_FALSE(VertexCacheOptimizer::Optimize(list));
        EXPECT_EQ(ToVector(list), row.list);
        EXPECT_EQ(list.items, buffer);
        EXPECT_EQ(list.capacity, capacity);
        EXPECT_EQ(log.lines, row.log);
    }
}

TEST_F(VertexCacheOptimizerTest, ReordersAShuffledGridKeepingItsTriangles)
{
    const std::vector<uint32_t> input = ShuffledGrid(64, 7919, 1);
    Array<uint32_t> list = ToArray(input);
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(list));
    const std::vector<uint32_t> output = ToVector(list);
    EXPECT_LT(VertexCacheOptimizer::AverageCacheMisses(list.items, list.count),
              VertexCacheOptimizer::AverageCacheMisses(input.data(), int32_t(input.size())));
    EXPECT_EQ(SortedTriangles(output), SortedTriangles(input));  // corner order kept, values as given
    EXPECT_TRUE(log.lines.empty());

    Array<uint32_t> again = ToArray(input);
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(again));
    EXPECT_EQ(ToVector(again), output);  // the same order on every run
}

TEST_F(VertexCacheOptimizerTest, DropsDegenerateTrianglesOfAnAdoptedOrder)
{
    std::vector<uint32_t> input = ShuffledGrid(64, 7919, 2);
    const std::vector<uint32_t> whole = input;
    // One triangle for each pair of corners that can coincide: first and second, first and third,
    // second and third.
    const Triangle degenerate[3] = {{7919, 7919, 0}, {3, 5, 3}, {15838, 1, 1}};
    for (int i = 0; i < 3; ++i)
        input.insert(input.begin() + 3 * (1000 * i + 17), degenerate[i].begin(), degenerate[i].end());
    Array<uint32_t> list = ToArray(input);
    ASSERT_TRUE(VertexCacheOptimizer::Optimize(list));
    EXPECT_EQ(SortedTriangles(ToVector(list)), SortedTriangles(whole));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"warning: 3 degenerate tris removed"}));
}

TEST_F(VertexCacheOptimizerTest, OrderEqualsThePlainPass)
{
    std::mt19937 random(5);
    std::vector<std::vector<uint32_t>> lists = {ShuffledGrid(20, 3, 3), ShuffledGrid(7, 1, 4)};
    for (int round = 0; round < 6; ++round) {
        // Random soups, small vertex pools so that keys tie and degenerates occur.
        std::uniform_int_distribution<uint32_t> value(0, 10u + 30u * uint32_t(round));
        std::vector<uint32_t> soup(size_t(3 * (50 + 100 * round)));
        for (uint32_t& index : soup)
            index = value(random);
        lists.push_back(soup);
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        Array<uint32_t> out;
        // Reorder is compared directly, so the order is tested whether or not Optimize would adopt
        // it. The match is exact, so the plain pass must also agree on ties and float rounding.
        ASSERT_TRUE(VertexCacheOptimizer::Reorder(lists[i].data(), int32_t(lists[i].size()), out));
        EXPECT_EQ(ToVector(out), PlainGreedyPass(lists[i]).Run());
    }
}

}  // namespace VertexCacheTest
