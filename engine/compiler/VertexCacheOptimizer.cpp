#include "engine/compiler/VertexCacheOptimizer.h"

#include <cmath>

#include "core/containers/HashMap.h"
#include "core/containers/MinHeap.h"
#include "core/system/Log.h"

namespace {

constexpr int32_t kVertexCacheFront = 3;                                  // positions scored 0.75
constexpr float kVertexCacheDecayStep = 1.0f / float(VertexCacheOptimizer::kCacheSize - kVertexCacheFront);
constexpr int32_t kVertexValenceTableSize = 256;

// The two score terms, each a power taken in double on float inputs and
// rounded to float. Tables of the common values, computed once; the rest is
// computed as it comes.
class VertexCacheScoreTable {
public:
    VertexCacheScoreTable()
    {
        for (int32_t p = 0; p < VertexCacheOptimizer::kCacheSize; ++p)
            cacheTerm_[p] = p < kVertexCacheFront ? 0.75f : DecayTerm(p);
        for (int32_t r = 1; r < kVertexValenceTableSize; ++r)
            valenceTerm_[r] = ValenceTerm(r);
    }

    // The negated score of a vertex with remaining triangles r at cache
    // position p (-1 outside the cache).
    float Key(int32_t r, int32_t p) const
    {
        if (r <= 0)
            return 1.0f;
        const float cache = p < 0 ? 0.0f : cacheTerm_[p];
        const float valence = r < kVertexValenceTableSize ? valenceTerm_[r] : ValenceTerm(r);
        return -(cache + valence);
    }

private:
    static float DecayTerm(int32_t p)
    {
        const float base = 1.0f - float(p - kVertexCacheFront) * kVertexCacheDecayStep;
        return float(std::pow(double(base), 1.5));
    }
    static float ValenceTerm(int32_t r) { return 2.0f * float(std::pow(double(float(r)), -0.5)); }

    float cacheTerm_[VertexCacheOptimizer::kCacheSize];
    float valenceTerm_[kVertexValenceTableSize] = {};
};

// The working storage of one greedy pass. Vertices are numbered densely in
// order of first appearance; each one's triangles sit in one slice of
// vertexTriangles_, of which the first listCount_ entries are still live.
class VertexCachePass {
public:
    VertexCachePass(const uint32_t* indices, int32_t count) : indices_(indices), triangleCount_(count / 3) {}

    bool Run(Array<uint32_t>& out)
    {
        out.Clear();
        if (!NumberVertices() || !ListTriangles() || !out.Reserve(triangleCount_ * 3))
            return false;
        ScoreAll();
        for (int32_t t = 0; t < triangleCount_; ++t)
            if (!heap_.Push(KeyedIndex{triangleKey_[t], t}))
                return false;
        while (!heap_.IsEmpty()) {
            const KeyedIndex top = heap_.Pop();
            if (emitted_[top.index] || top.key != triangleKey_[top.index])
                continue;  // stale: emitted, or pushed again since with another key
            if (!Emit(top.index, out))
                return false;
        }
        return true;
    }

private:
    bool NumberVertices()
    {
        HashMap<uint32_t, int32_t> dense;
        if (!corners_.SetCount(triangleCount_ * 3))
            return false;
        for (int32_t i = 0; i < triangleCount_ * 3; ++i) {
            const int32_t before = dense.Count();
            auto entry = dense.FindOrAdd(indices_[i]);
            if (!entry)
                return false;
            if (dense.Count() != before)
                entry.Value() = before;
            corners_[i] = entry.Value();
        }
        vertexCount_ = dense.Count();
        return true;
    }

    // Each vertex's triangles in triangle order, once per corner that uses it.
    bool ListTriangles()
    {
        if (!remaining_.Resize(vertexCount_) || !firstTriangle_.Resize(vertexCount_ + 1) ||
            !vertexTriangles_.SetCount(triangleCount_ * 3) || !cachePosition_.Resize(vertexCount_, -1) ||
            !vertexKey_.Resize(vertexCount_) || !triangleKey_.Resize(triangleCount_) ||
            !emitted_.Resize(triangleCount_))
            return false;
        for (int32_t v : corners_)
            ++remaining_[v];
        for (int32_t v = 0; v < vertexCount_; ++v)
            firstTriangle_[v + 1] = firstTriangle_[v] + remaining_[v];
        if (!listCount_.Resize(vertexCount_))
            return false;
        for (int32_t i = 0; i < triangleCount_ * 3; ++i) {
            const int32_t v = corners_[i];
            vertexTriangles_[firstTriangle_[v] + listCount_[v]++] = i / 3;
        }
        return true;
    }

    // Each vertex adds its key to its triangles, vertex by vertex: the order
    // of the float additions decides which heap entries later count as stale.
    void ScoreAll()
    {
        for (int32_t v = 0; v < vertexCount_; ++v) {
            vertexKey_[v] = scores_.Key(remaining_[v], -1);
            for (int32_t t : Triangles(v))
                triangleKey_[t] += vertexKey_[v];
        }
    }

    bool Emit(int32_t t, Array<uint32_t>& out)
    {
        emitted_[t] = 1;
        out.Append(indices_ + 3 * t, 3);
        const int32_t* corner = &corners_[3 * t];
        for (int32_t k = 0; k < 3; ++k)
            --remaining_[corner[k]];
        for (int32_t k = 0; k < 3; ++k)
            TouchCache(corner[k]);
        for (int32_t k = 0; k < 3; ++k)
            Rescore(corner[k], t);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t u : Triangles(corner[k]))
                if (!emitted_[u] && !heap_.Push(KeyedIndex{triangleKey_[u], u}))
                    return false;
        return true;
    }

    // v to the front of the cache; the others renumbered, the last one
    // pushed out of it.
    void TouchCache(int32_t v)
    {
        int32_t end = 0;
        while (end < cacheCount_ && cache_[end] != v)
            ++end;
        const bool found = end < cacheCount_;
        for (int32_t i = end; i > 0; --i)
            cache_[i] = cache_[i - 1];
        cache_[0] = v;
        cacheCount_ += found ? 0 : 1;
        cachePosition_[v] = 0;
        for (int32_t i = 1; i < cacheCount_; ++i)
            cachePosition_[cache_[i]] = i < VertexCacheOptimizer::kCacheSize ? i : -1;
        if (cacheCount_ > VertexCacheOptimizer::kCacheSize)
            cacheCount_ = VertexCacheOptimizer::kCacheSize;
    }

    // v's new key, t out of its list (the last entry takes its place), and
    // the change added to the triangles left to it.
    void Rescore(int32_t v, int32_t t)
    {
        const float key = scores_.Key(remaining_[v], cachePosition_[v]);
        const float delta = key - vertexKey_[v];
        vertexKey_[v] = key;
        int32_t* list = &vertexTriangles_[firstTriangle_[v]];
        int32_t& n = listCount_[v];
        for (int32_t i = 0; i < n; ++i) {
            if (list[i] == t) {
                list[i] = list[--n];
                break;
            }
        }
        for (int32_t i = 0; i < n; ++i)
            triangleKey_[list[i]] += delta;
    }

    struct TriangleList {
        const int32_t* first;
        const int32_t* last;
        const int32_t* begin() const { return first; }
        const int32_t* end() const { return last; }
    };
    TriangleList Triangles(int32_t v) const
    {
        const int32_t* first = &vertexTriangles_[firstTriangle_[v]];
        return {first, first + listCount_[v]};
    }

    const uint32_t* indices_;
    int32_t triangleCount_;
    int32_t vertexCount_ = 0;
    const VertexCacheScoreTable& scores_ = Scores();
    Array<int32_t> corners_;                          // dense vertex of each corner
    Array<int32_t> remaining_;                        // per vertex
    Array<int32_t> cachePosition_;                    // per vertex; -1 outside the cache
    Array<float> vertexKey_;
    Array<int32_t> firstTriangle_;                    // per vertex, and one past the last
    Array<int32_t> listCount_;
    Array<int32_t> vertexTriangles_;
    Array<float> triangleKey_;
    Array<uint8_t> emitted_;
    MinHeap<KeyedIndex> heap_;
    int32_t cache_[VertexCacheOptimizer::kCacheSize + 1];  // one over between touches
    int32_t cacheCount_ = 0;

    static const VertexCacheScoreTable& Scores()
    {
        static const VertexCacheScoreTable table;
        return table;
    }
};

// Drops every triangle with two equal corners; returns how many went.
int32_t RemoveDegenerateTriangles(Array<uint32_t>& list)
{
    int32_t kept = 0;
    for (int32_t i = 0; i + 2 < list.count; i += 3) {
        const uint32_t a = list[i], b = list[i + 1], c = list[i + 2];
        if (a == b || a == c || b == c)
            continue;
        list[kept++] = a;
        list[kept++] = b;
        list[kept++] = c;
    }
    const int32_t removed = (list.count - kept) / 3;
    list.SetCount(kept);
    return removed;
}

}  // namespace

bool VertexCacheOptimizer::Reorder(const uint32_t* indices, int32_t count, Array<uint32_t>& out)
{
    if (count % 3 != 0)
        return false;  // not a triangle list: nothing could be adopted without losing indices
    VertexCachePass pass(indices, count);
    if (!pass.Run(out))
        return false;
    if (const int32_t removed = RemoveDegenerateTriangles(out))
        LogLine::Printf("warning: %d degenerate tris removed", removed);
    return true;
}

bool VertexCacheOptimizer::Optimize(Array<uint32_t>& indices)
{
    Array<uint32_t> reordered;
    if (!Reorder(indices.items, indices.count, reordered))
        return false;
    // An empty list measures NaN, and the comparison fails.
    if (!(AverageCacheMisses(indices.items, indices.count) > AverageCacheMisses(reordered.items, reordered.count)))
        return false;
    indices.Swap(reordered);
    return true;
}

float VertexCacheOptimizer::AverageCacheMisses(const uint32_t* indices, int32_t count)
{
    uint32_t slots[kCacheSize];
    for (uint32_t& slot : slots)
        slot = 0xFFFFFFFFu;
    int32_t misses = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = indices[i];
        int32_t at = 0;
        while (at < kCacheSize && slots[at] != index)
            ++at;
        if (at == kCacheSize) {
            ++misses;
            at = kCacheSize - 1;  // the least recent drops out
        }
        for (; at > 0; --at)
            slots[at] = slots[at - 1];
        slots[0] = index;
    }
    return float(double(misses) / double(count));
}
