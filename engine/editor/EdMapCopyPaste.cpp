// Copy, paste and duplicate: a clipboard map holds the selected polygons and
// the marked actors; pasting and duplicating give them fresh groups,
// brush-group indices and actors. Actors are cloned through the object
// serializer, so every reflected property travels with them.
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"
#include "script/module/ScriptModule.h"

namespace {

// A new instance read back from the object's serialized form; null (logged)
// when it cannot be read.
Core::Object* CloneMapObject(Core::Object* object)
{
    const String className = object->classDesc->className.ToString();
    MemoryStream stream;
    SerializeContext saveContext;
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), &saveContext);
    stream.SetContext(&saveContext);
    if (!object->classDesc->SaveObject(object, stream))
        LogLine::Printf("failed to save instance of %s", className.CStr());
    stream.SetContext(nullptr);
    stream.Rewind();
    // Script values read back through the hooks too, and are bound once the object is read.
    SerializeContext loadContext;
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), &loadContext);
    stream.SetContext(&loadContext);
    Core::Object* clone = nullptr;
    if (!ClassDesc::LoadObject(clone, stream, false) || !clone) {
        LogLine::Printf("failed to load instance of %s", className.CStr());
        clone = nullptr;
    } else {
        loadContext.loadFinished.Invoke(&loadContext);
    }
    stream.SetContext(nullptr);
    return clone;
}

Engine::Brush* AsBrush(Core::Object* object)
{
    return object && object->IsA(Engine::Brush::StaticClass()) ? static_cast<Engine::Brush*>(object) : nullptr;
}

}  // namespace

void EdMap::CopyTo(EdMap& target)
{
    RestorePreview();
    target.Clear();

    MemoryStream stream;
    mapPackage->Save(stream, false);
    stream.Rewind();
    target.mapPackage->Load(stream);
    target.changeLog.NoteMarksUnknown();

    target.ClearMaterials();
    for (int32_t i = 0; i < materials.Count(); ++i)
        target.materials.Append(materials[i].name, materials[i].material);

    // The mark travelled in each object's saved flags.
    Array<Core::Object*>& objects = target.mapPackage->children;
    int32_t kept = 0;
    for (int32_t i = 0; i < objects.count; ++i) {
        Core::Object* object = objects[i];
        if (object && (object->flags & Core::Object::kFlagMarked)) {
            objects[kept++] = object;
            continue;
        }
        if (!object)
            continue;
        object->outer = nullptr;
        object->SetPackage(nullptr);
        object->Release();
    }
    objects.Resize(kept);

    target.groups.Clear();
    for (const Ref<EdBrush>& group : groups) {
        Ref<EdBrush> copy(new EdBrush());
        copy->CopyHeader(*group);
        target.groups.Add(copy);
    }
    for (const EdPolyRef& ref : SelectedRefs()) {
        if (ref.group == 1 || ref.group == 2)
            continue;
        EdBrush& to = *target.groups[ref.group];
        const int32_t index = to.polys.Add(Poly(ref));
        if (index < 0)
            continue;
        EdPoly& copy = to.polys[index];
        copy.tag = 0;
        copy.auxIndex = -1;
        copy.lightmapIndex = -1;
        // The group's bounds become its copied polygons' bounds.
        to.InvalidateBounds();
        to.TouchPolys();
    }
    for (const Ref<EdBrush>& group : target.groups)
        group->UpdateBounds();
    target.changeLog.NoteUnknown();
}

void EdMap::Paste(EdMap& clipboard)
{
    RestorePreview();
    selection.Clear();
    UpdateSelectionBounds();
    mapPackage->ClearMarks();
    changeLog.NoteMarksCleared();
    NotifySelectionChanged();
    history.BeginStep(String("Paste"));

    Array<int32_t> materialMap;
    for (int32_t i = 0; i < clipboard.materials.Count(); ++i)
        materialMap.Add(FindOrAddMaterial(clipboard.materials[i].name));

    HashMap<int32_t, int32_t> brushGroupMap;
    int32_t nextBrushGroup = BrushGroupIndexCount();
    for (const Ref<EdBrush>& group : clipboard.groups)
        for (const EdPoly& poly : group->polys)
            if (poly.brushGroup >= 0 && !brushGroupMap.Contains(poly.brushGroup))
                brushGroupMap.FindOrAdd(poly.brushGroup).Value() = nextBrushGroup++;

    // Every clipboard group's new index is known before any polygon is pasted,
    // so a link to a group pasted later finds it (groups are appended in
    // clipboard order). Groups 1 and 2 are not pasted: links to them end.
    HashMap<int32_t, int32_t> groupMap;
    int32_t nextGroup = groups.count;
    for (int32_t d = 0; d < clipboard.groups.count; ++d)
        groupMap.FindOrAdd(d).Value() = d == 0 ? 0 : (d < 3 ? -1 : nextGroup++);

    EdPolySet pasted;
    for (int32_t d = 0; d < clipboard.groups.count; ++d) {
        const int32_t target = *groupMap.FindValue(d);
        if (target < 0)
            continue;
        const EdBrush& source = *clipboard.groups[d];
        if (d >= 3) {
            // The action holds the group itself, so a redo brings its header back too.
            Ref<EdBrush> group(new EdBrush());
            group->CopyHeader(source);
            history.AddAndApply(new AddGroupAction(group.Get()));
        }
        for (const EdPoly& poly : source.polys) {
            EdPoly copy = poly;
            if (copy.material >= 0 && copy.material < materialMap.count)
                copy.material = materialMap[copy.material];
            if (copy.brushGroup >= 0)
                copy.brushGroup = *brushGroupMap.FindValue(copy.brushGroup);
            if (copy.brushLinkGroup >= 0) {
                const int32_t* linked = groupMap.FindValue(copy.brushLinkGroup);
                copy.brushLinkGroup = linked ? *linked : -1;
            }
            copy.brushLinkPoly = -1;
            pasted.Add(EdPolyRef{target, groups[target]->polys.count});
            history.AddAndApply(new AddPolygonAction(target, copy));
        }
    }

    for (Core::Object* object : clipboard.mapPackage->children) {
        if (!object || !object->classDesc)
            continue;
        Core::Object* clone = CloneMapObject(object);
        if (!clone)
            continue;
        Ref<Core::Object> held(clone);
        clone->name = mapPackage->MakeUniqueName(clone->classDesc->className);
        clone->flags |= Core::Object::kFlagMarked;
        if (Engine::Brush* brush = AsBrush(clone)) {
            const int32_t* group = groupMap.FindValue(brush->mapBrush);
            if (group && *group >= 0) {
                brush->mapBrush = *group;
                groups[*group]->actor = clone;
            } else {
                LogLine::Printf("failed to remap to map brush!");
                brush->mapBrush = -1;
            }
        }
        history.AddAndApply(new AddActorAction(clone));
    }

    // Set before the step ends, so its clean-up renumbers it with the groups.
    selection = pasted;
    history.EndStep();
    UpdateSelectionBounds();
    NotifySelectionChanged();
}

void EdMap::Duplicate(bool polysOnly)
{
    RestorePreview();
    history.BeginStep(String(polysOnly ? "Duplicate polys" : "Duplicate"));

    // Old group index to the duplicate's, in the order the groups were met.
    HashMap<int32_t, int32_t> groupMap;
    if (!polysOnly) {
        // A marked brush counts as selected: its clone must not share its group.
        for (Core::Object* object : mapPackage->children) {
            const Engine::Brush* brush = AsBrush(object);
            if (brush && (object->flags & Core::Object::kFlagMarked) && brush->mapBrush >= 0 &&
                brush->mapBrush < groups.count && groups[brush->mapBrush]->actor.Get() == object &&
                groups[brush->mapBrush]->polys.count > 0)
                selection.Add(EdPolyRef{brush->mapBrush, 0});
        }
        // Whole brushes: the walk also visits the entries it adds.
        for (int32_t s = 0; s < selection.Count(); ++s) {
            const EdPolyRef ref = selection.KeyAt(s);
            if (!IsValidRef(ref) || !groups[ref.group]->actor || groupMap.Contains(ref.group))
                continue;
            groupMap.FindOrAdd(ref.group).Value() = -1;
            for (int32_t i = 0; i < groups[ref.group]->polys.count; ++i)
                selection.Add(EdPolyRef{ref.group, i});
        }
        // Recorded like every other change: a group that undo left behind
        // would stand where a group of an earlier step is removed and redone.
        for (auto& entry : groupMap) {
            Ref<EdBrush> group(new EdBrush());
            group->CopyHeader(*groups[entry.key]);
            history.AddAndApply(new AddGroupAction(group.Get()));
            entry.value = groups.count - 1;
        }
        if (!groupMap.IsEmpty())
            changeLog.NoteUnknown();
    }

    // New brush-group numbers continue from the count when the first is
    // needed; only the copies recorded here raise the count meanwhile.
    HashMap<int32_t, int32_t> brushGroupMap;
    int32_t nextBrushGroup = -1;
    EdPolySet copies;
    for (const EdPolyRef& ref : SelectedRefs()) {
        EdPoly copy = Poly(ref);
        if (copy.brushGroup >= 0) {
            auto found = brushGroupMap.Find(copy.brushGroup);
            if (!found) {
                if (nextBrushGroup < 0)
                    nextBrushGroup = BrushGroupIndexCount();
                found = brushGroupMap.FindOrAdd(copy.brushGroup);
                found.Value() = nextBrushGroup++;
            }
            copy.brushGroup = found.Value();
        }
        const int32_t* duplicated = groupMap.FindValue(ref.group);
        const int32_t target = duplicated ? *duplicated : ref.group;
        if (copy.brushLinkGroup >= 0)
            if (const int32_t* linked = groupMap.FindValue(copy.brushLinkGroup))
                copy.brushLinkGroup = *linked;
        copies.Add(EdPolyRef{target, groups[target]->polys.count});
        history.AddAndApply(new AddPolygonAction(target, copy));
    }

    if (!polysOnly) {
        Array<Core::Object*> before;
        for (Core::Object* object : mapPackage->children)
            before.Add(object);
        for (Core::Object* object : before) {
            if (!object || !object->classDesc)
                continue;
            Engine::Brush* brush = AsBrush(object);
            const int32_t* newGroup = brush ? groupMap.FindValue(brush->mapBrush) : nullptr;
            if (!(object->flags & Core::Object::kFlagMarked) && !newGroup)
                continue;
            Core::Object* clone = CloneMapObject(object);
            if (!clone)
                continue;
            Ref<Core::Object> held(clone);
            clone->name = mapPackage->MakeUniqueName(clone->classDesc->className);
            clone->flags |= Core::Object::kFlagMarked;
            object->flags &= ~Core::Object::kFlagMarked;
            if (newGroup) {
                static_cast<Engine::Brush*>(clone)->mapBrush = *newGroup;
                groups[*newGroup]->actor = clone;
            }
            history.AddAndApply(new AddActorAction(clone));
        }
        changeLog.NoteMarksUnknown();
    }

    // Set before the step ends, so its clean-up renumbers it with the groups.
    selection = copies;
    history.EndStep();
    UpdateSelectionBounds();
    if (!polysOnly)
        NotifySelectionChanged();
}
