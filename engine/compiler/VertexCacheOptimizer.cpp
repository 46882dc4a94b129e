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

// The records of one greedy pass. Vertices are numbered densely in order of
// first appearance; each one's triangles sit in one slice of the pass's
// triangle lists, of which the first listCount entries are still live.
struct VertexCacheVertex {
    int32_t remaining;                                // triangles left, once per corner
    int32_t cachePosition;                            // -1 outside the cache
    int32_t firstTriangle;                            // where its slice starts
    int32_t listCount;
    float key;
};

struct VertexCacheTriangle {
    int32_t corner[3];                                // dense vertex numbers
    float key;
    uint8_t emitted;
};

// The working storage of one greedy pass.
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
            if (!heap_.Push(KeyedIndex{triangles_[t].key, t}))
                return false;
        while (!heap_.IsEmpty()) {
            const KeyedIndex top = heap_.Pop();
            const VertexCacheTriangle& triangle = triangles_[top.index];
            if (triangle.emitted || top.key != triangle.key)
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
        if (!triangles_.Resize(triangleCount_))
            return false;
        // Room for every corner at once saves the growth steps; without it
        // the table still grows as it goes.
        static_cast<void>(dense.Reserve(triangleCount_ * 3));
        for (int32_t i = 0; i < triangleCount_ * 3; ++i) {
            const int32_t before = dense.Count();
            auto entry = dense.FindOrAdd(indices_[i]);
            if (!entry)
                return false;
            if (dense.Count() != before)
                entry.Value() = before;
            triangles_[i / 3].corner[i % 3] = entry.Value();
        }
        vertexCount_ = dense.Count();
        return true;
    }

    // Each vertex's triangles in triangle order, once per corner that uses it.
    bool ListTriangles()
    {
        if (!vertices_.Resize(vertexCount_) || !vertexTriangles_.SetCount(triangleCount_ * 3))
            return false;
        for (const VertexCacheTriangle& triangle : triangles_)
            for (int32_t v : triangle.corner)
                ++vertices_[v].remaining;
        int32_t first = 0;
        for (VertexCacheVertex& vertex : vertices_) {
            vertex.cachePosition = -1;
            vertex.firstTriangle = first;
            first += vertex.remaining;
        }
        for (int32_t t = 0; t < triangleCount_; ++t) {
            for (int32_t v : triangles_[t].corner) {
                VertexCacheVertex& vertex = vertices_[v];
                vertexTriangles_[vertex.firstTriangle + vertex.listCount++] = t;
            }
        }
        return true;
    }

    // Each vertex adds its key to its triangles, vertex by vertex: the order
    // of the float additions decides which heap entries later count as stale.
    void ScoreAll()
    {
        for (int32_t v = 0; v < vertexCount_; ++v) {
            VertexCacheVertex& vertex = vertices_[v];
            vertex.key = scores_.Key(vertex.remaining, -1);
            for (int32_t t : Triangles(vertex))
                triangles_[t].key += vertex.key;
        }
    }

    bool Emit(int32_t t, Array<uint32_t>& out)
    {
        triangles_[t].emitted = 1;
        out.Append(indices_ + 3 * t, 3);
        const int32_t* corner = triangles_[t].corner;
        for (int32_t k = 0; k < 3; ++k)
            --vertices_[corner[k]].remaining;
        for (int32_t k = 0; k < 3; ++k)
            TouchCache(corner[k]);
        for (int32_t k = 0; k < 3; ++k)
            Rescore(vertices_[corner[k]], t);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t u : Triangles(vertices_[corner[k]]))
                if (!triangles_[u].emitted && !heap_.Push(KeyedIndex{triangles_[u].key, u}))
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
        vertices_[v].cachePosition = 0;
        for (int32_t i = 1; i < cacheCount_; ++i)
            vertices_[cache_[i]].cachePosition = i < VertexCacheOptimizer::kCacheSize ? i : -1;
        if (cacheCount_ > VertexCacheOptimizer::kCacheSize)
            cacheCount_ = VertexCacheOptimizer::kCacheSize;
    }

    // The vertex's new key, t out of its list (the last entry takes its
    // place), and the change added to the triangles left to it.
    void Rescore(VertexCacheVertex& vertex, int32_t t)
    {
        const float key = scores_.Key(vertex.remaining, vertex.cachePosition);
        const float delta = key - vertex.key;
        vertex.key = key;
        int32_t* list = &vertexTriangles_[vertex.firstTriangle];
        for (int32_t i = 0; i < vertex.listCount; ++i) {
            if (list[i] == t) {
                list[i] = list[--vertex.listCount];
                break;
            }
        }
        for (int32_t i = 0; i < vertex.listCount; ++i)
            triangles_[list[i]].key += delta;
    }

    struct TriangleList {
        const int32_t* first;
        const int32_t* last;
        const int32_t* begin() const { return first; }
        const int32_t* end() const { return last; }
    };
    TriangleList Triangles(const VertexCacheVertex& vertex) const
    {
        const int32_t* first = vertexTriangles_.items + vertex.firstTriangle;
        return {first, first + vertex.listCount};
    }

    const uint32_t* indices_;
    int32_t triangleCount_;
    int32_t vertexCount_ = 0;
    const VertexCacheScoreTable& scores_ = Scores();
    Array<VertexCacheVertex> vertices_;
    Array<VertexCacheTriangle> triangles_;
    Array<int32_t> vertexTriangles_;                  // every vertex's slice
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
int32_t RemoveDegenerateCacheTriangles(Array<uint32_t>& list)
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
    if (const int32_t removed = RemoveDegenerateCacheTriangles(out))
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

bool VertexCacheOptimizer::ReorderForVertexCount(Array<int32_t>& indices, int32_t vertexCount)
{
    for (int32_t index : indices)
        if (index < 0 || index >= vertexCount)
            return false;
    // Non-negative int32 values read the same as uint32.
    Array<uint32_t> reordered;
    if (!Reorder(reinterpret_cast<const uint32_t*>(indices.items), indices.count, reordered))
        return false;
    Array<int32_t> replaced;
    if (!replaced.SetCount(reordered.count))
        return false;
    for (int32_t i = 0; i < reordered.count; ++i)
        replaced[i] = int32_t(reordered[i]);
    indices.Swap(replaced);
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
