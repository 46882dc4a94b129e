#pragma once
// VertexCacheOptimizer: reorders an indexed triangle list (three 32-bit
// vertex indices per triangle, corner order the winding) so that a GPU's
// post-transform vertex cache hits more often, and drops degenerate
// triangles on the way.
//
// The pass is greedy and fixed step by step, since the compiled map and the
// models store its order:
//
//   keys        a vertex's key is its negated score: +1 when no triangle is
//               left to it (r <= 0), else -(cache term + 2 r^-0.5) with the
//               cache term 0 outside the cache, 0.75 at positions 0 to 2 and
//               (1 - (p - 3) / 29)^1.5 beyond; a triangle's key is the float
//               sum of its corners' keys, in the order the pass adds them
//   heap        a min-heap of {key, triangle} (core/containers/MinHeap.h);
//               changed triangles are pushed again, never updated, and an
//               entry is stale when its triangle was emitted or its key is
//               no longer exactly the triangle's
//   cache       kCacheSize vertices, most recently used first; only the
//               emitted triangle's three corners are rescored
//
// Degenerate triangles (two equal corners) are removed after the pass and
// counted in the log line "warning: %d degenerate tris removed". The output
// holds the input's index values in each triangle's corner order.
//
// Stateless: every call owns its working storage; any thread.
#include <cstdint>

#include "core/containers/Array.h"

class VertexCacheOptimizer {
public:
    static constexpr int32_t kCacheSize = 32;

    // Reorders the list when the result measures strictly fewer average
    // misses: the list then takes the result's buffer, count and capacity and
    // the answer is true. Otherwise (also for an empty list or a failed
    // allocation, or a count that is no multiple of 3) the list stays byte for
    // byte as it was, degenerate triangles included, and the answer is false.
    static bool Optimize(Array<uint32_t>& indices);

    // The mesh-part form: the greedy order, degenerate triangles removed,
    // always replaces the int32 list; only the vertex array's count is read.
    // False, the list untouched, when its count is no multiple of 3, an index
    // lies outside the vertex array, or storage fails.
    template <typename Vertex>
    static bool Optimize(Array<int32_t>& indices, const Array<Vertex>& vertices)
    {
        return ReorderForVertexCount(indices, vertices.count);
    }
    static bool ReorderForVertexCount(Array<int32_t>& indices, int32_t vertexCount);

    // Misses of a kCacheSize-entry LRU cache whose slots start as 0xFFFFFFFF,
    // over the index count (0 / 0, NaN, for an empty list).
    static float AverageCacheMisses(const uint32_t* indices, int32_t count);

    // The greedy order of indices[0 .. count) written to out (emptied first),
    // degenerate triangles removed: the pass both entries share. False when
    // count is no multiple of 3 or storage fails.
    static bool Reorder(const uint32_t* indices, int32_t count, Array<uint32_t>& out);
};
