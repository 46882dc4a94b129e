// "Delete" of the editor map: the selected polygons, whole brushes reached
// through a selected CSG fragment or a marked brush actor, and the marked
// actors.
#include "core/containers/Sort.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"

namespace {

// Group ascending, polygon index descending: deleting one polygon never
// shifts a polygon still to be deleted.
bool DeleteOrderLess(const EdPolyRef& a, const EdPolyRef& b)
{
    return a.group != b.group ? a.group < b.group : a.poly > b.poly;
}

bool IsMarkedObject(const Core::Object* object)
{
    return object && (object->flags & Core::Object::kFlagMarked) != 0;
}

}  // namespace

void EdMap::DeleteSelection(bool noStep)
{
    if (!noStep) {
        RestorePreview();
        history.BeginStep(String("Delete"));
    }
    // A selected CSG fragment stands for the brush it was cut from.
    for (const auto& entry : selection) {
        if (!IsValidRef(uint32_t(entry.key.group), uint32_t(entry.key.poly)))
            continue;
        const int32_t linked = Poly(entry.key).brushLinkGroup;
        if (linked >= 0 && linked < groups.count && groups[linked]->actor) {
            groups[linked]->actor->flags |= Core::Object::kFlagMarked;
            changeLog.NoteMarksUnknown();
        }
    }
    // Without a marked actor no brush or actor goes with the polygons.
    const bool actorsMarked = !changeLog.KnowsNothingMarked();
    if (actorsMarked) {
        for (Core::Object* object : mapPackage->children) {
            if (!IsMarkedObject(object) || !object->IsA(Engine::Brush::StaticClass()))
                continue;
            const int32_t group = static_cast<Engine::Brush*>(object)->mapBrush;
            if (group < 0 || group >= groups.count)
                continue;
            for (int32_t i = 0; i < groups[group]->polys.count; ++i)
                selection.Add(EdPolyRef{group, i});
        }
    }

    Array<EdPolyRef> doomed;
    doomed.Reserve(selection.Count());
    for (const auto& entry : selection)
        if (IsValidRef(uint32_t(entry.key.group), uint32_t(entry.key.poly)))
            doomed.Add(entry.key);
    if (doomed.count > 1)
        QuickSort(doomed.items, 0, doomed.count - 1, DeleteOrderLess);
    for (const EdPolyRef& ref : doomed)
        history.AddAndApply(new DeletePolygonAction(ref.group, ref.poly));
    // The emptied brush groups stay: group indices are what actors refer to.
    for (int32_t i = mapPackage->children.count - 1; actorsMarked && i >= 0; --i) {
        Core::Object* object = mapPackage->children[i];
        if (IsMarkedObject(object))
            history.AddAndApply(new RemoveActorAction(object));
    }

    selection.Clear();
    UpdateSelectionBounds();
    ClearActorMarks();
    NotifySelectionChanged();
    if (!noStep)
        history.EndStep();
}
