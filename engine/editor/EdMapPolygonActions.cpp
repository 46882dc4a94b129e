// Undo actions that change polygons of one group.
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

// Every action reaches its polygons through these two, which mark the group's
// polygons changed (EdBrush::TouchPolys).
EdBrush& GroupOf(EdMap* map, int32_t group)
{
    // The index is used unchecked, so a group number must still name the same group whenever its
    // action is applied or reverted.
    EdBrush& brush = *map->groups[group];
    brush.TouchPolys();
    return brush;
}

EdPoly& PolyOf(EdMap* map, int32_t group, int32_t index)
{
    return GroupOf(map, group).polys[index];
}

// Moves the polygon at from to to by exchanging neighbours; the others keep their order.
void MovePolygon(Array<EdPoly>& polys, int32_t from, int32_t to)
{
    // At most one of the two loops runs. Moving 1 to 3 in A B C D gives A C B D, then A C D B.
    for (; from < to; ++from)
        polys[from].Swap(polys[from + 1]);
    for (; from > to; --from)
        polys[from].Swap(polys[from - 1]);
}

}  // namespace

AddPolygonAction::AddPolygonAction(int32_t group, const EdPoly& poly) : group_(group), poly_(poly) {}

void AddPolygonAction::Apply(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    // The count before the Add is the index the new polygon takes: with 5 polygons, 5 is noted and
    // polygons 0 to 4 stay unchanged for the log.
    map->changeLog.NotePolygons(group_, group.polys.count);
    // Saved before the box grows, because a widened box does not tell how large it was.
    savedBounds_ = group.bounds;
    group.polys.Add(poly_);
    group.bounds.AddBox(poly_.bounds);
}

// No index is stored: the added polygon must be the group's last one again, so whatever was
// applied after this action has to be reverted first.
void AddPolygonAction::Revert(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    // Unselected while the polygon still exists; after the removal this index would name nothing.
    map->UnselectPolygon(uint32_t(group_), uint32_t(group.polys.count - 1), false);
    map->changeLog.NotePolygons(group_, group.polys.count - 1);
    group.bounds = savedBounds_;
    group.polys.RemoveAt(group.polys.count - 1);
}

void FlipPolygonAction::Apply(EdMap* map)
{
    PolyOf(map, group_, index_).Flip();
    map->changeLog.NoteNothingRelevant();
}

ReplacePolygonAction::ReplacePolygonAction(int32_t group, int32_t index, const EdPoly& oldPoly, const EdPoly& newPoly)
    : group_(group), index_(index), old_(oldPoly), new_(newPoly)
{
    // Neither copy keeps its vertex selection, so applying or reverting cannot bring back an
    // outdated one.
    old_.DeselectVertices();
    new_.DeselectVertices();
}

void ReplacePolygonAction::Apply(EdMap* map)
{
    PolyOf(map, group_, index_).Assign(new_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void ReplacePolygonAction::Revert(EdMap* map)
{
    PolyOf(map, group_, index_).Assign(old_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void SetBrushGroupIndexAction::Apply(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    // Read at each Apply, so Revert returns the number the polygon held just before this run.
    oldValue_ = poly.brushGroup;
    poly.brushGroup = newValue_;
    map->changeLog.NotePolygons(group_, index_);
}

void SetBrushGroupIndexAction::Revert(EdMap* map)
{
    PolyOf(map, group_, index_).brushGroup = oldValue_;
    map->changeLog.NotePolygons(group_, index_);
}

void DeletePolygonAction::Apply(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    saved_.Assign(group.polys[index_]);
    saved_.DeselectVertices();
    // Walked to the end first, so the removal takes the last element and the survivors keep their
    // order.
    MovePolygon(group.polys, index_, group.polys.count - 1);
    group.polys.RemoveAt(group.polys.count - 1);
    group.InvalidateBounds();
    // Each later polygon has moved down one place, so the change starts at index_ and runs to the
    // end.
    map->changeLog.NotePolygons(group_, index_);
}

void DeletePolygonAction::Revert(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    // If the array cannot grow, the revert ends here, before a polygon has moved.
    if (!group.polys.Resize(group.polys.count + 1))
        return;
    // The new last element is walked back to index_, pushing the later polygons up again; only
    // then is it filled from the saved copy.
    MovePolygon(group.polys, group.polys.count - 1, index_);
    group.polys[index_].Assign(saved_);
    group.InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void DeletePolygonRangeAction::Apply(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    const int32_t available = group.polys.count - first_;
    // The range is cut at the group's end: first_ 6 and count_ 5 in a group of 8 delete 2
    // polygons.
    const int32_t n = count_ < available ? count_ : available;
    // Apply runs again on a redo, so the copies of the earlier run must go first.
    saved_.Clear();
    for (int32_t i = 0; i < n; ++i) {
        saved_.Add(group.polys[first_ + i]);
        saved_.Last().DeselectVertices();
    }
    // Ascending, so each survivor drops n places in order and the deleted ones gather at the tail.
    // With first_ 1 and n 2, A B C D E becomes A D E B C, and the resize cuts B and C.
    for (int32_t i = first_ + n; i < group.polys.count; ++i)
        group.polys[i - n].Swap(group.polys[i]);
    group.polys.Resize(group.polys.count - n);
    group.InvalidateBounds();
    map->changeLog.NotePolygons(group_, first_);
}

void DeletePolygonRangeAction::Revert(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    // The number really deleted, which may be less than count_.
    const int32_t n = saved_.count;
    const int32_t oldCount = group.polys.count;
    if (!group.polys.Resize(oldCount + n))
        return;
    // Descending, so that no survivor is moved twice: A D E with two new slots becomes A D _ _ E,
    // then A _ _ D E.
    for (int32_t i = oldCount - 1; i >= first_; --i)
        group.polys[i + n].Swap(group.polys[i]);
    for (int32_t i = 0; i < n; ++i)
        group.polys[first_ + i].Assign(saved_[i]);
    group.InvalidateBounds();
    map->changeLog.NotePolygons(group_, first_);
}

RemoveEmptyPolygonsAction::RemoveEmptyPolygonsAction(int32_t group, const Array<int32_t>& indices)
    : group_(group), indices_(indices)
{
}

void RemoveEmptyPolygonsAction::Apply(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    map->changeLog.NoteNothingRelevant();          // unless a polygon goes, below
    savedCount_ = group.polys.count;
    // Done before the compaction below, while the listed indices still fit the array.
    for (int32_t index : indices_)
        group.polys[index].DeselectVertices();
    // kept is the next slot to fill. Vertex counts of 4 0 3 0 5 become 4 3 5, in order. Emptiness
    // decides here, not indices_, so the list must name exactly the empty polygons for Revert to
    // rebuild the same layout.
    int32_t kept = 0;
    for (int32_t i = 0; i < group.polys.count; ++i) {
        if (group.polys[i].verts.count == 0) {
            if (i == kept)
                map->changeLog.NotePolygons(group_, i);   // the first one to go
            continue;
        }
        if (i != kept)
            group.polys[kept].Swap(group.polys[i]);
        ++kept;
    }
    group.polys.Resize(kept);
    group.InvalidateBounds();
}

void RemoveEmptyPolygonsAction::Revert(EdMap* map)
{
    EdBrush& group = GroupOf(map, group_);
    Array<EdPoly> rebuilt;
    if (!rebuilt.Resize(savedCount_))
        return;
    int32_t next = 0;                              // the next surviving polygon
    int32_t listed = 0;                            // the next listed index
    for (int32_t i = 0; i < savedCount_; ++i) {
        // One forward walk over the list, so indices_ must be ascending. With savedCount_ 5 and
        // indices 1 and 3, the survivors go to slots 0, 2 and 4.
        if (listed < indices_.count && indices_[listed] == i) {
            ++listed;
            continue;                              // stays a new empty polygon
        }
        if (next < group.polys.count)
            rebuilt[i].Swap(group.polys[next++]);
    }
    group.polys.Swap(rebuilt);
    group.InvalidateBounds();
    // The first listed index is the lowest, and the polygons before it never moved.
    map->changeLog.NotePolygons(group_, indices_.IsEmpty() ? 0 : indices_[0]);
}

void EdTextureFrame::RestoreTo(EdPoly& poly) const
{
    poly.texOrigin = origin;
    poly.texU = u;
    poly.texV = v;
}

void MirrorPolygonAction::Apply(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    // Revert puts this copy back instead of mirroring a second time, so no rounding is left
    // behind.
    saved_.Assign(poly);
    poly.Mirror(axis_, coordinate_, textureLock_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void MirrorPolygonAction::Revert(EdMap* map)
{
    PolyOf(map, group_, index_).Assign(saved_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void SwapPolygonAxesAction::Apply(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    saved_.Assign(poly);
    poly.SwapAxes(axisA_, axisB_, centre_, textureLock_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void SwapPolygonAxesAction::Revert(EdMap* map)
{
    PolyOf(map, group_, index_).Assign(saved_);
    GroupOf(map, group_).InvalidateBounds();
    map->changeLog.NotePolygons(group_, index_);
}

void SetPolygonMaterialAction::Apply(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    oldMaterial_ = poly.material;
    poly.material = newMaterial_;
    // The material has no part in vertices, bounds, links or brush groups, so the optimisation has
    // nothing to redo.
    map->changeLog.NoteNothingRelevant();
}

void SetPolygonMaterialAction::Revert(EdMap* map)
{
    PolyOf(map, group_, index_).material = oldMaterial_;
    map->changeLog.NoteNothingRelevant();
}

void PolygonTexOpAction::Apply(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    saved_ = EdTextureFrame::Of(poly);
    // Cleared because a redo would otherwise append a second set behind the first.
    savedUv_.Clear();
    for (const EdVertex& vertex : poly.verts)
        savedUv_.Add(vertex.uv);
    savedPatchUv_.Clear();
    for (const EdVertex& vertex : poly.patchVerts)
        savedPatchUv_.Add(vertex.uv);
    poly.ApplyTexOp(op_, a_, b_);
}

void PolygonTexOpAction::Revert(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    saved_.RestoreTo(poly);
    // Bounded by both counts, so a vertex without a saved coordinate keeps its present one.
    for (int32_t i = 0; i < poly.verts.count && i < savedUv_.count; ++i)
        poly.verts[i].uv = savedUv_[i];
    for (int32_t i = 0; i < poly.patchVerts.count && i < savedPatchUv_.count; ++i)
        poly.patchVerts[i].uv = savedPatchUv_[i];
}

void SetPolygonFlagsAction::Apply(EdMap* map)
{
    constexpr uint64_t kTessellationBits = PF_PATCH_TESS_MASK | PF_PATCH_NO_CURVE;
    EdPoly& poly = PolyOf(map, group_, index_);
    // Only bits under clearMask_ are saved, so setMask_ must stay within it for Revert to be
    // exact. Flags 1101, clear 0110 and set 0010 save 0100 and give 1011; Revert returns 1101.
    savedBits_ = poly.flags & clearMask_;
    const uint64_t changed = (poly.flags & ~clearMask_) | setMask_;
    if ((changed & kTessellationBits) != (savedBits_ & kTessellationBits)) {
        // Copied before the flags change, so the backup holds the old flags along with the old
        // points. A filled backup is also how Revert knows that this branch ran.
        backup_.Assign(poly);
        poly.flags = changed;
        poly.TessellatePatch();
        return;
    }
    poly.flags = changed;
}

void SetPolygonFlagsAction::Revert(EdMap* map)
{
    EdPoly& poly = PolyOf(map, group_, index_);
    poly.flags = (poly.flags & ~clearMask_) | savedBits_;
    // A re-tessellated patch comes back whole, its flags as they were.
    if (backup_.verts.count > 0)
        poly.Assign(backup_);
}
