// Small services over the polygon selection that editing operations share:
// the map's vertex count, renumbering the selection after polygons left a
// group, and the contact test against the selected polygons.
#include <cstdint>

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

// The leaving entries are met in the set's entry order and taken out in that
// order (each removal moves the set's last entry into the hole, which only
// reorders the entries that stay); the survivors come back in the same order,
// so a renumbered group keeps its order in the selection.
void EdMap::SelectionTakeOutGroupEntries(int32_t group, int32_t firstPoly, Array<EdPolyRef>& leaving)
{
    leaving.Clear();
    for (const auto& entry : selection)
        if (entry.key.group == group && entry.key.poly >= firstPoly)
            leaving.Add(entry.key);
    for (const EdPolyRef& ref : leaving)
        selection.Remove(ref);
}

void EdMap::SelectionDropPolygon(int32_t group, int32_t poly)
{
    Array<EdPolyRef> leaving;
    SelectionTakeOutGroupEntries(group, poly, leaving);
    for (const EdPolyRef& ref : leaving)
        if (ref.poly > poly)
            selection.Add(EdPolyRef{group, ref.poly - 1});
}

void EdMap::SelectionRemapGroup(int32_t group, const Array<int32_t>& newIndices)
{
    Array<EdPolyRef> leaving;
    SelectionTakeOutGroupEntries(group, INT32_MIN, leaving);
    for (const EdPolyRef& ref : leaving) {
        const bool inTable = ref.poly >= 0 && ref.poly < newIndices.count;
        const int32_t renumbered = inTable ? newIndices[ref.poly] : -1;
        if (renumbered >= 0)
            selection.Add(EdPolyRef{group, renumbered});
    }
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
