// "Select all" of the editor map and the vertex selection it toggles.
#include "engine/editor/EdMap.h"
#include "engine/objects/Actor.h"

namespace {

// The world-box faces (group 1, polygons 0 to 5) are never selected.
int32_t FirstSelectablePolygon(int32_t group)
{
    return group == 1 ? kWorldBoxFaceCount : 0;
}

constexpr int32_t kReservedGroup = 2;

}  // namespace

void EdMap::SelectAll()
{
    const int32_t mode = editState.mode;
    if (mode == 0 || mode == EdMapEditState::kModePolygons) {
        UnselectAll();
        // A selection-changed handler that selected something has the last word.
        if (!selection.IsEmpty())
            return;
        changeLog.NoteMarksUnknown();
        for (Core::Object* object : mapPackage->children)
            if (object && object->IsA(Engine::Actor::StaticClass()))
                object->flags |= Core::Object::kFlagMarked;
        // Actors' origins stay out of the box: only polygons grow it here.
        for (int32_t g = 0; g < groups.count; ++g) {
            if (g == kReservedGroup)
                continue;
            const Array<EdPoly>& polys = groups[g]->polys;
            for (int32_t i = FirstSelectablePolygon(g); i < polys.count; ++i) {
                selection.Add(EdPolyRef{g, i});
                selectionBounds.AddBox(polys[i].bounds);
            }
        }
        return;
    }
    if (mode == EdMapEditState::kModeEdges || mode == EdMapEditState::kModeVertices) {
        const bool noneSelected = SelectionHasNoSelectedVertex();
        DeselectAllVertices();
        if (!noneSelected)
            return;
        for (const auto& entry : selection) {
            if (!IsValidRef(uint32_t(entry.key.group), uint32_t(entry.key.poly)))
                continue;
            for (EdVertex& vertex : Poly(entry.key).verts)
                vertex.flags = uint16_t(vertex.flags | EV_SELECTED);
        }
    }
}

void EdMap::DeselectAllVertices()
{
    for (const Ref<EdBrush>& group : groups)
        for (EdPoly& poly : group->polys)
            poly.DeselectVertices();
}

bool EdMap::SelectionHasNoSelectedVertex() const
{
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)))
            continue;
        if (groups[ref.group]->polys[ref.poly].HasSelectedVertex())
            return false;
    }
    return true;
}
