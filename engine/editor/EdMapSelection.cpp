// The polygon and actor selection of the editor map, its bounds and its
// notification, and the restore of an interactive transform's backups.
#include "core/containers/StackArray.h"
#include "engine/editor/EdMap.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Brush.h"

namespace {

// Link chains normally end at a brush group within two steps; a chain that
// comes back to a polygon it passed is a cycle and ends there.
constexpr int32_t kSelectionChainInline = 8;

bool IsMarked(const Core::Object* object)
{
    return (object->flags & Core::Object::kFlagMarked) != 0;
}

}  // namespace

// The handler gets the polygon the caller asked for, not the one visited here, so selecting one
// polygon with three mates reports the same polygon four times. With toggle, an already selected
// polygon is taken out instead, each by its own state, so a half selected set is inverted rather
// than cleared. Bounds are left to the caller.
void EdMap::VisitForSelection(int32_t group, int32_t poly, bool toggle, int32_t askedGroup, EdPoly* askedPoly)
{
    const EdPolyRef ref{group, poly};
    if (!selection.Contains(ref)) {
        selection.Add(ref);
        onPolygonSelected.Invoke(askedGroup, askedPoly);
    } else if (toggle) {
        UnselectPolygon(uint32_t(group), uint32_t(poly), true);
    }
}

// Steps 3 to 6 of a selection: the polygon, its brush-group mates and the
// other fragments of its brush polygon, then (unless the caller selects many
// and updates them once) the bounds.
void EdMap::SelectLinkedPolygons(int32_t group, int32_t poly, bool toggle, bool updateBounds)
{
    EdBrush& brush = *groups[group];
    EdPoly* asked = &brush.polys[poly];
    // Copied before the first visit, since that runs selection handlers; the loops below compare
    // with the values the polygon had on entry.
    const int32_t brushGroup = asked->brushGroup;
    const int32_t linkGroup = asked->brushLinkGroup;
    const int32_t linkPoly = asked->brushLinkPoly;

    VisitForSelection(group, poly, toggle, group, asked);
    if (brushGroup >= 0 && !editState.Option(EdMapEditState::kKeepBrushGroupsApart)) {
        for (int32_t i = 0; i < brush.polys.count; ++i)
            if (i != poly && brush.polys[i].brushGroup == brushGroup)
                VisitForSelection(group, i, toggle, group, asked);
    }
    // Fragments match only when both halves of the link agree; a negative polygon link means there
    // is nothing to match.
    if (linkPoly >= 0) {
        for (int32_t i = 0; i < brush.polys.count; ++i) {
            const EdPoly& other = brush.polys[i];
            if (i != poly && other.brushLinkGroup == linkGroup && other.brushLinkPoly == linkPoly)
                VisitForSelection(group, i, toggle, group, asked);
        }
    }
    if (updateBounds)
        UpdateSelectionBounds();
}

bool EdMap::SelectPolygon(uint32_t group, uint32_t poly, bool toggle)
{
    return SelectPolygonChain(group, poly, toggle, true);
}

// Walks from a polygon to the brush polygon it links to, selecting at each step. If polygon 2 of
// group 4 links to polygon 0 of group 3 and group 3 has kBrushCsgGroup, both are selected and the
// walk ends there with true. False means that the start or a link was not a valid polygon;
// whatever earlier steps selected stays selected.
bool EdMap::SelectPolygonChain(uint32_t group, uint32_t poly, bool toggle, bool updateBounds)
{
    StackArray<EdPolyRef, kSelectionChainInline> visited;
    while (IsValidRef(group, poly)) {
        const EdPolyRef ref{int32_t(group), int32_t(poly)};
        visited.Add(ref);
        const EdPoly& selected = Poly(ref);
        const int32_t linkGroup = selected.brushLinkGroup;
        const int32_t linkPoly = selected.brushLinkPoly;
        SelectLinkedPolygons(ref.group, ref.poly, toggle, updateBounds);
        // A fragment outside a brush group pulls in the brush polygon it came from.
        if ((groups[ref.group]->flags & kBrushCsgGroup) || linkGroup < 0 || linkPoly < 0)
            return true;
        // Going round again would never end, and with toggle each round would undo the one before.
        if (visited.IndexOf(EdPolyRef{linkGroup, linkPoly}) >= 0)
            return true;
        group = uint32_t(linkGroup);
        poly = uint32_t(linkPoly);
    }
    return false;
}

bool EdMap::GroupHasSelection(int32_t group) const
{
    for (const auto& entry : selection)
        if (entry.key.group == group)
            return true;
    return false;
}

// Returns false, changing nothing, for an invalid or unselected polygon. keepBounds skips only the
// final update: when the group's actor loses its mark, the notification recomputes the bounds
// anyway.
bool EdMap::UnselectPolygon(uint32_t group, uint32_t poly, bool keepBounds)
{
    if (!IsValidRef(group, poly) || !selection.Remove(EdPolyRef{int32_t(group), int32_t(poly)}))
        return false;
    Core::Object* actor = groups[int32_t(group)]->actor.Get();
    // The polygon has already left the selection here, so the scan finds only others; the actor
    // stays marked until the last one goes.
    if (actor && IsMarked(actor) && !GroupHasSelection(int32_t(group))) {
        actor->flags &= ~Core::Object::kFlagMarked;
        NotifySelectionChanged();
    }
    if (!keepBounds)
        UpdateSelectionBounds();
    return true;
}

// Actor marks stay and no handler is told, so the bounds may still hold the origins of marked
// actors.
void EdMap::ClearPolygonSelection()
{
    selection.Clear();
    UpdateSelectionBounds();
}

// Marks go before the notification, so handlers see nothing selected. A handler may select again,
// so callers cannot assume an empty selection on return.
void EdMap::UnselectAll()
{
    selection.Clear();
    UpdateSelectionBounds();
    ClearActorMarks();
    NotifySelectionChanged();
}

void EdMap::ClearActorMarks()
{
    // This shortcut relies on every setter of kFlagMarked calling NoteMarksUnknown; a mark set
    // without it could survive here and be missed by the notification and the bounds.
    if (changeLog.KnowsNothingMarked())
        return;
    mapPackage->ClearMarks();
    changeLog.NoteMarksCleared();
}

bool EdMap::SelectActor(Core::Object* object, bool force)
{
    if (force || !IsMarked(object)) {
        object->flags |= Core::Object::kFlagMarked;
        // Must precede the notification, which otherwise could skip collecting the marked objects.
        changeLog.NoteMarksUnknown();
        NotifySelectionChanged();
    }
    return true;
}

void EdMap::NotifySelectionChanged()
{
    Array<Core::Object*> marked;
    if (!changeLog.KnowsNothingMarked())
        mapPackage->CollectMarked(marked);
    onActorSelectionChanged.Invoke(marked);
    // Runs after the handlers so that the box includes whatever they changed; during the call they
    // still see the earlier bounds.
    UpdateSelectionBounds();
    Core::ReleaseObjectArray(marked.items, marked.count);
}

void EdMap::UpdateSelectionBounds()
{
    selectionBounds = Geom::Box3();
    for (const auto& entry : selection) {
        if (IsValidRef(entry.key))
            selectionBounds.AddBox(Poly(entry.key).bounds);
    }
    if (changeLog.KnowsNothingMarked())
        return;
    for (const Core::Object* object : mapPackage->children) {
        // A marked brush adds no origin; it widens the box only through its selected polygons.
        if (!object || !IsMarked(object) || object->IsA(Engine::Brush::StaticClass()) ||
            !object->IsA(Engine::Actor::StaticClass()))
            continue;
        selectionBounds.AddPoint(static_cast<const Engine::Actor*>(object)->origin);
    }
}

Geom::Vec3 EdMap::SelectionCenter() const
{
    const int32_t mode = editState.mode;
    if (mode != EdMapEditState::kModeEdges && mode != EdMapEditState::kModeVertices)
        return selectionBounds.Center();
    Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
    int32_t count = 0;
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        for (const EdVertex& vertex : groups[entry.key.group]->polys[entry.key.poly].verts) {
            if (!vertex.IsSelected())
                continue;
            sum += vertex.pos;
            ++count;
        }
    }
    // A corner counts once per polygon holding it: x = 0 selected in two polygons and x = 3 in one
    // give 3 / 3 = 1, not 1.5. With no selected vertex the result is the zero vector.
    return count > 0 ? sum / float(count) : sum;
}

void EdMap::RestorePreview()
{
    // Written past the undo actions: the next brush optimisation looks at the whole map.
    if (!previewPolys.IsEmpty() || !previewGroupBounds.IsEmpty())
        changeLog.NoteUnknown();
    // Within an undo step a polygon may be gone before the selection is renumbered.
    for (auto& backup : previewPolys) {
        if (!IsValidRef(backup.key))
            continue;
        Poly(backup.key).Assign(backup.value);
        groups[backup.key.group]->TouchPolys();
    }
    for (const auto& backup : previewGroupBounds) {
        // The unsigned comparison rejects negative indices along with those past the end.
        if (uint32_t(backup.key) < uint32_t(groups.count))
            groups[backup.key]->bounds = backup.value;
    }
    for (const PreviewActor& backup : previewActors) {
        auto* actor = static_cast<Engine::Actor*>(backup.actor.Get());
        actor->origin = backup.origin;
        actor->angles = backup.angles;
    }
    // Emptying the backups ends the preview; if they were kept, a later restore would write these
    // old states over newer edits.
    previewPolys.Clear();
    previewGroupBounds.Clear();
    previewActors.Clear();
    UpdateSelectionBounds();
}
