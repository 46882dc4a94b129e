// Console: the built-in commands. What they report goes through the log, so
// it reaches the console (and every other log callback) as any line does.
#include "app/render/CommandBufferBase.h"
#include "app/render/RenderResourceManager.h"
#include "core/memory/Heap.h"
#include "core/memory/TempStorage.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/text/NameTable.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/Console.h"

namespace {

// Null when no world is current. RunCommand tests the result before it runs a command that needs
// the map.
Core::Package* MapHeap()
{
    Engine::ActorWorld* world = Engine::ActorWorld::Current();
    return world ? world->GetLevelPackage() : nullptr;
}

void LogResources(const OverlayTargets& targets)
{
    // A missing command buffer, device or resource manager ends the chain quietly, and then
    // nothing is logged.
    RenderDevice* device = targets.commandBuffer ? targets.commandBuffer->GetDevice() : nullptr;
    if (RenderResourceManager* registry = device ? device->GetResourceManager() : nullptr)
        registry->Report(true);
}

void LogClasses()
{
    ClassRegistry* registry = ClassRegistry::Get();
    if (!registry)
        return;
    for (const ClassDesc* classDesc : registry->GetSortedClasses())
        LogLine::Printf("class %s is %d bytes", classDesc->className.ToString().CStr(), int(classDesc->size));
}

void LogNames()
{
    NameTable* table = NameTable::Global();
    if (!table)
        return;
    // Read once, so the loop has a fixed end even if names are added while it logs.
    const int32_t count = table->Count();
    for (int32_t i = 0; i < count; ++i)
        LogLine::Printf("#%d: %s", int(i), table->GetString(uint32_t(i)).CStr());
}

void LogMapObjects(const Core::Package& heap)
{
    // Empty slots are skipped but still counted, so the printed number is the index in children:
    // with only slots 0 and 2 filled, the log shows entity 0 and entity 2.
    for (int32_t i = 0; i < heap.children.count; ++i)
        if (const Core::Object* object = heap.children[i])
            LogLine::Printf("entity %d: %s", int(i), object->name.ToString().CStr());
}

// Returns the first child, in heap order, that passes IsA for the class registered as "Player".
// The result is null when the registry, the class or such an object is missing.
Core::Object* FindPlayer(const Core::Package& heap)
{
    ClassRegistry* registry = ClassRegistry::Get();
    const ClassDesc* playerClass = registry ? registry->FindClass(Name("Player")) : nullptr;
    if (!playerClass)
        return nullptr;
    for (Core::Object* object : heap.children)
        if (object && object->IsA(playerClass))
            return object;
    return nullptr;
}

// In front of the player by twice its collision height, level and facing
// its heading; the physics copies start there too, so nothing interpolates
// from the origin.
void PlaceBeforePlayer(Engine::PhysActor& actor, const Engine::Actor& player)
{
    const auto* physPlayer = player.IsA(Engine::PhysActor::StaticClass())
                                 ? static_cast<const Engine::PhysActor*>(&player) : nullptr;
    // A player that is no PhysActor has no collision height to read, so the distance becomes 0 and
    // the actor lands on the player's own origin. With a height of 50 it stands 100 units ahead.
    const float height = physPlayer ? physPlayer->collision.height : 0.0f;
    actor.origin = player.origin + player.GetForwardVector(false) * (2.0f * height);
    actor.angles = Geom::Vec3(player.angles.x, 0.0f, 0.0f);
    actor.movement.origin = actor.origin;
    actor.movement.prevOrigin = actor.origin;
    actor.movement.angles = actor.angles;
    actor.movement.prevAngles = actor.angles;
}

}  // namespace

// True means the line was used up, even if the command itself achieved nothing. False makes
// SubmitTokens try the first token as a console variable.
bool Console::RunCommand(const Array<String>& tokens)
{
    if (tokens.IsEmpty())
        return false;
    const String& command = tokens[0];
    if (command == "resources" || command == "resource") {
        LogResources(targets);
        return true;
    }
    if (command == "clear") {
        Clear();
        return true;
    }
    if (command == "memory" || command == "heap") {
        GlobalHeap().DumpToLog();
        TempStorage::DumpStats();
        return true;
    }
    if (command == "classes") {
        LogClasses();
        return true;
    }
    if (command == "names") {
        LogNames();
        return true;
    }
    // The commands above work without a map, those below need its heap. With no map, "actors" is
    // therefore refused here and goes on to the variable lookup.
    Core::Package* heap = MapHeap();
    if (!heap)
        return false;
    if (command == "actors" || command == "entities") {
        LogMapObjects(*heap);
        return true;
    }
    // A lone "spawn" has no class name to pass on and falls through to false; tokens after the
    // class name are ignored.
    if (command == "spawn" && tokens.count >= 2) {
        SpawnActor(tokens[1]);
        return true;
    }
    return false;
}

// Only actor classes: any other object left in the live map heap would be
// saved with the map and ticked by nothing.
void Console::SpawnActor(const String& className)
{
    // Dereferenced without a test, so the caller must know that a map heap exists, as RunCommand
    // does.
    Core::Package& heap = *MapHeap();
    // Looked up before anything is created, so that without a player to place it by no new object
    // is left in the heap.
    Core::Object* player = FindPlayer(heap);
    if (!player || !player->IsA(Engine::Actor::StaticClass()))
        return;
    ClassRegistry* registry = ClassRegistry::Get();
    const Name name = Name::FromString(className);
    const ClassDesc* classDesc = registry ? registry->FindClass(name) : nullptr;
    // An unknown class, a class that is not an actor and a failed creation all end as null and
    // share the message below.
    Core::Object* object = classDesc && classDesc->IsA(Engine::Actor::StaticClass()) ? heap.CreateObject(name, false)
                                                                                     : nullptr;
    if (!object) {
        LogLine::Printf("unable to spawn %s", className.CStr());
        return;
    }
    if (!object->IsA(Engine::PhysActor::StaticClass()))
        return;
    auto* actor = static_cast<Engine::PhysActor*>(object);
    PlaceBeforePlayer(*actor, *static_cast<Engine::Actor*>(player));
    // Runs after the placement, so whatever the call triggers already finds the final origin and
    // angles.
    actor->CallLoaded(false);
}
