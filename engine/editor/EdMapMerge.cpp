// The coplanar merge of the editor map: neighbouring polygons of one group
// that EdPoly::TryMerge accepts become one, the first keeping its slot and
// vertex order, the other emptied (the step's end deletes it). Passes repeat
// until one merges nothing, since a grown polygon can reach new neighbours.
//
// Candidates come from a box tree over the start bounds, in its query order.
// Most of them cannot merge (another group, material or texture mapping), so
// the polygons are split into merge classes that hold every pair TryMerge
// could accept, and each class gets a small hierarchy of its own that yields
// exactly the tree's answer restricted to the class, in the tree's order.
#include <bit>
#include <utility>

#include "core/containers/HashMap.h"
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/BoxTreePlaceIndex.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

constexpr int32_t kMergeTreeBranching = 2;

bool MergeOrderLess(const EdPolyRef& a, const EdPolyRef& b)
{
    return a.group != b.group ? a.group < b.group : a.poly < b.poly;
}

// What two polygons must share for TryMerge to accept them (its attribute and
// brush link tests, the group of the merge loop, patch or not). Attributes
// stay as they are during a merge call: a grown polygon copies its own.
struct MergeClassKey {
    int32_t group;
    bool patch;
    uint64_t flags;
    int32_t material;
    int32_t brushGroup;
    int32_t brushLinkGroup;
    int32_t brushLinkPoly;
    Geom::Vec3 texOrigin;
    Geom::Vec3 texU;
    Geom::Vec3 texV;

    MergeClassKey(const EdPolyRef& ref, const EdPoly& poly)
        : group(ref.group), patch(poly.IsPatch()), flags(poly.flags), material(poly.material),
          brushGroup(poly.brushGroup), brushLinkGroup(poly.brushLinkGroup), brushLinkPoly(poly.brushLinkPoly),
          texOrigin(poly.texOrigin), texU(poly.texU), texV(poly.texV)
    {
    }
};

// Float fields compare as TryMerge compares them (-0 = +0, NaN equals
// nothing, so a polygon with a NaN mapping is a class of its own); equal keys
// hash alike.
struct MergeClassHasher {
    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }
    static uint32_t VecHash(const Geom::Vec3& v) { return HashCombine3(Bits(v.x), Bits(v.y), Bits(v.z)); }
    static uint32_t Hash(const MergeClassKey& k)
    {
        const uint32_t ints = HashCombine4(uint32_t(k.group), uint32_t(k.material), uint32_t(k.brushGroup),
                                           HashCombine(uint32_t(k.brushLinkGroup), uint32_t(k.brushLinkPoly)));
        const uint32_t flags = HashCombine3(uint32_t(k.flags), uint32_t(k.flags >> 32), k.patch ? 1u : 0u);
        return HashInt(HashCombine4(ints, flags, VecHash(k.texOrigin), HashCombine(VecHash(k.texU), VecHash(k.texV))));
    }
    static bool Equal(const MergeClassKey& a, const MergeClassKey& b)
    {
        return a.group == b.group && a.patch == b.patch && a.flags == b.flags && a.material == b.material &&
               a.brushGroup == b.brushGroup && a.brushLinkGroup == b.brushLinkGroup &&
               a.brushLinkPoly == b.brushLinkPoly && a.texOrigin == b.texOrigin && a.texU == b.texU &&
               a.texV == b.texV;
    }
};

// The polygons taking part, with their merge classes.
struct MergeMember {
    EdPolyRef ref;
    int32_t cls;
};

}  // namespace

int32_t EdMap::MergeCoplanarPolygons(EdPolySet* set)
{
    EdPolySet& source = set ? *set : selection;
    Array<MergeMember> members;
    members.Reserve(source.Count());
    Array<int32_t> classOfPayload;
    classOfPayload.Reserve(source.Count());
    HashMap<MergeClassKey, uint8_t, MergeClassHasher> classes;
    bool classified = true;
    // A reference to no polygon takes no part and leaves the set.
    for (const auto& entry : source) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)))
            continue;
        // Nothing is removed from the table, so entry indices number the classes.
        const int32_t cls = classes.FindOrAdd(MergeClassKey(ref, Poly(ref))).Index();
        classified = classified && cls >= 0;
        members.Add(MergeMember{ref, cls});
        classOfPayload.Add(cls);
    }

    // The tree keeps the bounds the polygons had at the start for the whole call.
    BoxTree<EdPolyRef> tree;
    for (const MergeMember& member : members)
        tree.Add(Poly(member.ref).bounds, member.ref);
    tree.Build(kMergeTreeBranching);
    BoxTreePlaceIndex<EdPolyRef> index;
    const bool byClass =
        classified && BoxTreeAnswersByPlace(tree) && index.Build(tree, classOfPayload, classes.Count());
    // References are unique, so any sort gives this order.
    if (members.count > 1)
        QuickSort(members.items, 0, members.count - 1,
                  [](const MergeMember& a, const MergeMember& b) { return MergeOrderLess(a.ref, b.ref); });

    int32_t merges = 0;
    Array<EdPolyRef> candidates;
    EdPoly merged;
    const EdPoly emptied;
    for (int32_t passMerges = -1; passMerges != 0;) {
        passMerges = 0;
        for (const MergeMember& member : members) {
            const EdPolyRef& ref = member.ref;
            const EdPoly& poly = Poly(ref);
            if (poly.verts.count == 0)
                continue;
            if (!byClass || !index.Query(member.cls, poly.bounds, candidates))
                tree.Query(poly.bounds, candidates);
            for (const EdPolyRef& candidate : candidates) {
                if (candidate.group != ref.group || candidate.poly == ref.poly)
                    continue;
                const EdPoly& other = Poly(candidate);
                if (other.verts.count == 0 || !poly.TryMerge(merged, other))
                    continue;
                ++passMerges;
                history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, poly, merged));
                history.AddAndApply(new ReplacePolygonAction(candidate.group, candidate.poly, other, emptied));
            }
        }
        merges += passMerges;
    }

    EdPolySet survivors;
    for (const MergeMember& member : members)
        if (Poly(member.ref).verts.count > 0)
            survivors.Add(member.ref);
    if (!set) {
        selection.Clear();
        UpdateSelectionBounds();
    }
    std::swap(source, survivors);
    if (!set)
        UpdateSelectionBounds();
    return merges;
}

void EdMap::MergeSelection()
{
    RestorePreview();
    history.BeginStep(String("Merge"));
    const int32_t merges = MergeCoplanarPolygons();
    history.EndStep();
    if (merges > 0)
        LogLine::Printf("%d polys merged", merges);
}
