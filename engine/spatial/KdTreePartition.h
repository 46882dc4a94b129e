#pragma once
// The build of a KdTree3: the records it fills and the surface-area
// partition, which depends on the elements' boxes and numbers only (the
// element payload enters through the split callback).
//
// Split choice at a node holding n elements inside box B, in single precision:
// for each axis from B's longest (ties: x before y before z) and on cyclically,
// the 2n box starts and ends sorted by position, a start before an end at an
// equal position; every event off B's two faces is a candidate with cost
//   traversal + element * f * (right * area(above) / area(B) + left * area(below) / area(B))
// (f = 1 - emptyBonus when a side is empty, else 1); the first strictly lowest
// wins. The node becomes a leaf when that cost is at least n * element or
// n <= maxLeafElements.
//
// Each axis's events are sorted once, at the root; a node hands its sorted
// lists on to its two sides, and only the events of cut elements' halves are
// sorted again. The trees are those of sorting at every node.
//
// A parallel build sets the smaller nodes aside as subtrees, builds them on
// the job system and splices their records back in the order one thread makes
// them; leaves with equal element lists share the first one's record once all
// are in, as they are met in that order. The trees are those of one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "geom/Box3.h"

struct KdTreeNode {
    float split;                                 // position on the axis
    int32_t axis;                                // 0 x, 1 y, 2 z
    int32_t below;                               // child reference of the side below the split
    int32_t above;                               // child reference of the side above it
};
static_assert(sizeof(KdTreeNode) == 16, "a node is stored as 16 bytes");

struct KdTreeLeaf {
    int32_t first;                               // into leafElements
    int32_t count;
};
static_assert(sizeof(KdTreeLeaf) == 8, "a leaf is stored as 8 bytes");

struct KdTreeCosts {
    float traversalCost;
    float elementCost;
    float emptyBonus;
};

struct KdTreeStatistics {
    int32_t maxDepth = 0;                        // the root is depth 1
    int32_t maxLeafElements = 0;
    float meanLeafDepth = 0.0f;                  // over distinct leaves
    float meanLeafElements = 0.0f;
    int32_t memoryBytes = 0;                     // element ids, leaf elements, leaves and nodes
    int64_t leafDepthSum = 0;
};

// Leaves by the hash of their element lists, so that equal lists share one
// leaf record.
struct KdTreeLeafIndex {
    HashMap<uint32_t, int32_t> newestLeaf;       // hash -> the last leaf recorded with it
    Array<int32_t> olderLeaf;                    // per leaf: the previous leaf with its hash, or -1

    void Clear();
};

// The coordinate of v on axis 0, 1 or 2.
inline float& KdAxisCoordinate(Geom::Vec3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float KdAxisCoordinate(const Geom::Vec3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

float KdSurfaceArea(const Geom::Box3& box);      // 0 for an empty box
bool KdBoxHasNaN(const Geom::Box3& box);

// Cuts the box of element number `element` at position on axis into
// halves[0] (below) and halves[1] (above); false when it cannot.
using KdElementSplitter = bool (*)(void* owner, float position, int32_t axis, const Geom::Box3& box, int32_t element,
                                   Geom::Box3* halves);

class KdTreePartition {
public:
    Array<KdTreeNode>& nodes;
    Array<KdTreeLeaf>& leafs;
    Array<int32_t>& leafElements;
    KdTreeLeafIndex& leafIndex;
    KdTreeStatistics& statistics;
    KdTreeCosts costs;
    KdElementSplitter splitElement;
    void* owner;                                 // passed to splitElement
    // splitElement may run on several job workers at once: a large build
    // hands subtrees to the job system. The trees come out the same.
    bool parallel = false;

    // Replaces the nodes, leaves, leaf elements and statistics (all but the
    // memory figure) with the partition of bounds over the boxes. False when
    // storage fails.
    bool Build(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes, int32_t maxLeafElements);
    // Build of this partition and of other (with otherMaxLeafElements) over
    // the same boxes in one pass: the two trees share every split choice
    // down to the larger leaves, so they come out as two Builds make them.
    // This partition's costs and element split serve both.
    bool BuildWith(KdTreePartition& other, int32_t otherMaxLeafElements, const Geom::Box3& bounds,
                   const Array<Geom::Box3>& boxes, int32_t maxLeafElements);

private:
    void Reset();
    void FinishStatistics();
};
