#pragma once
// Must equal: BoxTree::QueryRay over the same tree; held equal by BoxTreeRayIndexTest.
// BoxTreeRayIndex<P>: a built BoxTree's ray query answered from a wider
// hierarchy of its own, whose nodes hold four child boxes side by side so
// that one pass of packed arithmetic tests them all.
//
// The tree's ray query returns, in descending order of their place in the
// Morton-sorted element list, the elements whose boxes the ray meets and
// whose every inner box (the root aside) the ray meets too. Each lane here
// runs the very operations of the tree's child test, so a box answers alike;
// and when every element box is solid (finite, its minimum below its maximum
// on every axis) and the ray finite, an element the ray meets has its every
// enclosing box met as well: the slab times only widen outwards, and an axis
// with a zero direction component holds the ray for a closed box (faces
// included) whenever it holds it for a box inside. The answer is then the
// met elements in that order, which any hierarchy of exact unions over runs
// of the list gives when walked highest child first. Elsewhere the index
// declines and the tree must answer.
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/containers/Array.h"
#include "engine/editor/BoxTree.h"
#include "geom/Box3.h"
#include "geom/Ray.h"

inline constexpr int32_t kBoxTreeRayLanes = 4;
// Room for the walk: at most three waiting nodes per level, and fewer than
// 16 levels of four over an int32 count of elements.
inline constexpr int32_t kBoxTreeRayStackSlots = 64;

// Finite, and thicker than a point on every axis.
inline bool IsBoxTreeSolidBox(const Geom::Box3& box)
{
    for (int32_t k = 0; k < 3; ++k)
        if (!std::isfinite(box.minv[k]) || !std::isfinite(box.maxv[k]) || !(box.minv[k] < box.maxv[k]))
            return false;
    return true;
}

template <typename P>
class BoxTreeRayIndex {
public:
    // Over tree as it stands (built): the index answers for trees of two or
    // more elements whose boxes are all solid. Storage that fails leaves an
    // index that declines.
    void Build(const BoxTree<P>& tree);
    void Clear();                                // declines until built again
    // Clears out, then appends what tree.QueryRay(ray, out, limit) returns;
    // false, with out empty, when the index declines (a ray not finite, a
    // tree it does not answer for).
    bool QueryRay(const Geom::Ray3& ray, Array<P>& out, float limit) const;

private:
    struct Node {
        float low[3][kBoxTreeRayLanes];          // the children's minimum x, y, z, lane by lane
        float high[3][kBoxTreeRayLanes];
        int32_t first;                           // the first child: an element's place, or a node
        int32_t count;                           // children, 1 to kBoxTreeRayLanes
        bool elements;                           // the children are elements
    };
    // Bit c set when the ray meets child c within limit.
    static int32_t MeetMask(const Node& node, const __m128* origin, const __m128* inverse, __m128 limit);

    Array<P> payloads_;                          // by place in the tree's element list
    Array<Node> nodes_;                          // level by level from the elements up; the root last
};

template <typename P>
void BoxTreeRayIndex<P>::Clear()
{
    payloads_.Clear();
    nodes_.Clear();
}

template <typename P>
void BoxTreeRayIndex<P>::Build(const BoxTree<P>& tree)
{
    Clear();
    const int32_t elements = tree.payloads.count;
    if (tree.root < 0 || elements < 2)
        return;
    Array<Geom::Box3> boxes;
    if (!payloads_.SetCount(elements) || !boxes.SetCount(elements)) {
        payloads_.Clear();
        return;
    }
    for (int32_t e = 0; e < elements; ++e) {
        const auto& node = tree.nodes[e];
        if (!IsBoxTreeSolidBox(node.box)) {
            payloads_.Clear();
            return;
        }
        payloads_[e] = tree.payloads[node.payloadIndex];
        boxes[e] = node.box;
    }
    // Runs of four, level above level, each child's box in its lane; the
    // union of a node's lanes is its box in the level above.
    bool childrenAreElements = true;
    int32_t first = 0, count = elements;
    Array<Geom::Box3> unions;
    while (count > 1 || childrenAreElements) {
        unions.Clear();
        const int32_t levelFirst = nodes_.count;
        for (int32_t run = 0; run < count; run += kBoxTreeRayLanes) {
            const int32_t children = count - run < kBoxTreeRayLanes ? count - run : kBoxTreeRayLanes;
            Node node{};
            node.first = first + run;
            node.count = children;
            node.elements = childrenAreElements;
            Geom::Box3 all = boxes[run];
            for (int32_t c = 0; c < children; ++c) {
                const Geom::Box3& box = boxes[run + c];
                for (int32_t k = 0; k < 3; ++k) {
                    node.low[k][c] = box.minv[k];
                    node.high[k][c] = box.maxv[k];
                    all.minv[k] = box.minv[k] < all.minv[k] ? box.minv[k] : all.minv[k];
                    all.maxv[k] = box.maxv[k] > all.maxv[k] ? box.maxv[k] : all.maxv[k];
                }
            }
            if (nodes_.Add(node) < 0 || unions.Add(all) < 0) {
                Clear();
                return;
            }
        }
        boxes.Swap(unions);
        first = levelFirst;
        count = nodes_.count - levelFirst;
        childrenAreElements = false;
    }
}

// Lane for lane the operations of BoxTree's child test, in its order.
template <typename P>
int32_t BoxTreeRayIndex<P>::MeetMask(const Node& node, const __m128* origin, const __m128* inverse, __m128 limit)
{
    // Unrolled, so that the six slab times stay in registers.
    __m128 near[3], far[3];
    const __m128 zero = _mm_setzero_ps();
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) {
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(node.low[k]), origin[k]), inverse[k]);
        const __m128 t2 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(node.high[k]), origin[k]), inverse[k]);
        const __m128 unbounded = _mm_cmpunord_ps(t1, t2);
        near[k] = _mm_max_ps(_mm_or_ps(_mm_min_ps(t1, t2), unbounded), zero);
        far[k] = _mm_min_ps(_mm_or_ps(_mm_max_ps(t1, t2), unbounded), inf);
    }
    __m128 entry = _mm_max_ps(near[1], near[0]);
    entry = _mm_max_ps(near[2], entry);
    __m128 exit = _mm_min_ps(far[1], far[0]);
    exit = _mm_min_ps(far[2], exit);
    const __m128 met = _mm_and_ps(_mm_cmpgt_ps(exit, entry), _mm_cmpgt_ps(limit, entry));
    return _mm_movemask_ps(met) & ((1 << node.count) - 1);
}

template <typename P>
bool BoxTreeRayIndex<P>::QueryRay(const Geom::Ray3& ray, Array<P>& out, float limit) const
{
    out.Clear();
    if (nodes_.IsEmpty())
        return false;
    for (int32_t k = 0; k < 3; ++k)
        if (!std::isfinite(ray.c[k]) || !std::isfinite(ray.d[k]))
            return false;
    const __m128 origin[3] = {_mm_set1_ps(ray.c.x), _mm_set1_ps(ray.c.y), _mm_set1_ps(ray.c.z)};
    const __m128 inverse[3] = {_mm_set1_ps(1.0f / ray.d.x), _mm_set1_ps(1.0f / ray.d.y),
                               _mm_set1_ps(1.0f / ray.d.z)};
    const __m128 limits = _mm_set1_ps(limit);
    // Room for every element up front: the walk stores them in place.
    if (!out.SetCount(payloads_.count))
        return false;
    int32_t found = 0;
    int32_t stack[kBoxTreeRayStackSlots];
    int32_t pending = 0;
    stack[pending++] = nodes_.count - 1;
    while (pending > 0) {
        const Node& node = nodes_[stack[--pending]];
        int32_t mask = MeetMask(node, origin, inverse, limits);
        // Highest child first: the elements come out in descending places.
        if (node.elements) {
            while (mask) {
                const int32_t lane = 31 - __builtin_clz(uint32_t(mask));
                mask &= ~(1 << lane);
                out[found++] = payloads_[node.first + lane];
            }
            continue;
        }
        while (mask) {
            const int32_t lane = __builtin_ctz(uint32_t(mask));
            mask &= mask - 1;
            stack[pending++] = node.first + lane;
        }
    }
    out.SetCount(found);
    return true;
}
