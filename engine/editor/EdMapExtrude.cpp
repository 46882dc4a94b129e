// "Extrude" and "Revolve": new side polygons along the open edges of the
// selection (edges no other selected polygon shares), pushed along the
// dominant normal axis or swept around an axis, with end caps.
#include <cmath>
#include <span>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "geom/Mat3.h"
#include "geom/Quat.h"

namespace {

// Edges meet exactly, so the candidates' boxes only need rounding room.
constexpr float kOpenEdgeQueryMargin = 1.0f / 288.0f;
constexpr int32_t kOpenEdgeTreeBranching = 2;
// acos(0.99) is about 8 degrees: a swept side whose normal is within that of the axis, either way,
// counts as a tread.
constexpr float kRiserAxisCosine = 0.99f;

// Whether edge k of poly (at (g, i)) is met reversed by another candidate.
bool EdgeIsShared(const EdMap& map, int32_t g, int32_t i, const EdPoly& poly, int32_t k, const Array<EdPolyRef>& near)
{
    // The candidates come from the tree of selected polygons, so poly finds itself among them and
    // has to be skipped. An edge no other candidate shares is open.
    for (const EdPolyRef& ref : near) {
        if (ref.group == g && ref.poly == i)
            continue;
        if (map.IsValidRef(ref) && poly.SharesEdge(map.groups[ref.group]->polys[ref.poly], k))
            return true;
    }
    return false;
}

// Narrows the edge test to selected polygons whose boxes touch poly's. The box test only
// preselects; EdgeIsShared decides.
void QueryOpenEdgeCandidates(const EdPolyRefTree& tree, const EdPoly& poly, Array<EdPolyRef>& near)
{
    Geom::Box3 box = poly.bounds;
    box.Expand(kOpenEdgeQueryMargin);
    near.Clear();
    tree.Query(box, near);
}

}  // namespace

// The refs index the groups directly, so they must all be valid. They must also keep naming the
// same polygons while the tree is in use, which holds here because both operations only append
// polygons.
void EdMap::BuildSelectionTree(const Array<EdPolyRef>& refs, EdPolyRefTree& tree) const
{
    for (const EdPolyRef& ref : refs)
        tree.Add(groups[ref.group]->polys[ref.poly].bounds, ref);
    tree.Build(kOpenEdgeTreeBranching);
}

// poly is taken by value: the sides go into the polygon's own group while the loop still reads its
// vertices, and the cap is made by altering the copy.
void EdMap::ExtrudePolygon(const EdPolyRefTree& tree, int32_t g, int32_t i, EdPoly poly, bool addCap)
{
    // The dominant normal axis (ties to x, then y), signed along the normal.
    const Geom::Vec3& n = poly.plane.n;
    const float size[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    int32_t axis = 0;
    for (int32_t a = 1; a < 3; ++a)
        if (size[a] > size[axis])
            axis = a;
    const float component[3] = {n.x, n.y, n.z};
    // A normal of (0.6, 0, -0.8) with extrudeDepth 2 picks the z axis and gives an offset of (0,
    // 0, -8).
    const float distance = (component[axis] < 0.0f ? -4.0f : 4.0f) * extrudeDepth;
    const Geom::Vec3 offset(axis == 0 ? distance : 0.0f, axis == 1 ? distance : 0.0f, axis == 2 ? distance : 0.0f);

    Array<EdPolyRef> near;
    QueryOpenEdgeCandidates(tree, poly, near);
    const int32_t count = poly.verts.count;
    for (int32_t k = 0; k < count; ++k) {
        if (EdgeIsShared(*this, g, i, poly, k, near))
            continue;
        const Geom::Vec3& a = poly.verts[k].pos;
        const Geom::Vec3& b = poly.verts[(k + 1) % count].pos;
        // The quad runs the source edge from b back to a, so it meets the polygon with the edge
        // reversed, as neighbours with matching orientation do.
        const Geom::Vec3 corners[4] = {a + offset, b + offset, b, a};
        EdPoly side;
        // Corners that Build refuses cost only this one side; the remaining edges are still
        // handled.
        if (!side.Build(std::span<const Geom::Vec3>(corners, 4), PLANE_EPSILON))
            continue;
        side.material = FindOrAddMaterial(defaultMaterial);
        side.flags = poly.flags;
        history.AddAndApply(new AddPolygonAction(g, side));
    }
    if (!addCap)
        return;
    // The flipped cap faces back at the source polygon, so source, sides and cap enclose the space
    // between them.
    poly.Flip();
    poly.material = FindOrAddMaterial(defaultMaterial);
    for (EdVertex& v : poly.verts)
        v.pos += offset;
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    history.AddAndApply(new AddPolygonAction(g, poly));
}

void EdMap::CollectBoundaryEdges(const EdPolyRefTree& tree, int32_t g, int32_t i, const EdPoly& poly,
                                 Array<EdVertex>& vertices, Array<EdPolyRef>& refs) const
{
    Array<EdPolyRef> near;
    QueryOpenEdgeCandidates(tree, poly, near);
    const int32_t count = poly.verts.count;
    for (int32_t k = 0; k < count; ++k) {
        if (EdgeIsShared(*this, g, i, poly, k, near))
            continue;
        vertices.Add(poly.verts[k]);
        vertices.Add(poly.verts[(k + 1) % count]);
        // The ref is stored twice to keep both arrays parallel: for the edge starting at
        // vertices[e], refs[e] is its source polygon.
        refs.Add(EdPolyRef{g, i});
        refs.Add(EdPolyRef{g, i});
    }
}

void EdMap::Extrude(bool addCap)
{
    RestorePreview();
    history.BeginStep(String("Extrude"));
    // The list is kept apart because the selection is emptied here and refilled while the loop
    // runs.
    const Array<EdPolyRef> former = SelectedRefs();
    selection.Clear();
    EdPolyRefTree tree;
    // Built once, before any side exists, so open edges are judged among the former selection
    // alone and not against new sides.
    BuildSelectionTree(former, tree);
    for (const EdPolyRef& ref : former) {
        // New polygons land at the end of the group, so the indices from first up to the new count
        // are exactly those this call added.
        const int32_t first = groups[ref.group]->polys.count;
        ExtrudePolygon(tree, ref.group, ref.poly, Poly(ref), addCap);
        for (int32_t k = first; k < groups[ref.group]->polys.count; ++k)
            selection.Add(EdPolyRef{ref.group, k});
        selection.Add(ref);
    }
    history.EndStep();
    UpdateSelectionBounds();
}

void EdMap::Revolve(const Geom::Vec3& pivot, const Geom::Vec3& axis)
{
    const int32_t steps = editState.revolveSteps;
    const float angle = float(editState.revolveAngle);
    const float pitch = editState.revolvePitch;
    const bool stepped = editState.revolveStepped != 0 && pitch != 0.0f;
    // Leaves before the preview or the history is touched; ringRotation also divides by steps.
    if (steps < 1)
        return;
    RestorePreview();
    history.BeginStep(String("Revolve"));
    const Array<EdPolyRef> refs = SelectedRefs();
    EdPolyRefTree tree;
    BuildSelectionTree(refs, tree);
    Array<EdVertex> edgeVertices;
    Array<EdPolyRef> edgeRefs;
    // All open edges are gathered as vertex copies before the sweep starts adding polygons to the
    // same groups.
    for (const EdPolyRef& ref : refs)
        CollectBoundaryEdges(tree, ref.group, ref.poly, Poly(ref), edgeVertices, edgeRefs);

    // Unit length makes revolvePitch a distance in map units, whatever the length of the axis
    // passed in.
    const Geom::Vec3 along = axis.Normalized();
    // Ring i: rotated by -angle * i / steps about the axis through the pivot,
    // moved back by the given distance along it (row vectors).
    auto onRing = [&](const Geom::Vec3& p, const Geom::Mat3& rotation, float back) {
        return (p - pivot) * rotation + pivot - along * back;
    };
    auto ringRotation = [&](int32_t i) {
        // With 8 steps and 90 degrees, ring 2 is turned by -22.5 degrees and ring 8 by -90.
        return Geom::Quat::FromAxisAngle(-angle * float(i) / float(steps), axis).ToMat3();
    };
    const int32_t material = FindOrAddMaterial(defaultMaterial);
    auto addSwept = [&](const Geom::Vec3 (&corners)[4], const EdPolyRef& source) {
        EdPoly poly;
        if (!poly.Build(std::span<const Geom::Vec3>(corners, 4), PLANE_EPSILON))
            return false;
        poly.material = material;
        poly.flags = Poly(source).flags;
        // The ref is taken before the add, when the group's count is still the index the new
        // polygon will get. The source polygons stay selected beside it.
        selection.Add(EdPolyRef{source.group, groups[source.group]->polys.count});
        history.AddAndApply(new AddPolygonAction(source.group, poly));
        return true;
    };
    for (int32_t i = 0; i < steps; ++i) {
        const Geom::Mat3 here = ringRotation(i);
        const Geom::Mat3 next = ringRotation(i + 1);
        const float backHere = pitch * float(i);
        // With pitch 4, step 2 of a smooth sweep runs from 8 to 12. A stepped one stays at 8 and
        // step 3 starts at 12, which leaves a gap of one pitch for the riser.
        const float backNext = stepped ? backHere : pitch * float(i + 1);
        for (int32_t e = 0; e + 1 < edgeVertices.count; e += 2) {
            const Geom::Vec3 a0 = onRing(edgeVertices[e].pos, here, backHere);
            const Geom::Vec3 b0 = onRing(edgeVertices[e + 1].pos, here, backHere);
            const Geom::Vec3 a1 = onRing(edgeVertices[e].pos, next, backNext);
            const Geom::Vec3 b1 = onRing(edgeVertices[e + 1].pos, next, backNext);
            const Geom::Vec3 side[4] = {a1, b1, b0, a0};
            // Without a side there is nothing to hang a riser on, and the last step has no further
            // tread to reach.
            if (!addSwept(side, edgeRefs[e]) || !stepped || i == steps - 1)
                continue;
            // A side lying across the axis is a tread: the riser drops to the next one.
            Geom::Vec3 normal = Geom::Cross(b1 - a1, b0 - a1);
            if (normal.Normalize() == 0.0f || std::fabs(Geom::Dot(normal, along)) <= kRiserAxisCosine)
                continue;
            // The next step's near ring has the same rotation and lies one pitch further back, so
            // the riser's lower edge falls exactly on it.
            const Geom::Vec3 drop = along * pitch;
            const Geom::Vec3 riser[4] = {a1 - drop, b1 - drop, b1, a1};
            addSwept(riser, edgeRefs[e]);
        }
    }

    // End caps: the selected polygons carried to the last ring, flipped.
    const Geom::Mat3 last = ringRotation(steps);
    // In stepped mode the last tread does not advance: 8 steps of pitch 4 end at 28, not 32, and
    // the cap has to meet them there.
    const float backLast = pitch * float(stepped ? steps - 1 : steps);
    for (const EdPolyRef& ref : refs) {
        // A copy, so the cap keeps its source's material, while the swept sides take the default
        // one.
        EdPoly cap = Poly(ref);
        for (EdVertex& v : cap.verts)
            v.pos = onRing(v.pos, last, backLast);
        cap.UpdateBounds();
        cap.FitPlane(PLANE_EPSILON);
        cap.Flip();
        selection.Add(EdPolyRef{ref.group, groups[ref.group]->polys.count});
        history.AddAndApply(new AddPolygonAction(ref.group, cap));
    }
    history.EndStep();
    UpdateSelectionBounds();
}
