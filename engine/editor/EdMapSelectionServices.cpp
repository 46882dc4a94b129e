// Small services over the polygon selection that editing operations share:
// the map's vertex count, renumbering the selection after polygons left a
// group, and the contact test against the selected polygons.
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"

namespace {

// cos 22.5°: a selected polygon turned further from the tested one does not
// count as facing the same way.
constexpr float kSameFacingCosine = 0.92387953f;

}  // namespace

int32_t EdMap::CountVertices() const
{
    int32_t total = 0;
    for (const Ref<EdBrush>& group : groups)
        for (const EdPoly& poly : group->polys)
            total += poly.verts.count;
    return total;
}

// Walks the set by position: a removal moves the last entry into the hole,
// which is then looked at next.
void EdMap::SelectionDropPolygon(int32_t group, int32_t poly)
{
    Array<EdPolyRef> lowered;
    for (int32_t i = 0; i < selection.Count();) {
        const EdPolyRef ref = selection.KeyAt(i);
        if (ref.group != group || ref.poly < poly) {
            ++i;
            continue;
        }
        selection.Remove(ref);
        if (ref.poly > poly)
            lowered.Add(EdPolyRef{group, ref.poly - 1});
    }
    for (const EdPolyRef& ref : lowered)
        selection.Add(ref);
}

void EdMap::SelectionRemapGroup(int32_t group, const Array<int32_t>& newIndices)
{
    Array<EdPolyRef> survivors;
    for (int32_t i = 0; i < selection.Count();) {
        const EdPolyRef ref = selection.KeyAt(i);
        if (ref.group != group) {
            ++i;
            continue;
        }
        selection.Remove(ref);
        const bool inTable = ref.poly >= 0 && ref.poly < newIndices.count;
        const int32_t renumbered = inTable ? newIndices[ref.poly] : -1;
        if (renumbered >= 0)
            survivors.Add(EdPolyRef{group, renumbered});
    }
    for (const EdPolyRef& ref : survivors)
        selection.Add(ref);
}

bool EdMap::SelectionTouches(int32_t group, const EdPoly& poly, bool sameFacing) const
{
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        if (ref.group != group || !IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)))
            continue;
        const EdPoly& selected = groups[ref.group]->polys[ref.poly];
        if (sameFacing && Geom::Dot(selected.plane.n, poly.plane.n) < kSameFacingCosine)
            continue;
        if (selected.Touches(poly, VERTEX_EPSILON))
            return true;
    }
    return false;
}
