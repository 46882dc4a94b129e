#pragma once
// Must equal: BoxTree::Query over the same tree, class by class; held equal by BoxTreePlaceIndexTest.
// BoxTreePlaceIndex<P>: a built BoxTree's query answers from a wider
// hierarchy of its own, split by classes of payloads.
//
// The tree's query returns the elements whose boxes touch the query box in
// descending order of their place in the Morton-sorted element list, provided
// no inner box prunes a touching element (BoxTreeAnswersByPlace). The index
// keeps each class's queryable elements in that order under exact min/max
// unions of kBoxTreePlaceBranching children, walked first child first, so a
// query returns what the tree would of that class, in the tree's order, with
// fewer nodes tested than the tree's binary levels need.
#include <xmmintrin.h>

#include <cstdint>
#include <limits>

#include "core/containers/Array.h"
#include "engine/editor/BoxTree.h"
#include "geom/Box3.h"

inline constexpr int32_t kBoxTreePlaceBranching = 4;
static_assert(kBoxTreePlaceBranching >= 3, "the node reserve of BoxTreePlaceIndex::Build needs runs of 3 or more");
// Room for the query walk of any class: at most branching - 1 waiting nodes
// per level, and fewer than 32 levels over an int32 count of elements.
inline constexpr int32_t kBoxTreePlaceStackSlots = kBoxTreePlaceBranching * 32;

// A box the tree's query can return: no NaN corner, not empty along x.
inline bool IsBoxTreeQueryableBox(const Geom::Box3& box)
{
    return !BoxHasNaNCorner(box) && box.minv.x <= box.maxv.x;
}

inline bool BoxTreePlaceBoxContains(const Geom::Box3& outer, const Geom::Box3& inner)
{
    for (int32_t k = 0; k < 3; ++k)
        if (!(outer.minv[k] <= inner.minv[k] && inner.maxv[k] <= outer.maxv[k]))
            return false;
    return true;
}

// True when the tree answers by place: every queryable node lies inside its
// parent, so no inner box prunes a touching element. Boxes inverted along y
// or z can break that. A tree
// of one element answers every box with it (the root is never tested), so it
// must answer itself.
template <typename P>
bool BoxTreeAnswersByPlace(const BoxTree<P>& tree)
{
    if (tree.root < 0 || tree.nodes[tree.root].childCount == 0)
        return false;
    for (int32_t i = 0; i < tree.nodes.count; ++i) {
        const auto& node = tree.nodes[i];
        if (i != tree.root && IsBoxTreeQueryableBox(node.box) &&
            !BoxTreePlaceBoxContains(tree.nodes[node.parent].box, node.box))
            return false;
    }
    return true;
}

template <typename P>
class BoxTreePlaceIndex {
public:
    // Over a tree that BoxTreeAnswersByPlace accepts. classOfPayload: the class
    // of each tree payload, below classCount. False when storage failed (the
    // tree must answer then).
    bool Build(const BoxTree<P>& tree, const Array<int32_t>& classOfPayload, int32_t classCount);
    // Clears out, then appends what tree.Query(box, out) returns of class cls.
    // False when out had no room (then the tree must answer).
    bool Query(int32_t cls, const Geom::Box3& box, Array<P>& out) { return QueryWith(cls, box, out, stack_); }
    // The same walking the caller's stack: threads may query one index at once.
    bool QueryWith(int32_t cls, const Geom::Box3& box, Array<P>& out, Array<int32_t>& stack) const;

private:
    struct Node {
        Geom::Box3 box;
        int32_t first;   // an element's index into payloads_; else the first child node
        int32_t count;   // 0 for an element; else the child count
    };
    void BuildClassLevels(int32_t first, int32_t count);

    Array<P> payloads_;         // class by class, each in the tree's result order
    Array<Node> nodes_;         // per class: its elements, then its inner levels
    Array<int32_t> roots_;      // per class, -1 without elements
    Array<int32_t> stack_;
};

template <typename P>
bool BoxTreePlaceIndex<P>::Build(const BoxTree<P>& tree, const Array<int32_t>& classOfPayload, int32_t classCount)
{
    const int32_t elements = tree.payloads.count;
    Array<int32_t> starts;
    if (!starts.SetCount(classCount + 1))
        return false;
    for (int32_t& s : starts)
        s = 0;
    for (int32_t e = 0; e < elements; ++e)
        if (IsBoxTreeQueryableBox(tree.nodes[e].box))
            ++starts[classOfPayload[tree.nodes[e].payloadIndex] + 1];
    for (int32_t c = 0; c < classCount; ++c)
        starts[c + 1] += starts[c];

    // A level of n > 1 nodes adds ceil(n / branching) <= n / 2 above it, so a class
    // of n elements needs fewer than 2 n nodes and no Add below can fail.
    Array<int32_t> fill;
    Array<Geom::Box3> boxes;
    const int32_t queryable = starts[classCount];
    if (!fill.Assign(starts) || !payloads_.SetCount(queryable) || !boxes.SetCount(queryable) ||
        !roots_.SetCount(classCount) || !stack_.Reserve(kBoxTreePlaceStackSlots))
        return false;
    nodes_.Clear();
    if (!nodes_.Reserve(2 * queryable))
        return false;
    // Descending places: the order the tree's query returns elements in.
    for (int32_t e = elements - 1; e >= 0; --e) {
        const auto& node = tree.nodes[e];
        if (!IsBoxTreeQueryableBox(node.box))
            continue;
        const int32_t slot = fill[classOfPayload[node.payloadIndex]]++;
        payloads_[slot] = tree.payloads[node.payloadIndex];
        boxes[slot] = node.box;
    }

    for (int32_t c = 0; c < classCount; ++c) {
        const int32_t count = starts[c + 1] - starts[c];
        if (count == 0) {
            roots_[c] = -1;
            continue;
        }
        const int32_t firstNode = nodes_.count;
        for (int32_t slot = starts[c]; slot < starts[c + 1]; ++slot)
            nodes_.Add(Node{boxes[slot], slot, 0});
        BuildClassLevels(firstNode, count);
        roots_[c] = nodes_.count - 1;
    }
    return true;
}

// Inner levels over the count nodes from first, runs of kBoxTreePlaceBranching.
template <typename P>
void BoxTreePlaceIndex<P>::BuildClassLevels(int32_t first, int32_t count)
{
    while (count > 1) {
        const int32_t nextFirst = nodes_.count;
        for (int32_t run = first; run < first + count; run += kBoxTreePlaceBranching) {
            const int32_t remaining = first + count - run;
            const int32_t children = remaining < kBoxTreePlaceBranching ? remaining : kBoxTreePlaceBranching;
            Node inner{nodes_[run].box, run, children};
            for (int32_t c = run + 1; c < run + children; ++c)
                for (int32_t k = 0; k < 3; ++k) {
                    const Geom::Box3& box = nodes_[c].box;
                    inner.box.minv[k] = box.minv[k] < inner.box.minv[k] ? box.minv[k] : inner.box.minv[k];
                    inner.box.maxv[k] = box.maxv[k] > inner.box.maxv[k] ? box.maxv[k] : inner.box.maxv[k];
                }
            nodes_.Add(inner);
        }
        first = nextFirst;
        count = nodes_.count - nextFirst;
    }
}

template <typename P>
bool BoxTreePlaceIndex<P>::QueryWith(int32_t cls, const Geom::Box3& box, Array<P>& out, Array<int32_t>& stack) const
{
    out.Clear();
    // Room for every element first, so that the walk stores without checks.
    if (!out.Reserve(payloads_.count))
        return false;
    // The tree (of more than one element) returns nothing for an empty box.
    if (roots_[cls] < 0 || box.IsEmpty())
        return true;
    const float inf = std::numeric_limits<float>::infinity();
    const __m128 queryMin = _mm_setr_ps(box.minv.x, box.minv.y, box.minv.z, -inf);
    const __m128 queryMax = _mm_setr_ps(box.maxv.x, box.maxv.y, box.maxv.z, inf);
    stack.Clear();
    stack.Add(roots_[cls]);
    while (stack.count > 0) {
        const Node& node = nodes_[stack[--stack.count]];
        // Closed-interval overlap on the three axes (a NaN touches nothing),
        // four lanes at a time as the tree tests: the box lies inside the node
        // record, so both unaligned loads stay in it; lane 3 of each (another
        // corner, the first index) is masked off.
        const float* corners = &node.box.minv.x;
        const __m128 overlap = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(corners), queryMax),
                                          _mm_cmple_ps(queryMin, _mm_loadu_ps(corners + 3)));
        if ((_mm_movemask_ps(overlap) & 7) != 7)
            continue;
        if (node.count == 0) {
            out.items[out.count++] = payloads_[node.first];
            continue;
        }
        for (int32_t c = node.first + node.count - 1; c >= node.first; --c)
            stack.Add(c);
    }
    return true;
}
