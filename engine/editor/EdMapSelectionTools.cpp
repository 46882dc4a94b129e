// The selection tools of the editor map: grow to touching polygons, select
// linked brush polygons, keep what lies inside the selection box, and the
// cancel key's table.
#include <cmath>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/objects/Brush.h"

namespace {

// "Inside the box" leaves out polygons that only graze the box's faces.
constexpr float kInsideBoxMargin = 0.1f;
// Neighbours within 22.5 degrees count as facing the same way; the test runs
// in double so that a neighbour right at the limit is judged the same on
// every build.
const double kTouchingSameFacingCosine = std::cos(0.39269909262657166);
constexpr int32_t kTouchingTreeBranching = 8;

bool BoxesOverlapInclusive(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

bool FacesSameWayForTouching(const EdPoly& a, const EdPoly& b)
{
    const double dot = double(a.plane.n.x) * double(b.plane.n.x) + double(a.plane.n.y) * double(b.plane.n.y) +
                       double(a.plane.n.z) * double(b.plane.n.z);
    return dot >= kTouchingSameFacingCosine;
}

}  // namespace

bool EdMap::SelectTouching(bool matchNormal, bool matchMaterial)
{
    if (selection.IsEmpty())
        return false;
    Geom::Box3 search = selectionBounds;
    search.Inflate(VERTEX_EPSILON);
    const EdPolyRef first = selection.begin()->key;
    const int32_t referenceMaterial = IsValidRef(first) ? Poly(first).material : -1;

    // The selected polygons by their bounds grown as Touches grows them: a
    // candidate meets only those its own bounds reach.
    EdPolyRefTree selectedTree;
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        Geom::Box3 box = Poly(entry.key).bounds;
        if (box.Inflate(VERTEX_EPSILON) && !box.IsEmpty())
            selectedTree.Add(box, entry.key);
    }
    selectedTree.Build(kTouchingTreeBranching);
    Array<EdPolyRef> near;

    Array<EdPolyRef> taken;
    for (int32_t g = 0; g < groups.count; ++g) {
        const Array<EdPoly>& polys = groups[g]->polys;
        for (int32_t i = 0; i < polys.count; ++i) {
            const EdPoly& candidate = polys[i];
            if (candidate.bounds.IsEmpty() || !BoxesOverlapInclusive(candidate.bounds, search))
                continue;
            if (selection.Contains(EdPolyRef{g, i}))
                continue;
            if (matchMaterial && candidate.material != referenceMaterial)
                continue;
            near.Clear();
            selectedTree.Query(candidate.bounds, near);
            if (!TouchesSelectedOfGroup(near, g, candidate, matchNormal))
                continue;
            taken.Add(EdPolyRef{g, i});
            search.AddBox(candidate.bounds);
        }
    }
    // The bounds once, after the last: selecting only adds to them.
    for (const EdPolyRef& ref : taken)
        SelectPolygonChain(uint32_t(ref.group), uint32_t(ref.poly), false, false);
    UpdateSelectionBounds();
    return true;
}

bool EdMap::TouchesSelectedOfGroup(const Array<EdPolyRef>& near, int32_t group, const EdPoly& candidate,
                                   bool matchNormal) const
{
    for (const EdPolyRef& ref : near) {
        if (ref.group != group)
            continue;
        const EdPoly& selected = groups[ref.group]->polys[ref.poly];
        if (matchNormal && !FacesSameWayForTouching(candidate, selected))
            continue;
        if (selected.Touches(candidate, VERTEX_EPSILON))
            return true;
    }
    return false;
}

bool EdMap::SelectLinked()
{
    if (selection.IsEmpty())
        return false;
    HashSet<int32_t> linked;
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(ref))
            continue;
        const Core::Object* actor = groups[ref.group]->actor.Get();
        if (actor && actor->IsA(Engine::Brush::StaticClass()) &&
            static_cast<const Engine::Brush*>(actor)->csgType == Engine::Brush::CSG_NONE)
            linked.Add(ref.group);
        const int32_t link = Poly(ref).brushLinkGroup;
        if (link >= 0)
            linked.Add(link);
    }
    for (int32_t g = 0; g < groups.count; ++g) {
        const Array<EdPoly>& polys = groups[g]->polys;
        const bool wholeGroup = linked.Contains(g);
        for (int32_t i = 0; i < polys.count; ++i)
            if (wholeGroup || linked.Contains(polys[i].brushLinkGroup))
                selection.Add(EdPolyRef{g, i});
    }
    UpdateSelectionBounds();
    return true;
}

bool EdMap::SelectInsideBox()
{
    if (selection.IsEmpty())
        return false;
    Geom::Box3 inside = selectionBounds;
    inside.Inflate(-kInsideBoxMargin);
    if (inside.IsEmpty())
        return false;
    selection.Clear();
    Geom::Box3 bounds;
    for (int32_t g = 0; g < groups.count; ++g) {
        const Array<EdPoly>& polys = groups[g]->polys;
        for (int32_t i = 0; i < polys.count; ++i) {
            if (!inside.ContainsBox(polys[i].bounds))
                continue;
            selection.Add(EdPolyRef{g, i});
            bounds.AddBox(polys[i].bounds);
        }
    }
    // Marked actors stay marked but their origins do not widen this box.
    selectionBounds = bounds;
    return true;
}

void EdMap::Cancel()
{
    if (IsPreviewActive()) {
        RestorePreview();
        return;
    }
    switch (editState.mode) {
    case EdMapEditState::kModeToolPoints:
        if (!toolList.IsEmpty())
            toolList.Clear();
        else
            UnselectAll();
        break;
    case EdMapEditState::kModePolygons:
        UnselectAll();
        break;
    case EdMapEditState::kModeEdges:
    case EdMapEditState::kModeVertices:
        if (SelectionHasNoSelectedVertex())
            editState.SetEditMode(EdMapEditState::kModePolygons);
        else
            DeselectAllVertices();
        break;
    case EdMapEditState::kModeToolItems:
        if (editState.toolItem >= 0) {
            editState.toolItem = -1;
            editState.toolStep = 0;
        } else {
            editState.SetEditMode(EdMapEditState::kModePolygons);
        }
        break;
    default:
        break;
    }
}
