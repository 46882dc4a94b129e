// "Clip manifold": every selected brush keeps its part behind a plane and is
// closed again by cap faces in the plane. The caps come from the selection
// box's cross-section: the box cut by the plane is hulled, and the hull's
// faces in the plane, merged, are the template that each brush cuts to its
// own outline.
#include <cmath>
#include <span>
#include <utility>

#include "engine/compiler/BspTree.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/PlaneWelder.h"
#include "engine/editor/PolyFlags.h"
#include "geom/ConvexHull.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kClipWeldCell = 1.0f;
constexpr float kClipPlaneNormalCosine = 0.999999f;
constexpr float kClipPlaneDistanceScale = 32.0f;
constexpr int32_t kClipTreeBranching = 16;

float ClipSignedDistance(const Geom::Plane3& plane, const Geom::Vec3& p)
{
    return Geom::Dot(plane.n, p) + plane.d;
}

// Full passes until one merges nothing; a merged polygon is tried again
// against the polygon that took the merged one's index. With keepOrder the
// later polygons move down, else the last one takes the hole.
void MergeClipPolygons(Array<EdPoly>& polys, bool keepOrder)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (int32_t i = 0; i < polys.count; ++i) {
            for (int32_t j = i + 1; j < polys.count;) {
                EdPoly joined;
                if (!polys[i].TryMerge(joined, polys[j])) {
                    ++j;
                    continue;
                }
                polys[i] = std::move(joined);
                if (!keepOrder && j != polys.count - 1)
                    std::swap(polys[j], polys.Last());
                polys.RemoveAt(keepOrder ? j : polys.count - 1);
                merged = true;
            }
        }
    }
}

void RemoveBySwap(Array<EdPoly>& polys, int32_t index)
{
    if (index != polys.count - 1)
        std::swap(polys[index], polys.Last());
    polys.RemoveAt(polys.count - 1);
}

bool TouchesOrCrossesPlane(const EdPoly& poly, const Geom::Plane3& plane)
{
    bool front = false;
    bool back = false;
    for (const EdVertex& v : poly.verts) {
        const float distance = ClipSignedDistance(plane, v.pos);
        if (distance >= -PLANE_EPSILON && distance <= PLANE_EPSILON)
            return true;
        (distance > 0.0f ? front : back) = true;
    }
    return front && back;
}

void AddBspInput(const EdPoly& poly, int32_t index, bool flipped, Array<BspInputPoly>& input)
{
    BspInputPoly& in = input[input.Add(BspInputPoly())];
    if (flipped) {
        EdPoly turned = poly;
        turned.Flip();
        turned.GetBspInput(in);
    } else {
        poly.GetBspInput(in);
    }
    in.user0 = uint32_t(index);
    in.user1 = 0;
    in.user2 = 0;
}

void BuildClipTree(BspTree& tree, const Array<BspInputPoly>& input)
{
    tree.Build(std::span<const BspInputPoly>(input.items, size_t(input.count)), std::span<const Geom::Vec3>());
}

}  // namespace

bool EdMap::ClipManifold(const Geom::Plane3& plane)
{
    RestorePreview();
    if (selection.IsEmpty())
        return false;

    // The part of the selection box in front of the plane.
    Ref<EdBrush> scratch(new EdBrush());
    const Geom::Vec3 centre = (selectionBounds.minv + selectionBounds.maxv) * 0.5f;
    AddBoxFaces(*scratch, selectionBounds.maxv - centre, centre, defaultMaterial, 0);
    const Geom::Plane3 flipped{-plane.n, -plane.d};
    Geom::PointWelder pointWelder(kClipWeldCell, VERTEX_EPSILON);
    Array<Geom::Vec3> points;
    for (EdPoly& face : scratch->polys) {
        face.ClipByPlane(flipped, &pointWelder, PLANE_EPSILON);
        for (const EdVertex& v : face.verts)
            if (points.IndexOf(v.pos) < 0)
                points.Add(v.pos);
    }
    Geom::ConvexHull3 hull;
    if (!hull.Build(points))
        return false;
    hull.CompactPoints();

    // Its hull as polygons sharing exact planes, merged.
    Array<EdPoly>& caps = scratch->polys;
    caps.Clear();
    PlaneWelder planes(PLANE_EPSILON, kClipPlaneNormalCosine, kClipPlaneDistanceScale);
    const int32_t material = FindOrAddMaterial(defaultMaterial);
    for (const auto& entry : hull.faces) {
        const Geom::ConvexHull3::Face& face = *entry.key;
        EdPoly triangle;
        triangle.flags = PF_UV_MATRIX;
        triangle.material = material;
        for (int32_t corner : {face.corner0, face.corner1, face.corner2}) {
            EdVertex v;
            v.Clear();
            v.pos = hull.points[corner];
            triangle.verts.Add(v);
        }
        triangle.FitPlane(PLANE_EPSILON);
        Geom::Plane3 stored;
        if (planes.Find(triangle.plane, stored))
            triangle.plane = stored;
        else
            planes.Add(triangle.plane);
        triangle.ApplyTexOp(TexOp::ResetAxial, 0.0f, 0.0f);
        triangle.UpdateBounds();
        triangle.ComputeTexCoords();
        caps.Add(std::move(triangle));
    }
    MergeClipPolygons(caps, true);
    scratch->ComputeBounds();

    // The faces lying in the plane, turned to face along its normal.
    for (int32_t i = 0; i < caps.count;) {
        bool inPlane = true;
        for (const EdVertex& v : caps[i].verts)
            if (std::fabs(ClipSignedDistance(plane, v.pos)) > PLANE_EPSILON)
                inPlane = false;
        if (inPlane)
            ++i;
        else
            RemoveBySwap(caps, i);
    }
    if (caps.count == 0)
        return false;
    for (EdPoly& cap : caps)
        cap.Flip();

    // The selected polygons by group, groups in first-seen order; the CSG
    // world is never cut.
    HashMap<int32_t, Array<EdPolyRef>> byGroup;
    for (const EdPolyRef& ref : SelectedRefs())
        if (ref.group != 1)
            byGroup.FindOrAdd(ref.group).Value().Add(ref);

    history.BeginStep(String("Clip manifold"));
    for (const auto& entry : byGroup)
        ClipGroupByPlane(plane, entry.value, caps);
    MergeCoplanarPolygons();
    history.EndStep();
    UpdateSelectionBounds();
    return true;
}

bool EdMap::ClipGroupByPlane(const Geom::Plane3& plane, const Array<EdPolyRef>& refs, const Array<EdPoly>& capTemplate)
{
    if (refs.count == 0)
        return false;
    const int32_t g = refs[0].group;

    // A brush the plane leaves whole, or takes whole, keeps no cap: its
    // polygons are only recorded, without the trees the caps need.
    Array<EdPoly> clipped;
    bool anyClipped = false;
    bool allTaken = true;
    for (const EdPolyRef& ref : refs) {
        EdPoly& copy = clipped[clipped.Add(Poly(ref))];
        anyClipped |= copy.ClipByPlane(plane, nullptr, PLANE_EPSILON);
        allTaken = allTaken && copy.verts.count == 0;
        copy.UpdateBounds();
    }
    if (!anyClipped || allTaken) {
        for (int32_t k = 0; k < refs.count; ++k)
            history.AddAndApply(new ReplacePolygonAction(g, refs[k].poly, Poly(refs[k]), clipped[k]));
        return true;
    }

    Array<EdPoly> caps = capTemplate;
    Geom::PointWelder welder(kClipWeldCell, VERTEX_EPSILON);
    BspTree tree;

    // A brush whose faces point inward keeps the outside of its faces.
    EdPolyIndexTree boxes;
    for (const EdPolyRef& ref : refs) {
        const EdPoly& poly = Poly(ref);
        if (poly.verts.count == 0)
            continue;
        Geom::Box3 box = poly.bounds;
        box.Expand(PLANE_EPSILON);
        boxes.Add(box, ref.poly);
    }
    boxes.Build(kClipTreeBranching);
    const EdPoly& first = Poly(refs[0]);
    const bool insideOut =
        first.verts.count > 0 && CsgRaycastInside(g, true, first.Centroid(), first.plane.n, boxes, true, true, 0);
    if (insideOut)
        for (EdPoly& cap : caps)
            cap.Flip();

    // The caps cut along the brush's faces near the plane.
    Array<BspInputPoly> input;
    for (const EdPolyRef& ref : refs) {
        const EdPoly& poly = Poly(ref);
        if (poly.verts.count > 0 && TouchesOrCrossesPlane(poly, plane))
            AddBspInput(poly, ref.poly, insideOut, input);
    }
    BuildClipTree(tree, input);
    tree.ClipEdPolys(caps, &welder);
    input.Clear();
    for (const EdPolyRef& ref : refs)
        if (Poly(ref).verts.count > 0)
            AddBspInput(Poly(ref), ref.poly, insideOut, input);
    BuildClipTree(tree, input);

    // The same cuts again, their new vertices welded with the caps'.
    for (const EdPolyRef& ref : refs) {
        EdPoly copy = Poly(ref);
        copy.ClipByPlane(plane, &welder, PLANE_EPSILON);
        copy.UpdateBounds();
        history.AddAndApply(new ReplacePolygonAction(g, ref.poly, Poly(ref), copy));
    }

    // Only the caps inside the brush close it.
    for (int32_t i = 0; i < caps.count;) {
        int32_t zone = -1;
        if (tree.FindLeafAndZone(caps[i].Centroid(), zone) >= 0)
            RemoveBySwap(caps, i);
        else
            ++i;
    }
    MergeClipPolygons(caps, false);
    for (const EdPoly& cap : caps) {
        selection.Add(EdPolyRef{g, groups[g]->polys.count});
        history.AddAndApply(new AddPolygonAction(g, cap));
    }
    return true;
}
