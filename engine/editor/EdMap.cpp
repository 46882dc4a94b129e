/*
 * Sets up an editor map and keeps its basic contents: groups, the two packages, new actors and the
 * job flags. Polygons and actors are added through history as undo actions, whereas groups and the
 * Engine::MapInfo are added directly. The busy and cancel words are accessed atomically, since a
 * job on another thread may share them; onJobDone is bound to ClearBusy, so a finished job
 * releases the map.
 */
#include "engine/editor/EdMap.h"

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/threads/Atomic.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "script/module/ScriptModule.h"

EdMap::EdMap(MaterialCache* cache, ModelDefs* defs) : history(this), materialCache(cache), modelDefs(defs)
{
    groups.Add(Ref<EdBrush>(new EdBrush()));
    MakeFreshPackages();
    ResetCsgWorld();
    onJobDone.BindMethod(this, &EdMap::ClearBusy);
}

void EdMap::MakeFreshPackages()
{
    MakeEmptyPackages();
    metaPackage->CreateObject(Name("Engine::MapInfo"), false);
}

void EdMap::MakeEmptyPackages()
{
    mapPackage = NewPackage("*map");
    // Packages save and load script values through the script module's
    // hooks; without a module the hook stays empty and such values fail.
    if (ScriptModule::Get())
        mapPackage->hook.BindFunction(&ScriptModule::InstallCurrentSerializerHooks);
    // Shares the hook of "*map", so mapPackage has to be set up first; without a script module
    // both hooks stay empty.
    metaPackage = NewPackage("*meta");
    metaPackage->hook = mapPackage->hook;
}

EdMap::~EdMap() = default;

Ref<Core::Package> EdMap::NewPackage(const char* name)
{
    auto* package = static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass()));
    CORE_ASSERT(package && "Core must be started before an editor map is made");
    package->name = Name(name);
    return Ref<Core::Package>(package);
}

// The casts turn a negative index into a huge one, so -1 fails the same comparison as an index
// past the end. The group is tested first because the second test indexes groups with it.
bool EdMap::IsValidRef(uint32_t group, uint32_t poly) const
{
    return group < uint32_t(groups.count) && poly < uint32_t(groups[int32_t(group)]->polys.count);
}

bool EdMap::AddPoly(uint32_t group, const EdPoly& poly, bool ownStep)
{
    // Checked before BeginStep, so a refused call leaves no empty step behind. With ownStep false
    // the caller must have a step open.
    if (group >= uint32_t(groups.count))
        return false;
    if (ownStep)
        history.BeginStep(String("Add poly"));
    history.AddAndApply(new AddPolygonAction(int32_t(group), poly));
    if (ownStep)
        history.EndStep();
    return true;
}

int32_t EdMap::AddGroup()
{
    return groups.Add(Ref<EdBrush>(new EdBrush()));
}

Core::Object* EdMap::AddActor(Name className, const Geom::Vec3& position)
{
    ClassRegistry* registry = ClassRegistry::Get();
    Core::Object* object = registry ? registry->CreateObject(className) : nullptr;
    if (!object)
        return nullptr;
    Ref<Core::Object> held(object);                // the package takes its own reference when added
    object->name = mapPackage->MakeUniqueName(className);
    if (object->IsA(Engine::Actor::StaticClass()))
        static_cast<Engine::Actor*>(object)->origin = position;
    // The old marks go first and the new one is set after the step, which leaves this object as
    // the only marked one. That mark is written straight to the flags, not through an action, so
    // the change log is told separately.
    ClearActorMarks();
    history.BeginStep(String::FromFormat("Add %s", className.ToString().CStr()));
    history.AddAndApply(new AddActorAction(object));
    history.EndStep();
    object->flags |= Core::Object::kFlagMarked;
    changeLog.NoteMarksUnknown();
    return object;
}

Core::Object* EdMap::FindMetaObject() const
{
    for (Core::Object* object : metaPackage->children)
        if (object && object->IsA(Engine::MapInfo::StaticClass()))
            return object;
    return nullptr;
}

Core::Object* EdMap::FindOrCreateMetaObject()
{
    if (Core::Object* found = FindMetaObject())
        return found;
    return metaPackage->CreateObject(Name("Engine::MapInfo"), false);
}

void EdMap::SetBusy()
{
    // Cleared before busy is raised: in the other order, a cancel requested between the two writes
    // would be lost.
    AtomicExchange(&jobCancel, 0);
    AtomicExchange(&busy, 1);
}

void EdMap::ClearBusy()
{
    AtomicExchange(&busy, 0);
}

bool EdMap::IsBusy()
{
    // Adding 0 reads the word atomically and leaves its value as it was.
    return AtomicFetchAdd(&busy, 0) != 0;
}

void EdMap::RequestJobCancel()
{
    AtomicExchange(&jobCancel, 1);
}

bool EdMap::IsJobCancelRequested()
{
    return AtomicFetchAdd(&jobCancel, 0) != 0;
}
