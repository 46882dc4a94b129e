// CSG brush application: a brush's polygons copied into a target group as
// fragments (PF_CSG, brush link to the brush polygon, no brush group, no
// lightmap) and clipped there by the mode that follows from its csgType;
// the same path makes a new CSG brush from a polygon set. Movers come from
// AddBrushFromSelection: a group with an actor of any class, no CSG.
#include "core/reflect/ClassRegistry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"

namespace {

CsgClipMode CsgModeOf(int32_t csgType, bool subtractInNonSolid)
{
    switch (csgType) {
    case Engine::Brush::CSG_ADD_SEMISOLID:
    case Engine::Brush::CSG_ADD_NONSOLID: return CsgClipMode::PassableAdd;
    case Engine::Brush::CSG_SUBTRACT:
        return subtractInNonSolid ? CsgClipMode::SubtractInNonSolid : CsgClipMode::Subtract;
    default: return CsgClipMode::SolidAdd;
    }
}

}  // namespace

bool EdMap::ApplyBrushCsg(int32_t csgType, const EdPolySet& set, int32_t brush, int32_t target,
                          bool subtractInNonSolid, bool noClip, CsgGroupIndex* targetIndex)
{
    if (set.IsEmpty())
        return false;
    const bool newBrush = brush < 0;
    if (newBrush)
        history.BeginStep("CSG brush");
    const CsgClipMode mode = CsgModeOf(csgType, subtractInNonSolid);

    Ref<EdBrush> brushGroup;
    if (newBrush) {
        brushGroup = Ref<EdBrush>(new EdBrush(uint32_t(csgType) * 32u + kBrushCsgGroup));
        brush = groups.count;
        history.AddAndApply(new AddGroupAction(brushGroup.Get()));
    } else {
        brushGroup = groups[brush];
    }
    const Ref<EdBrush> targetGroup = groups[target];

    // The fragments: copies of the brush polygons that are not fragments themselves.
    EdPolySet fragments;
    for (const auto& entry : set) {
        const EdPoly& source = groups[entry.key.group]->polys[entry.key.poly];
        if (source.flags & PF_CSG)
            continue;
        EdPoly copy = source;
        copy.brushGroup = -1;
        copy.lightmapIndex = -1;
        copy.brushLinkGroup = -1;
        copy.brushLinkPoly = -1;
        copy.flags &= ~PF_CSG;
        int32_t linkPoly = entry.key.poly;
        if (newBrush)
            linkPoly = brushGroup->polys.Add(copy);
        copy.brushLinkGroup = brush;
        copy.brushLinkPoly = linkPoly;
        fragments.Add(EdPolyRef{target, targetGroup->polys.count});
        copy.flags |= PF_CSG;
        if (newBrush)
            history.AddAndApply(new AddPolygonAction(target, copy));
        else
            targetGroup->polys.Add(std::move(copy));
    }
    if (newBrush)
        brushGroup->TouchPolys();
    targetGroup->TouchPolys();

    Ref<Core::Object> actor;
    if (newBrush) {
        brushGroup->ComputeBounds();
        brushGroup->UpdateBounds();
        ClassRegistry* registry = ClassRegistry::Get();
        const Name className("Engine::Brush");
        actor = Ref<Core::Object>(registry ? registry->CreateObject(className) : nullptr);
        if (!actor) {
            // The group and its fragments stay, as one undoable step.
            history.EndStep();
            return false;
        }
        actor->name = mapPackage->MakeUniqueName(className);
        auto* brushActor = static_cast<Engine::Brush*>(actor.Get());
        brushActor->mapBrush = brush;
        brushActor->csgType = Engine::Brush::CsgType(csgType);
        brushGroup->actor = actor;
    }

    if (!noClip)
        CsgClipSelection(mode, fragments, target, targetIndex);
    // A subtraction inside the non-solid group leaves nothing of its own there.
    if (mode == CsgClipMode::SubtractInNonSolid)
        for (const auto& entry : fragments) {
            targetGroup->polys[entry.key.poly].Clear();
            targetGroup->TouchPolys();
        }

    if (actor) {
        history.AddAndApply(new AddActorAction(actor.Get()));
    }
    if (newBrush) {
        history.EndStep();
        UpdateSelectionBounds();
    }
    return true;
}

bool EdMap::AddCsgBrush(int32_t csgType, const EdPolySet& set)
{
    return ApplyBrushCsg(csgType, set, -1, 1, false, true);
}

bool EdMap::AddBrushFromSelection(Name className)
{
    // The class first, so that an unknown one changes nothing.
    ClassRegistry* registry = ClassRegistry::Get();
    const Ref<Core::Object> actor(registry ? registry->CreateObject(className) : nullptr);
    if (!actor)
        return false;
    history.BeginStep(String::FromFormat("Add %s", className.ToString().CStr()));
    // Recorded, so that undo takes the group away again: one left behind
    // would stand where an earlier step's group is removed and redone.
    const Ref<EdBrush> brushGroup(new EdBrush());
    history.AddAndApply(new AddGroupAction(brushGroup.Get()));
    const int32_t g = groups.count - 1;
    EdBrush& group = *brushGroup;
    const Geom::Vec3 centre((selectionBounds.minv.x + selectionBounds.maxv.x) * 0.5f,
                            (selectionBounds.minv.y + selectionBounds.maxv.y) * 0.5f,
                            (selectionBounds.minv.z + selectionBounds.maxv.z) * 0.5f);
    group.origin = centre;
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        EdPoly copy = Poly(entry.key);
        copy.brushLinkGroup = -1;
        copy.brushLinkPoly = -1;
        history.AddAndApply(new AddPolygonAction(g, copy));
    }
    group.actor = actor;
    actor->name = mapPackage->MakeUniqueName(className);
    if (actor->IsA(Engine::Actor::StaticClass()))
        static_cast<Engine::Actor*>(actor.Get())->origin = centre;
    if (actor->IsA(Engine::Brush::StaticClass()))
        static_cast<Engine::Brush*>(actor.Get())->mapBrush = g;
    mapPackage->ClearMarks();
    history.AddAndApply(new AddActorAction(actor.Get()));
    history.EndStep();
    return true;
}
