// Interactive transforms of the editor map: a drag changes the map live from
// backups taken when it began, and becomes one undo step when it ends (or
// leaves no trace when it is dropped).
//
// The live writes go past the undo actions: each touches its group's
// polygon revision and tells the change log that only a whole-map pass
// knows what changed.
#include <algorithm>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Brush.h"

namespace {

bool IsVertexMode(int32_t mode)
{
    return mode == EdMapEditState::kModeEdges || mode == EdMapEditState::kModeVertices;
}

// Whether a translation moves vertex n: in vertex mode the selected ones, in
// edge mode both ends of every selected edge, otherwise all.
bool TranslationMovesVertex(const EdPoly& poly, int32_t n, int32_t mode)
{
    if (mode == EdMapEditState::kModeVertices)
        return poly.verts[n].IsSelected();
    if (mode == EdMapEditState::kModeEdges) {
        // An edge is marked on its first vertex, so a vertex also moves when the one before it is
        // marked. In a quad with only vertex 3 marked, vertices 3 and 0 move.
        const int32_t previous = n > 0 ? n - 1 : poly.verts.count - 1;
        return poly.verts[n].IsSelected() || poly.verts[previous].IsSelected();
    }
    return true;
}

// Within a group the higher index goes first, because a deletion shifts the polygons behind it. Of
// 2 and 5, removing 5 first leaves 2 where it was.
bool DeletionOrder(const EdPolyRef& a, const EdPolyRef& b)
{
    return a.group != b.group ? a.group < b.group : a.poly > b.poly;
}

}  // namespace

bool EdMap::BeginPreview()
{
    // A drag still open is put back first, so the backups hold the real state and not a
    // half-dragged one.
    RestorePreview();
    const bool polygonMode = !IsVertexMode(editState.mode);
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        // In edge and vertex mode a selected polygon without a marked vertex would not change
        // shape, so it gets no backup.
        if (!IsValidRef(ref) || !(polygonMode || Poly(ref).HasSelectedVertex()))
            continue;
        previewPolys.FindOrAdd(ref).Value().Assign(Poly(ref));
        if (!previewGroupBounds.Contains(ref.group))
            previewGroupBounds.FindOrAdd(ref.group).Value() = groups[ref.group]->bounds;
    }
    // Only actors have a place to back up.
    for (Core::Object* object : mapPackage->children) {
        if (!object || !(object->flags & Core::Object::kFlagMarked) || !object->IsA(Engine::Actor::StaticClass()))
            continue;
        const auto* actor = static_cast<const Engine::Actor*>(object);
        // The Ref keeps the actor alive for as long as the backup may have to write to it.
        previewActors.Add(PreviewActor{actor->origin, actor->angles, Ref<Core::Object>(object)});
    }
    return true;
}

void EdMap::MovePolygon(EdPoly& poly, const Geom::Vec3& delta) const
{
    const int32_t mode = editState.mode;
    // Saved before the vertices move, since ReaxisTexture needs the normal from before the refit.
    const Geom::Vec3 previousNormal = poly.plane.n;
    for (int32_t n = 0; n < poly.verts.count; ++n)
        if (TranslationMovesVertex(poly, n, mode))
            poly.verts[n].pos += delta;
    poly.UpdateBounds();
    // A patch's plane is its tessellation's, which UpdateBounds has just set.
    if (!poly.IsPatch())
        poly.FitPlane(PLANE_EPSILON);
    // The lock applies only when the whole polygon moves; shifting single vertices or edges
    // changes its shape, so the texture axes are checked against the new plane instead.
    if (!IsVertexMode(mode) && editState.Option(EdMapEditState::kTextureLock))
        poly.texOrigin += delta;
    else
        poly.ReaxisTexture(previousNormal);
}

// Moves the current state, not the backups, so delta is the movement since the previous call and
// successive calls add up.
void EdMap::TranslateSelection(const Geom::Vec3& delta)
{
    changeLog.NoteUnknown();
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(ref))
            continue;
        EdPoly& poly = Poly(ref);
        MovePolygon(poly, delta);
        EdBrush& group = *groups[ref.group];
        // The live group box only grows during the drag; CommitPreview computes it afresh from the
        // polygons.
        group.bounds.AddBox(poly.bounds);
        group.TouchPolys();
    }
    for (Core::Object* object : mapPackage->children) {
        if (!object || !(object->flags & Core::Object::kFlagMarked) || !object->IsA(Engine::Actor::StaticClass()))
            continue;
        auto* actor = static_cast<Engine::Actor*>(object);
        if (object->IsA(Engine::Brush::StaticClass())) {
            const int32_t brushGroup = static_cast<const Engine::Brush*>(object)->mapBrush;
            if (brushGroup >= 0 && brushGroup < groups.count)
                groups[brushGroup]->bounds.Translate(delta);
            actor->renderInfo.box.Translate(delta);
        }
        actor->origin += delta;
    }
    UpdateSelectionBounds();
}

// The selection box with the sides beyond the grab point moved by delta.
Geom::Box3 EdMap::ScaleTargetBox(const Geom::Vec3& delta, const Geom::Box3& reference, const Geom::Vec3& grab) const
{
    // Only an axis on which the grab point lies outside reference changes. With x from 0 to 10, a
    // grab at x = 12 and a delta of 3, the box becomes 0 to 13; a grab at x = 5 leaves x alone.
    Geom::Box3 target = selectionBounds;
    for (int32_t k = 0; k < 3; ++k) {
        if (grab[k] < reference.minv[k])
            target.minv[k] += delta[k];
        if (grab[k] > reference.maxv[k])
            target.maxv[k] += delta[k];
    }
    return target;
}

void EdMap::ScalePolygonInto(EdPoly& target, const EdPoly& source, const Geom::Vec3& delta,
                             const Geom::Box3& reference, const Geom::Vec3& grab) const
{
    const Geom::Box3 box = ScaleTargetBox(delta, reference, grab);
    // An empty target box leaves the polygon in the shape of the last call.
    if (box.IsEmpty())
        return;
    target.Assign(source);
    target.MapBox(reference, box, editState.Option(EdMapEditState::kTextureLock));
}

// Maps the backups from reference, the box they were taken in, onto the current selection box
// moved by delta. Delta is therefore the change since the last call: two calls of 3 stretch 0 to
// 10 into 0 to 16, yet each polygon is remapped from its backup, so rounding does not pile up.
void EdMap::ScaleSelection(const Geom::Vec3& delta, const Geom::Box3& reference, const Geom::Vec3& grab)
{
    changeLog.NoteUnknown();
    // The box is taken before any polygon moves: the selection bounds follow only at the end.
    const Geom::Box3 target = ScaleTargetBox(delta, reference, grab);
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        const EdPoly* backup = previewPolys.FindValue(ref);
        if (!backup || !IsValidRef(ref))
            continue;
        EdPoly& poly = Poly(ref);
        ScalePolygonInto(poly, *backup, delta, reference, grab);
        EdBrush& group = *groups[ref.group];
        group.bounds.AddBox(poly.bounds);
        group.TouchPolys();
    }
    // The same test as for the polygons, so actors stop along with them.
    if (!target.IsEmpty()) {
        for (const PreviewActor& backup : previewActors)
            static_cast<Engine::Actor*>(backup.actor.Get())->origin = BoxRemapPoint(backup.origin, reference, target);
    }
    UpdateSelectionBounds();
}

// Starts from the backups on each call, so rotation is the whole turn since the drag began, not
// the latest part of it. Actors are not turned here.
void EdMap::RotateSelection(const Geom::Vec3& pivot, const Geom::Mat3& rotation)
{
    changeLog.NoteUnknown();
    const bool vertexMode = IsVertexMode(editState.mode);
    const bool textureLock = editState.Option(EdMapEditState::kTextureLock);
    for (auto& backup : previewPolys) {
        if (!IsValidRef(backup.key))
            continue;
        EdPoly& poly = Poly(backup.key);
        poly.Assign(backup.value);
        for (EdVertex& v : poly.verts)
            if (!vertexMode || v.IsSelected())
                v.pos = (v.pos - pivot) * rotation + pivot;
        // Without the lock the vertices keep their texture coordinates.
        if (!textureLock)
            poly.flags &= ~PF_UV_MATRIX;
        poly.FitPlane(PLANE_EPSILON);
        poly.UpdateBounds();
        poly.ComputeTexCoords();
        groups[backup.key.group]->TouchPolys();
    }
    UpdateSelectionBounds();
}

void EdMap::CommitPreview(const String& stepName)
{
    history.BeginStep(stepName);
    Array<EdPolyRef> collapsed;
    for (auto& backup : previewPolys) {
        const EdPolyRef ref = backup.key;
        if (!IsValidRef(ref))
            continue;
        EdPoly& poly = Poly(ref);
        poly.WeldCloseVertices(VERTEX_EPSILON);
        if (poly.verts.IsEmpty()) {
            collapsed.Add(ref);
            UnselectPolygon(uint32_t(ref.group), uint32_t(ref.poly), true);
        }
        // Recorded without applying, as the live polygon already has its final shape; the backup
        // supplies the state for undo. Collapsed polygons are recorded too, so undoing the later
        // deletion and then this brings the original back.
        history.Add(new ReplacePolygonAction(ref.group, ref.poly, backup.value, poly));
    }
    for (const PreviewActor& backup : previewActors) {
        auto* actor = static_cast<Engine::Actor*>(backup.actor.Get());
        const Geom::Vec3 movedOrigin = actor->origin;
        const Geom::Vec3 movedAngles = actor->angles;
        // The action is given only the new transform, so the actor is returned to its old one
        // first and the action then makes the move.
        actor->origin = backup.origin;
        actor->angles = backup.angles;
        history.AddAndApply(new SetActorTransformAction(actor, movedOrigin, movedAngles));
    }
    // Deletions wait until every replacement is recorded, because they shift the indices that the
    // backups are keyed by.
    std::sort(collapsed.begin(), collapsed.end(), DeletionOrder);
    for (const EdPolyRef& ref : collapsed) {
        history.AddAndApply(new DeletePolygonAction(ref.group, ref.poly));
        SelectionDropPolygon(ref.group, ref.poly);
    }
    for (const auto& backup : previewGroupBounds)
        if (backup.key >= 0 && backup.key < groups.count)
            groups[backup.key]->ComputeBounds();
    history.EndStep();
    // With the backups gone the drag is over, and a later RestorePreview has nothing of it to put
    // back.
    previewPolys.Clear();
    previewGroupBounds.Clear();
    previewActors.Clear();
    UpdateSelectionBounds();
}
