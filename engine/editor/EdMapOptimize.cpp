// The brush optimisation that ends every undo step of the editor map, in
// this order: per group, its actor link dropped, its empty polygons deleted
// and the selection renumbered (from EndStep only), its bounds refreshed and
// its broken brush links cleared; then the brush group indices packed and the
// brush actors linked to their groups again.
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/EdSelectionGroupSlots.h"
#include "engine/objects/Brush.h"

bool EdMapUndoHistory::EndStep()
{
    map_->OptimizeBrushes(true);
    return UndoHistory::EndStep();
}

int32_t EdMap::BrushGroupIndexCount() const
{
    int32_t largest = -1;
    for (const Ref<EdBrush>& group : groups)
        for (const EdPoly& poly : group->polys)
            if (poly.brushGroup > largest)
                largest = poly.brushGroup;
    return largest + 1;
}

// A link to a group or polygon that does not exist is cleared in place.
int32_t EdMap::FixBrushLinks(EdBrush& group, int32_t firstPoly)
{
    int32_t fixed = 0;
    for (int32_t i = firstPoly; i < group.polys.count; ++i) {
        EdPoly& poly = group.polys[i];
        if (poly.brushLinkGroup < 0)
            continue;
        if (poly.brushLinkGroup < groups.count && poly.brushLinkPoly < groups[poly.brushLinkGroup]->polys.count)
            continue;
        poly.brushLinkGroup = -1;
        poly.brushLinkPoly = -1;
        ++fixed;
    }
    return fixed;
}

// New brush group numbers in order of first appearance; recorded only when
// their count differs from the present index count.
void EdMap::PackBrushGroupIndices(bool fromEndStep)
{
    // One pass over the whole map (it runs at every undo step): a flat table
    // indexed by the old number (-1: not seen yet), grown to the largest
    // number seen, so its final length is the present index count.
    Array<int32_t> renumbering;
    int32_t newCount = 0;
    for (const Ref<EdBrush>& group : groups)
        for (const EdPoly& poly : group->polys) {
            const int32_t old = poly.brushGroup;
            if (old < 0)
                continue;
            if (old >= renumbering.count)
                renumbering.Resize(old + 1, -1);
            if (renumbering[old] < 0)
                renumbering[old] = newCount++;
        }
    const int32_t oldCount = renumbering.count;
    if (newCount == oldCount)
        return;
    if (!fromEndStep)
        history.BeginStep(String("Optimize brushes"));
    for (int32_t g = 0; g < groups.count; ++g) {
        const Array<EdPoly>& polys = groups[g]->polys;
        for (int32_t i = 0; i < polys.count; ++i)
            if (polys[i].brushGroup >= 0)
                history.AddAndApply(new SetBrushGroupIndexAction(g, i, renumbering[polys[i].brushGroup]));
    }
    LogLine::Printf("brush group indices optimized from %d => %d", oldCount, newCount);
    if (!fromEndStep)
        history.UndoHistory::EndStep();
}

void EdMap::LinkBrushActors()
{
    for (Core::Object* object : mapPackage->children) {
        if (!object || !object->IsA(Engine::Brush::StaticClass()))
            continue;
        const int32_t target = static_cast<Engine::Brush*>(object)->mapBrush;
        if (target >= 0 && target < groups.count)
            groups[target]->actor = object;
    }
}

namespace {

bool GroupHasEmptyPolygon(const EdBrush& group)
{
    for (const EdPoly& poly : group.polys)
        if (poly.verts.count == 0)
            return true;
    return false;
}

}  // namespace

// Inside the change log's tracking span the changed groups are enough (see
// EdMapChangeLog.h); the whole-map pass then brings the log up to date.
void EdMap::OptimizeBrushes(bool fromEndStep)
{
    if (fromEndStep && changeLog.CanSkipUnchanged() && OptimizeChangedBrushes())
        return;
    OptimizeAllBrushes(fromEndStep);
    SyncChangeLog();
}

void EdMap::OptimizeAllBrushes(bool fromEndStep)
{
    int32_t fixedLinks = 0;
    Array<int32_t> newIndices;
    Array<int32_t> emptied;
    // Renumbering a group without selected polygons changes nothing; whether
    // a group has any does not change while other groups are renumbered.
    Array<uint8_t> groupSelected;
    groupSelected.Resize(groups.count);
    for (const auto& entry : selection)
        if (entry.key.group >= 0 && entry.key.group < groups.count)
            groupSelected[entry.key.group] = 1;
    // Every selected group is renumbered below; the slots find each one's
    // entries without a walk over the whole selection.
    EdSelectionGroupSlots slots;
    const bool slotsReady = fromEndStep && !selection.IsEmpty() && slots.Build(selection, groups.count);
    for (int32_t g = 0; g < groups.count; ++g) {
        EdBrush& group = *groups[g];
        group.actor.Reset();
        // The renumbering is the identity unless a polygon is empty; it is
        // built only where it is applied (this runs over the whole map at
        // every undo step).
        if (fromEndStep && (groupSelected[g] || GroupHasEmptyPolygon(group))) {
            newIndices.Clear();
            emptied.Clear();
            for (int32_t i = 0; i < group.polys.count; ++i) {
                const bool kept = group.polys[i].verts.count > 0;
                newIndices.Add(kept ? newIndices.count - emptied.count : -1);
                if (!kept)
                    emptied.Add(i);
            }
            if (!emptied.IsEmpty())
                history.AddAndApply(new RemoveEmptyPolygonsAction(g, emptied));
            if (groupSelected[g] && slotsReady)
                slots.RemapGroup(selection, g, newIndices);
            else if (groupSelected[g])
                SelectionRemapGroup(g, newIndices);
        }
        group.UpdateBounds();
        fixedLinks += FixBrushLinks(group);
    }
    if (fixedLinks > 0)
        LogLine::Printf("fixed %d invalid brushlinks", fixedLinks);
    PackBrushGroupIndices(fromEndStep);
    LinkBrushActors();
}
