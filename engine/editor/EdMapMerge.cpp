// The coplanar merge of the editor map: neighbouring polygons of one group
// that EdPoly::TryMerge accepts become one, the first keeping its slot and
// vertex order, the other emptied (the step's end deletes it). Passes repeat
// until one merges nothing, since a grown polygon can reach new neighbours.
#include <utility>

#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

constexpr int32_t kMergeTreeBranching = 2;

bool MergeOrderLess(const EdPolyRef& a, const EdPolyRef& b)
{
    return a.group != b.group ? a.group < b.group : a.poly < b.poly;
}

}  // namespace

int32_t EdMap::MergeCoplanarPolygons(EdPolySet* set)
{
    EdPolySet& source = set ? *set : selection;
    Array<EdPolyRef> refs;
    refs.Reserve(source.Count());
    // A reference to no polygon takes no part and leaves the set.
    for (const auto& entry : source)
        if (IsValidRef(uint32_t(entry.key.group), uint32_t(entry.key.poly)))
            refs.Add(entry.key);

    // The tree keeps the bounds the polygons had at the start for the whole call.
    BoxTree<EdPolyRef> tree;
    for (const EdPolyRef& ref : refs)
        tree.Add(Poly(ref).bounds, ref);
    tree.Build(kMergeTreeBranching);
    if (refs.count > 1)
        QuickSort(refs.items, 0, refs.count - 1, MergeOrderLess);

    int32_t merges = 0;
    Array<EdPolyRef> candidates;
    EdPoly merged;
    const EdPoly emptied;
    for (int32_t passMerges = -1; passMerges != 0;) {
        passMerges = 0;
        for (const EdPolyRef& ref : refs) {
            const EdPoly& poly = Poly(ref);
            if (poly.verts.count == 0)
                continue;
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
    for (const EdPolyRef& ref : refs)
        if (Poly(ref).verts.count > 0)
            survivors.Add(ref);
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
