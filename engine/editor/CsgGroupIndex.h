#pragma once
// Must equal: the BoxTree that CsgTreeOver builds over the clip list; held equal by CsgGroupIndexTest.
// The CSG's candidate look-ups over a target group, and the index that makes
// them cheap during a world build.
//
// The clipper's answers depend on the order in which candidates come back:
// BoxTree returns the elements a box or ray meets in descending position of
// its Morton-sorted element list, and equal keys sit where its QuickSort left
// them, an order that follows from the whole list. CsgGroupIndex keeps the
// group's polygons in hashed grids that are updated as brushes are applied,
// and answers with the hits sorted by key, descending. Where two of the
// polygons that matter share a key, it declines, and EdPolyCandidates builds
// the very tree the clipper used to build for that brush and answers from it.
//
// Only live polygons (with vertices) are indexed: the clipper skips cleared
// ones whatever their place, so leaving them out changes no answer that
// matters. Patches never take part.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/EdPoly.h"
#include "geom/Box3.h"
#include "geom/Ray.h"

using EdPolyIndexTree = BoxTree<int32_t>;

inline constexpr float kCsgGroupTreeMargin = 1.0f / 1152.0f;  // group boxes grow by this before indexing
inline constexpr int32_t kCsgGroupTreeBranching = 16;

class CsgGroupIndex {
public:
    // Indexes polygons from IndexedCount() to the end of polys and re-reads
    // those marked changed; polys is the group the index follows.
    void Sync(const Array<EdPoly>& polys);
    void MarkChanged(int32_t poly);              // replaced since the last Sync
    int32_t IndexedCount() const { return indexed_; }
    // Polygons below IndexedCount() that take part in a clip (cleared ones
    // included, as the clipper's list counts them).
    int32_t TakingPartCount(bool allGroupPolys) const { return allGroupPolys ? nonPatch_ : structural_; }

    // The live taking-part polygons whose grown boxes touch box, ascending;
    // false (out unspecified) when the index cannot tell.
    bool Collect(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& out) const;
    // Each appends the polygon indices BoxTree would return, in its order,
    // and is true; false (out unspecified) when that order is not settled.
    bool Query(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& out) const;
    bool QueryRay(const Geom::Ray3& ray, float limit, bool allGroupPolys, Array<int32_t>& out) const;

private:
    // Element lists an element sits in: its level, its cell, and one column
    // per axis (the cells along that axis through its cell).
    static constexpr int32_t kListKinds = 5;
    struct Element {
        Geom::Box3 box;                          // bounds grown by kCsgGroupTreeMargin
        uint64_t mortonKey;
        int32_t poly;
        bool structural;
        int32_t list[kListKinds];                // list ids, -1 where not listed
        int32_t slot[kListKinds];                // position in each list
    };
    enum PolyCategory : uint8_t { kNotCounted, kCountedNonPatch, kCountedStructural };

    void Insert(const EdPoly& poly, int32_t index);
    void Remove(int32_t index);
    void Link(int32_t element, int32_t kind, uint64_t listKey);
    void Unlink(int32_t element, int32_t kind);
    int32_t FindList(uint64_t listKey) const;    // -1 when no element was ever listed there
    int32_t LevelOf(const Geom::Box3& box) const;
    bool Accepts(const Element& e, bool allGroupPolys) const { return allGroupPolys || e.structural; }
    void GatherBox(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& hits) const;
    void GatherAxisRay(const Geom::Ray3& ray, int32_t axis, float limit, bool allGroupPolys,
                       Array<int32_t>& hits) const;
    void GatherList(int32_t list, Array<int32_t>& hits) const;
    bool SortedWithoutTies(Array<int32_t>& hits, Array<int32_t>& out) const;

    Array<Element> elements_;
    Array<int32_t> freeElements_;
    Array<int32_t> elementOfPoly_;               // -1 for polygons not indexed
    Array<uint8_t> category_;                    // PolyCategory per polygon below indexed_
    Array<int32_t> changed_;
    Array<Array<int32_t>> lists_;                // element ids; order within a list means nothing
    HashMap<uint64_t, int32_t> listOfKey_;
    int32_t indexed_ = 0;
    int32_t nonPatch_ = 0;
    int32_t structural_ = 0;
    bool unusable_ = false;                      // a box the grids cannot place exactly: always decline
};

// The candidate source the CSG splitter and inside test read: a built tree,
// or a group index with the tree as fallback.
class EdPolyCandidates {
public:
    EdPolyCandidates(const EdPolyIndexTree& tree) : tree_(&tree) {}  // implicit: any tree serves
    // The index answers for the clip list of polys below its indexed count;
    // when it declines, that list's tree is built once and answers instead.
    EdPolyCandidates(const CsgGroupIndex& index, const Array<EdPoly>& polys, bool allGroupPolys)
        : index_(&index), polys_(&polys), allGroupPolys_(allGroupPolys) {}

    void Query(const Geom::Box3& box, Array<int32_t>& out) const;
    void QueryRay(const Geom::Ray3& ray, Array<int32_t>& out, float limit) const;

private:
    const EdPolyIndexTree& Tree() const;

    const EdPolyIndexTree* tree_ = nullptr;
    const CsgGroupIndex* index_ = nullptr;
    const Array<EdPoly>* polys_ = nullptr;
    bool allGroupPolys_ = false;
    mutable EdPolyIndexTree fallback_;
    mutable bool fallbackBuilt_ = false;
};

// The tree the clipper builds over listed polygons of a group: bounds grown
// by kCsgGroupTreeMargin, in list order.
EdPolyIndexTree CsgTreeOver(const Array<EdPoly>& polys, const Array<int32_t>& list, int32_t branching);
