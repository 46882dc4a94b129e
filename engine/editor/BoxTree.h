#pragma once
// BoxTree<P>: a bounding-box hierarchy over a static list of boxes, built
// bottom-up in Morton order, that returns the payloads of the elements
// overlapping a query box. P is the payload (an int32 index, a polygon
// reference, ...).
//
// Layout: one flat node array. Elements occupy the first nodes (after Build,
// sorted by the Morton key of their box centres at scale 4); each inner level
// follows, one node per run of `branching` consecutive nodes of the level
// below; the root is the last node. Payloads stay in insertion order and
// nodes refer to them by index.
//
// A box with a NaN corner overlaps nothing, so it stays out of its parent's
// box, which its siblings alone make.
//
// Orders are contract: equal Morton keys come out in the order the core's
// QuickSort leaves them, and Query walks an explicit stack, popping the last
// pushed child first, so results come in reverse child order. Later passes
// (merging, T-junction repair, the CSG clipper) follow that order.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <limits>

#include "core/containers/Array.h"
#include "core/containers/Sort.h"
#include "core/containers/StackArray.h"
#include "geom/Box3.h"
#include "geom/Morton.h"
#include "geom/Ray.h"

inline constexpr float kBoxTreeMortonScale = 4.0f;
inline constexpr int32_t kBoxTreeInlineStack = 1024;   // query stack entries that need no heap

// Whether a corner coordinate of the box is NaN. Taken into a union first,
// such a box would make the parent's box NaN and hide every sibling from the
// queries.
inline bool BoxHasNaNCorner(const Geom::Box3& box)
{
    const float* corners = &box.minv.x;
    const __m128 low = _mm_loadu_ps(corners);            // min x, y, z, max x
    const __m128 high = _mm_loadu_ps(corners + 2);       // min z, max x, y, z
    return _mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(low, low), _mm_cmpunord_ps(high, high))) != 0;
}

template <typename P>
class BoxTree {
public:
    struct Node {
        uint64_t mortonKey;                      // of the box centre for elements, 0 for inner nodes
        Geom::Box3 box;
        int32_t payloadIndex;                    // -1 for inner nodes
        int32_t firstChild;                      // -1 for elements
        int32_t childCount;                      // 0 for elements
        int32_t parent;                          // -1 until a parent is built
    };
    static_assert(sizeof(Node) == 48, "the node record is 48 bytes");

    Array<Node> nodes;
    Array<P> payloads;
    int32_t root = -1;                           // -1 for an empty or unbuilt tree

    void Add(const Geom::Box3& box, const P& payload);
    // Sorts the elements and builds the inner levels; branching below 2 is
    // taken as 2 (a run of one would never shrink a level).
    void Build(int32_t branching);
    // Clears out, then appends the payloads of the elements whose boxes
    // overlap box, touching faces included. The root is never tested: a tree
    // of one element returns it for any box.
    void Query(const Geom::Box3& box, Array<P>& out) const;
    // Clears out, then appends the payloads of the elements whose boxes the
    // ray meets within limit (Geom::Box3::IntersectsRay; the CSG passes
    // 1e30), in the same stack order as Query. The root is never tested.
    void QueryRay(const Geom::Ray3& ray, Array<P>& out, float limit) const;
    void Clear();                                // no nodes, no payloads; storage kept
    // An element's sort key: the Morton key of its box centre at kBoxTreeMortonScale.
    static uint64_t MortonKeyOf(const Geom::Box3& box);

private:
    // The sort compares keys alone, so running QuickSort over small key
    // records and moving each 48-byte node once afterwards yields the very
    // order sorting the nodes in place would (equal keys included).
    struct MortonSortEntry {
        uint64_t mortonKey;
        int32_t node;
    };
    void SortElementsByMortonKey(int32_t elements);

    // The query's hot loop: closed-interval overlap on all three axes of a
    // non-empty child box with the query box, four lanes at a time. The box
    // lies inside the node record, so both unaligned loads stay in it; lane 3
    // of each (another corner, the payload index) is masked off.
    struct QueryBounds {
        __m128 minv;                             // x, y, z, -inf
        __m128 maxv;                             // x, y, z, +inf
    };
    static QueryBounds Bounds(const Geom::Box3& query)
    {
        const float inf = std::numeric_limits<float>::infinity();
        return {_mm_setr_ps(query.minv.x, query.minv.y, query.minv.z, -inf),
                _mm_setr_ps(query.maxv.x, query.maxv.y, query.maxv.z, inf)};
    }
    static bool Touches(const QueryBounds& query, const Geom::Box3& child)
    {
        const float* corners = &child.minv.x;
        const __m128 childMin = _mm_loadu_ps(corners);      // min x, y, z, max x
        const __m128 childMax = _mm_loadu_ps(corners + 3);  // max x, y, z, (payload index)
        const __m128 overlap = _mm_and_ps(_mm_cmple_ps(childMin, query.maxv), _mm_cmple_ps(query.minv, childMax));
        return ((_mm_movemask_ps(overlap) & 7) == 7) & (child.minv.x <= child.maxv.x);
    }

    // The ray query's hot loop: Geom::Box3::IntersectsRay of a child, its
    // three slabs at once, so that every box answers as IntersectsRay does.
    // An axis whose slab time is NaN (an origin on a face with a zero
    // direction component) bounds nothing: its lane is made NaN, and then 0
    // and +inf, as the packed minimum and maximum return their second
    // operand when either is NaN. The scalar ones fold the axes x, y, z from
    // 0 as its loop does. Lane 3 is cleared: the word after the box must not
    // reach the arithmetic.
    struct RayLanes {
        __m128 origin;                           // x, y, z, 0
        __m128 inverseDir;                       // 1 / d on x, y, z; 0
        __m128 keepXyz;                          // lanes 0-2 all ones, lane 3 zero
        float limit;
    };
    static RayLanes Lanes(const Geom::Ray3& ray, float limit)
    {
        return {_mm_setr_ps(ray.c.x, ray.c.y, ray.c.z, 0.0f),
                _mm_setr_ps(1.0f / ray.d.x, 1.0f / ray.d.y, 1.0f / ray.d.z, 0.0f),
                _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)), limit};
    }
    static bool MeetsRay(const RayLanes& ray, const Geom::Box3& child)
    {
        const float* corners = &child.minv.x;
        const __m128 childMin = _mm_and_ps(_mm_loadu_ps(corners), ray.keepXyz);
        const __m128 childMax = _mm_and_ps(_mm_loadu_ps(corners + 3), ray.keepXyz);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(childMin, ray.origin), ray.inverseDir);
        const __m128 t2 = _mm_mul_ps(_mm_sub_ps(childMax, ray.origin), ray.inverseDir);
        const __m128 unbounded = _mm_cmpunord_ps(t1, t2);         // all ones: a NaN
        const __m128 tNear = _mm_max_ps(_mm_or_ps(_mm_min_ps(t1, t2), unbounded), _mm_setzero_ps());
        const __m128 tFar =
            _mm_min_ps(_mm_or_ps(_mm_max_ps(t1, t2), unbounded), _mm_set1_ps(std::numeric_limits<float>::infinity()));
        // Fold y, then z: max_ss(a, b) is a > b ? a : b, min_ss(a, b) a < b ? a : b.
        __m128 entry = _mm_max_ss(_mm_shuffle_ps(tNear, tNear, _MM_SHUFFLE(1, 1, 1, 1)), tNear);
        entry = _mm_max_ss(_mm_shuffle_ps(tNear, tNear, _MM_SHUFFLE(2, 2, 2, 2)), entry);
        __m128 exit = _mm_min_ss(_mm_shuffle_ps(tFar, tFar, _MM_SHUFFLE(1, 1, 1, 1)), tFar);
        exit = _mm_min_ss(_mm_shuffle_ps(tFar, tFar, _MM_SHUFFLE(2, 2, 2, 2)), exit);
        const float entryTime = _mm_cvtss_f32(entry);
        return _mm_cvtss_f32(exit) > entryTime && ray.limit > entryTime;
    }
};

template <typename P>
void BoxTree<P>::Add(const Geom::Box3& box, const P& payload)
{
    // Adding to a built tree drops its inner levels: elements must stay first.
    if (nodes.count != payloads.count) {
        nodes.SetCount(payloads.count);
        root = -1;
    }
    nodes.Add(Node{MortonKeyOf(box), box, payloads.count, -1, 0, -1});
    payloads.Add(payload);
}

template <typename P>
uint64_t BoxTree<P>::MortonKeyOf(const Geom::Box3& box)
{
    const Geom::Vec3 centre((box.minv.x + box.maxv.x) * 0.5f, (box.minv.y + box.maxv.y) * 0.5f,
                            (box.minv.z + box.maxv.z) * 0.5f);
    return Geom::MortonCode3(centre, kBoxTreeMortonScale);
}

template <typename P>
void BoxTree<P>::Build(int32_t branching)
{
    if (branching < 2)
        branching = 2;
    const int32_t elements = payloads.count;
    nodes.SetCount(elements);
    for (Node& node : nodes)
        node.parent = -1;
    if (elements > 1)
        SortElementsByMortonKey(elements);
    int32_t levelStart = 0;
    int32_t levelCount = elements;
    while (levelCount > 1) {
        const int32_t nextStart = nodes.count;
        for (int32_t first = levelStart; first < levelStart + levelCount; first += branching) {
            const int32_t remaining = levelStart + levelCount - first;
            const int32_t children = remaining < branching ? remaining : branching;
            Node inner{0, Geom::Box3(), -1, first, children, -1};
            const int32_t index = nodes.count;
            for (int32_t c = first; c < first + children; ++c) {
                if (!BoxHasNaNCorner(nodes[c].box))
                    inner.box.AddBox(nodes[c].box);
                nodes[c].parent = index;
            }
            if (nodes.Add(inner) < 0) {
                root = -1;
                return;
            }
        }
        levelStart = nextStart;
        levelCount = nodes.count - nextStart;
    }
    root = nodes.count - 1;
}

template <typename P>
void BoxTree<P>::SortElementsByMortonKey(int32_t elements)
{
    Array<MortonSortEntry> order;
    Array<Node> unsorted;
    if (!order.SetCount(elements) || !unsorted.SetCount(elements)) {
        QuickSort(nodes.items, 0, elements - 1, [](const Node& a, const Node& b) { return a.mortonKey < b.mortonKey; });
        return;
    }
    for (int32_t i = 0; i < elements; ++i) {
        order[i] = MortonSortEntry{nodes[i].mortonKey, i};
        unsorted[i] = nodes[i];
    }
    QuickSort(order.items, 0, elements - 1,
              [](const MortonSortEntry& a, const MortonSortEntry& b) { return a.mortonKey < b.mortonKey; });
    for (int32_t i = 0; i < elements; ++i)
        nodes[i] = unsorted[order[i].node];
}

template <typename P>
void BoxTree<P>::Query(const Geom::Box3& box, Array<P>& out) const
{
    out.Clear();
    if (root < 0)
        return;
    const bool queryEmpty = box.IsEmpty();
    const QueryBounds bounds = Bounds(box);
    StackArray<int32_t, kBoxTreeInlineStack> stack;
    stack.items[0] = root;
    stack.count = 1;
    const Node* all = nodes.items;
    while (stack.count > 0) {
        const Node& node = all[stack.items[--stack.count]];
        if (node.payloadIndex >= 0)
            out.Add(payloads[node.payloadIndex]);
        if (queryEmpty || node.childCount == 0)
            continue;
        // Room for every child first, so that the loop stores without checks.
        if (stack.count + node.childCount > stack.SlotCount() && !stack.Grow(stack.count + node.childCount))
            return;
        int32_t* top = stack.items + stack.count;
        const Node* child = all + node.firstChild;
        const Node* end = child + node.childCount;
        for (int32_t index = node.firstChild; child != end; ++child, ++index) {
            *top = index;
            top += Touches(bounds, child->box);
        }
        stack.count = int32_t(top - stack.items);
    }
}

template <typename P>
void BoxTree<P>::QueryRay(const Geom::Ray3& ray, Array<P>& out, float limit) const
{
    out.Clear();
    if (root < 0)
        return;
    const RayLanes lanes = Lanes(ray, limit);
    StackArray<int32_t, kBoxTreeInlineStack> stack;
    stack.items[0] = root;
    stack.count = 1;
    const Node* all = nodes.items;
    while (stack.count > 0) {
        const Node& node = all[stack.items[--stack.count]];
        if (node.payloadIndex >= 0)
            out.Add(payloads[node.payloadIndex]);
        if (stack.count + node.childCount > stack.SlotCount() && !stack.Grow(stack.count + node.childCount))
            return;
        int32_t* top = stack.items + stack.count;
        const Node* child = all + node.firstChild;
        const Node* end = child + node.childCount;
        for (int32_t index = node.firstChild; child != end; ++child, ++index) {
            *top = index;
            top += MeetsRay(lanes, child->box);
        }
        stack.count = int32_t(top - stack.items);
    }
}

template <typename P>
void BoxTree<P>::Clear()
{
    nodes.Clear();
    payloads.Clear();
    root = -1;
}
