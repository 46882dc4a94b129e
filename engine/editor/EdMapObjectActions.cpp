// Undo actions that change the group list, the "*map" package's objects and
// object properties.
#include <utility>

#include "core/object/Package.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Brush.h"
#include "script/module/ScriptModule.h"

namespace {

// Moves the entry at from to to; the entries between shift by one.
void MovePackageEntry(Array<Core::Object*>& list, int32_t from, int32_t to)
{
    for (; from < to; ++from)
        std::swap(list[from], list[from + 1]);
    for (; from > to; --from)
        std::swap(list[from], list[from - 1]);
}

// The package takes the object into its list at position, with a reference of its own.
// A marked object (or one with objects under it) ends what the map knows of marks.
void InsertIntoPackage(EdMap& map, Core::Package& package, Core::Object* object, int32_t position)
{
    if ((object->flags & Core::Object::kFlagMarked) || object->children.count > 0)
        map.changeLog.NoteMarksUnknown();
    object->AddRef();
    if (package.children.Add(object) < 0) {
        object->Release();
        return;
    }
    MovePackageEntry(package.children, package.children.count - 1, position);
    object->outer = &package;
    object->SetPackage(&package);
}

// The package lets go of the object at position; the caller still holds one.
void TakeFromPackage(Core::Package& package, int32_t position)
{
    Core::Object* object = package.children[position];
    package.children.RemoveAt(position);
    object->flags &= ~Core::Object::kFlagMarked;
    object->outer = nullptr;
    object->SetPackage(nullptr);
    object->Release();
}

// The group that a brush actor names gets the actor the step's end would
// give it, the last brush of the package naming it (none when no brush
// does), so that undoing or redoing a removal, which ends no step, leaves no
// group linked to an actor out of the package nor one without the actor put
// back.
void RelinkGroupNamedBy(EdMap& map, Core::Object* object)
{
    if (!object->IsA(Engine::Brush::StaticClass()))
        return;
    const int32_t group = static_cast<Engine::Brush*>(object)->mapBrush;
    if (group < 0 || group >= map.groups.count)
        return;
    Core::Object* actor = nullptr;
    for (Core::Object* other : map.mapPackage->children)
        if (other && other->IsA(Engine::Brush::StaticClass()) && static_cast<Engine::Brush*>(other)->mapBrush == group)
            actor = other;
    map.groups[group]->actor = actor;
}

}  // namespace

// A shorter group list is left to the optimisation's whole-map pass.
void AddEmptyGroupAction::Apply(EdMap* map)
{
    map->changeLog.NotePolygons(map->groups.Add(Ref<EdBrush>(new EdBrush())), 0);
}

void AddEmptyGroupAction::Revert(EdMap* map)
{
    map->groups.RemoveAt(map->groups.count - 1);
    map->changeLog.NoteUnknown();
}

void AddGroupAction::Apply(EdMap* map)
{
    map->changeLog.NotePolygons(map->groups.Add(group_), 0);
}

void AddGroupAction::Revert(EdMap* map)
{
    map->groups.RemoveAt(map->groups.count - 1);
    map->changeLog.NoteUnknown();
}

void AddActorAction::Apply(EdMap* map)
{
    Core::Package& package = *map->mapPackage;
    index_ = package.children.count;
    InsertIntoPackage(*map, package, object_.Get(), index_);
    if (index_ < package.children.count)
        map->changeLog.NoteActorAppended(object_.Get());
}

void AddActorAction::Revert(EdMap* map)
{
    TakeFromPackage(*map->mapPackage, index_);
}

void RemoveActorAction::Apply(EdMap* map)
{
    Core::Package& package = *map->mapPackage;
    index_ = package.children.IndexOf(object_.Get());
    CORE_ASSERT(index_ >= 0 && "an actor is removed only from the package that holds it");
    TakeFromPackage(package, index_);
    package.ReleaseName(object_->name);
    RelinkGroupNamedBy(*map, object_.Get());
}

void RemoveActorAction::Revert(EdMap* map)
{
    Core::Package& package = *map->mapPackage;
    InsertIntoPackage(*map, package, object_.Get(), index_);
    package.ReserveName(object_->name);
    RelinkGroupNamedBy(*map, object_.Get());
}

void SetPropertyAction::Apply(EdMap*)
{
    oldValue_.Clear();
    if (!(property_->flags & PropertyFlags::kNotSaved)) {
        SerializeContext context;
        ScriptModule::InstallSerializerHooks(ScriptModule::Get(), &context);
        oldValue_.SetContext(&context);
        property_->type->Write(property_->FieldOf(holder_), oldValue_, 0);
        oldValue_.SetContext(nullptr);
    }
    property_->SetFromText(holder_, text_.CStr());
}

void SetPropertyAction::Revert(EdMap*)
{
    oldValue_.Rewind();
    SerializeContext context;
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), &context);
    oldValue_.SetContext(&context);
    property_->type->Read(object_->classDesc, property_->FieldOf(holder_), oldValue_, nullptr);
    oldValue_.SetContext(nullptr);
}

void SetActorTransformAction::Apply(EdMap* map)
{
    auto* actor = static_cast<Engine::Actor*>(actor_.Get());
    map->changeLog.NoteNothingRelevant();
    savedOrigin_ = actor->origin;
    savedAngles_ = actor->angles;
    actor->origin = newOrigin_;
    actor->angles = newAngles_;
    map->UpdateSelectionBounds();
}

void SetActorTransformAction::Revert(EdMap* map)
{
    auto* actor = static_cast<Engine::Actor*>(actor_.Get());
    map->changeLog.NoteNothingRelevant();
    actor->origin = savedOrigin_;
    actor->angles = savedAngles_;
    map->UpdateSelectionBounds();
}

void ReorderActorAction::Apply(EdMap* map)
{
    MovePackageEntry(map->mapPackage->children, from_, to_);
}

void ReorderActorAction::Revert(EdMap* map)
{
    MovePackageEntry(map->mapPackage->children, to_, from_);
}
