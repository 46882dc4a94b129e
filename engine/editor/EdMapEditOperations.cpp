// The per-polygon edit operations of the editor map: each records one undo
// action per selected polygon in one named step and ends it, so the brush
// optimisation runs. A failed precondition opens no step.
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/resources/Material.h"
#include "geom/PointWelder.h"

namespace {

// Welds of the vertex operations: cell size and tolerance.
constexpr float kEditWeldCell = 1.0f;

}  // namespace

// The refs are copied out, so a caller can apply actions or add to the selection without walking
// the set it changes. Refs that no longer name a polygon are left out, so the result can be
// shorter than the selection, or even empty when the selection is not.
Array<EdPolyRef> EdMap::SelectedRefs() const
{
    Array<EdPolyRef> refs;
    for (const auto& entry : selection)
        if (IsValidRef(entry.key))
            refs.Add(entry.key);
    return refs;
}

bool EdMap::FlipNormals()
{
    if (selection.IsEmpty())
        return false;
    history.BeginStep(String("Flip normals"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new FlipPolygonAction(ref.group, ref.poly));
    history.EndStep();
    return true;
}

bool EdMap::FlipAxis(int32_t axis)
{
    if (selection.IsEmpty() || axis < 0 || axis > 2)
        return false;
    // One mirror plane for the whole selection, read before any polygon moves: bounds of 10 to 30
    // on the axis give 20. A centre taken per polygon would flip each in its own place and lose
    // their arrangement. The bounds must therefore be current on entry.
    const float centre = (selectionBounds.minv[axis] + selectionBounds.maxv[axis]) * 0.5f;
    const bool textureLock = editState.Option(EdMapEditState::kTextureLock);
    history.BeginStep(String("Flip axis"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new MirrorPolygonAction(ref.group, ref.poly, axis, centre, textureLock));
    history.EndStep();
    // The polygons have moved, and the next flip or swap takes its centre from these bounds.
    UpdateSelectionBounds();
    return true;
}

bool EdMap::SwapAxes(int32_t axisA, int32_t axisB)
{
    if (selection.IsEmpty() || axisA < 0 || axisA > 2 || axisB < 0 || axisB > 2)
        return false;
    // Fixed before the loop for the same reason as in FlipAxis: all polygons turn about one point.
    const Geom::Vec3 centre = selectionBounds.Center();
    const bool textureLock = editState.Option(EdMapEditState::kTextureLock);
    history.BeginStep(String("Swap axes"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new SwapPolygonAxesAction(ref.group, ref.poly, axisA, axisB, centre, textureLock));
    history.EndStep();
    UpdateSelectionBounds();
    return true;
}

void EdMap::ApplyMaterial(const String& name)
{
    // The name enters the table even when nothing is selected.
    const int32_t material = FindOrAddMaterial(name);
    if (selection.IsEmpty())
        return;
    history.BeginStep(String("Apply material"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new SetPolygonMaterialAction(ref.group, ref.poly, material));
    history.EndStep();
}

// Only the name is used; the polygons refer to a material by its index in the map's table.
void EdMap::ApplyMaterial(const Material& material)
{
    ApplyMaterial(material.name);
}

void EdMap::ApplyTexOp(TexOp op, float a, float b)
{
    if (selection.IsEmpty())
        return;
    history.BeginStep(String("Apply tex op"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new PolygonTexOpAction(ref.group, ref.poly, op, a, b));
    history.EndStep();
}

void EdMap::ApplyFlags(uint64_t setMask, uint64_t clearMask)
{
    if (selection.IsEmpty())
        return;
    history.BeginStep(String("Apply flags"));
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new SetPolygonFlagsAction(ref.group, ref.poly, setMask, clearMask));
    history.EndStep();
}

// A true result does not mean that a vertex was inserted: polygons whose edges do not take the
// point are passed over without an action.
bool EdMap::InsertVertex(const Geom::Vec3& point, int32_t axis)
{
    history.BeginStep(String("Insert vertex"));
    for (const EdPolyRef& ref : SelectedRefs()) {
        // InsertPointOnEdge changes the polygon in place, so the state that undo needs has to be
        // copied first.
        const EdPoly before = Poly(ref);
        if (Poly(ref).InsertPointOnEdge(point, axis, PLANE_EPSILON, VERTEX_EPSILON))
            history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, before, Poly(ref)));
    }
    history.EndStep();
    return true;
}

bool EdMap::SplitEdges()
{
    // Comes before the mode check, so the preview is restored even when the call is then refused.
    RestorePreview();
    const int32_t mode = editState.mode;
    if (mode != EdMapEditState::kModePolygons && mode != EdMapEditState::kModeEdges)
        return false;
    history.BeginStep(String("Split edges"));
    for (const EdPolyRef& ref : SelectedRefs()) {
        // Here the copy is edited and the map's polygon stays untouched, so Poly(ref) still
        // supplies the old state when the action is built.
        EdPoly split = Poly(ref);
        split.SplitSelectedEdges(mode == EdMapEditState::kModeEdges);
        history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, Poly(ref), split));
    }
    history.EndStep();
    return true;
}

bool EdMap::SplitPolys()
{
    RestorePreview();
    if (editState.mode != EdMapEditState::kModeVertices)
        return false;
    history.BeginStep(String("Split polys"));
    // The new parts join the selection only after the loop, so they are not split again.
    Array<EdPolyRef> parts;
    for (const EdPolyRef& ref : SelectedRefs()) {
        EdPoly kept = Poly(ref);
        EdPoly other;
        if (!kept.SplitAtSelectedVertices(other, PLANE_EPSILON))
            continue;
        history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, Poly(ref), kept));
        history.AddAndApply(new AddPolygonAction(ref.group, other));
        // The added part is the last polygon of its group only until the next one is added, so its
        // index is taken at once. Splitting polygon 4 of a group of 12 keeps one part at 4 and
        // puts the other at 12; refs still to be visited keep their indices.
        parts.Add(EdPolyRef{ref.group, groups[ref.group]->polys.count - 1});
    }
    for (const EdPolyRef& ref : parts)
        selection.Add(ref);
    history.EndStep();
    return true;
}

// Moves the selected vertices of all selected polygons to one point. With skipLast the last
// polygon in selection order has no say in where that point is, but its vertices still move there.
void EdMap::WeldVertices(bool skipLast)
{
    RestorePreview();
    if (editState.mode != EdMapEditState::kModeVertices)
        return;
    history.BeginStep(String("Weld vertices"));
    const Array<EdPolyRef> refs = SelectedRefs();
    // The target: the mean of the distinct positions of the selected vertices.
    Geom::PointWelder distinct(kEditWeldCell, VERTEX_EPSILON);
    Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
    int32_t counted = 0;
    // With skipLast and a single polygon this is 0, so nothing is counted and no vertex moves.
    const int32_t averaged = skipLast ? refs.count - 1 : refs.count;
    for (int32_t r = 0; r < averaged; ++r) {
        for (const EdVertex& v : Poly(refs[r]).verts) {
            if (!v.IsSelected())
                continue;
            Geom::Vec3 p = v.pos;
            // Corners shared by several polygons count once. Three vertices at x = 0 and one at x
            // = 8 give the target 4, where a plain mean would give 2.
            if (distinct.Weld(p)) {
                sum += p;
                ++counted;
            }
        }
    }
    if (counted > 0) {
        const Geom::Vec3 target = sum * (1.0f / float(counted));
        for (const EdPolyRef& ref : refs) {
            EdPoly moved = Poly(ref);
            for (EdVertex& v : moved.verts)
                if (v.IsSelected())
                    v.pos = target;
            // A new welder for each polygon, so that vertices are joined only within their own
            // polygon. Several selected vertices of one polygon now coincide and have to become
            // one.
            Geom::PointWelder welder(kEditWeldCell, VERTEX_EPSILON);
            EdPoly welded;
            // A result of 0 means nothing was joined, and the moved copy is used as it is.
            if (moved.WeldVertices(welder, welded) == 0)
                welded = moved;
            // Bounds and plane still describe the positions before the move.
            welded.UpdateBounds();
            welded.FitPlane(PLANE_EPSILON);
            // A polygon with no vertices left after welding is not written back; the map keeps it
            // as it was.
            if (!welded.verts.IsEmpty())
                history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, Poly(ref), welded));
        }
    }
    history.EndStep();
}

// Works as a toggle: brush groups 3, 3, 3 are dissolved to -1, while 3, 3, 5 or 3, -1 are put
// together under one new index.
void EdMap::GroupSelection()
{
    bool group = false;
    int32_t shared = -1;
    for (const EdPolyRef& ref : SelectedRefs()) {
        const int32_t value = Poly(ref).brushGroup;
        if (value < 0 || (shared >= 0 && value != shared))
            group = true;
        // Comparing with the previous polygon is enough, because group stays true once a
        // difference or an ungrouped polygon was met.
        shared = value;
    }
    // An empty selection has no common group either.
    if (shared < 0)
        group = true;
    history.BeginStep(String(group ? "Group selection" : "Ungroup selection"));
    // Read once, before the loop assigns it, so that every polygon gets the same index even if the
    // count grows with the first assignment.
    const int32_t value = group ? BrushGroupIndexCount() : -1;
    for (const EdPolyRef& ref : SelectedRefs())
        history.AddAndApply(new SetBrushGroupIndexAction(ref.group, ref.poly, value));
    history.EndStep();
}
