#pragma once
// KdTree3<T>: the spatial index of static geometry, a binary partition of
// axis-aligned element boxes. The payload T of an element is the owner's own
// index (a triangle number); what an element is, and how a ray or a box meets
// it, the owner supplies.
//
// Layout: node 0 is the root. A child reference >= 0 names a node, -1 is an
// empty cell (the queries skip it), <= -2 names the leaf -reference - 2. A
// leaf is a run {first, count} of leafElements, whose entries are element
// numbers (indices into elementIds and elementBoxes); an element that
// straddles a split sits in several leaves. A tree without nodes is empty.
//
// Queries run concurrently, each through the query context of its worker:
// the context's stamps mark the elements one query has tested already.
// Owners size the contexts to the job system's worker count.
#include <cstdint>

#include "core/containers/Array.h"
#include "geom/Box3.h"

inline constexpr float kKdTreeMargin = 1e-4f;   // every tree of the system grows its boxes by this

template <typename T>
class KdTree3 {
public:
    struct Node {
        float split;                             // position on the axis
        int32_t axis;                            // 0 x, 1 y, 2 z
        int32_t below;                           // child reference of the side below the split
        int32_t above;                           // child reference of the side above it
    };
    static_assert(sizeof(Node) == 16, "a node is stored as 16 bytes");

    struct Leaf {
        int32_t first;                           // into leafElements
        int32_t count;
    };
    static_assert(sizeof(Leaf) == 8, "a leaf is stored as 8 bytes");

    struct QueryContext {
        Array<int32_t> stamps;                   // per element: the stamp of the query that last tested it
        int32_t stamp = 0;
    };

    static constexpr int32_t kEmptyChild = -1;
    static constexpr bool IsLeafReference(int32_t child) { return child <= -2; }
    static constexpr int32_t LeafOfReference(int32_t child) { return -child - 2; }
    static constexpr int32_t ReferenceOfLeaf(int32_t leaf) { return -leaf - 2; }

    explicit KdTree3(float margin_) : margin(margin_) { SetQueryContextCount(1); }

    // Appends the payload, and the box grown by the margin on every side (an
    // empty box stays empty). False when storage fails.
    bool AddElement(const Geom::Box3& box, const T& id);
    void Clear();                                // no elements, nodes or leaves; bounds empty
    // Every context: stamp 0, one zero stamp per element.
    bool ResetQueryContexts();
    bool SetQueryContextCount(int32_t n);        // n contexts, all reset

    Array<Node> nodes;
    Array<Leaf> leafs;
    Array<T> elementIds;                         // payload of each element, in the order added
    Array<int32_t> leafElements;                 // element numbers of all leaves, leaf after leaf
    Array<Geom::Box3> elementBoxes;              // each element's box grown by the margin; may be freed after a build
    Geom::Box3 bounds;                           // union of the element boxes at build time
    Array<QueryContext> queryContexts;
    float margin;
};

template <typename T>
bool KdTree3<T>::AddElement(const Geom::Box3& box, const T& id)
{
    Geom::Box3 grown = box;
    grown.InflateVec3(Geom::Vec3(margin, margin, margin));
    if (elementIds.Add(id) < 0)
        return false;
    if (elementBoxes.Add(grown) < 0) {
        elementIds.SetCount(elementIds.count - 1);
        return false;
    }
    return true;
}

template <typename T>
void KdTree3<T>::Clear()
{
    nodes.Clear();
    leafs.Clear();
    elementIds.Clear();
    leafElements.Clear();
    elementBoxes.Clear();
    bounds.Clear();
}

template <typename T>
bool KdTree3<T>::ResetQueryContexts()
{
    for (QueryContext& context : queryContexts) {
        context.stamp = 0;
        if (!context.stamps.Resize(elementIds.count))
            return false;
        context.stamps.Fill(0);
    }
    return true;
}

template <typename T>
bool KdTree3<T>::SetQueryContextCount(int32_t n)
{
    return queryContexts.Resize(n) && ResetQueryContexts();
}
