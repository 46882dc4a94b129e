#pragma once
// Test support: a script program compiled from source whose classes derive
// from Engine::Actor, Engine::ZoneInfo and Engine::Game, declared as the
// engine's native registration declares them and bound to the engine's own
// natives: every event a native virtual method whose body runs the C++
// operation (so a script class that does not override an event reaches the
// base), plus the natives Timer and GetSaveInfoText; the game's reactions
// are its own natives. The program
// starts with kScriptActorDeclarations; a test adds its own classes.
//
// Instances of script classes are made as the class binding makes them: the
// class's memory from the object heap, ScriptContext::ConstructObject (whose
// native part is a NotingActor, a ZoneInfo or a Game), then
// kFlagScriptClass. Their last Release tears them down through the script
// finaliser.
//
// What runs is noted, in order, on one list (any thread): the script's
// Note("...") as its text, "@" and the name of the context that ran it; a
// C++ operation of a NotingActor as "native " and its event with its
// arguments. On a job worker other than 0 the worker index follows ("#2").
#include <cstdint>
#include <string>
#include <vector>

#include "core/object/RefCounted.h"
#include "engine/objects/Actor.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

// The declarations every program starts with; withoutUse leaves the event
// Use out of the script class Engine::Actor.
std::string ScriptActorDeclarations(bool withoutUse = false);

// The native part of Engine::Actor's script classes: each operation noted,
// then the base behaviour.
class NotingActor : public Engine::Actor {
public:
    void Tick(float seconds) override;
    void TickAsync(float seconds) override;
    void PostTickAsync(float seconds) override;
    void Loaded() override;
    void MigrateFrom(Actor* previous) override;
    void Trigger(Actor* instigator) override;
    void Use(Actor* user) override;
    void RenderHUD(Core::Object* canvas) override;
    void TextMessage(Actor* sender, const String& text, float value) override;
    Geom::Vec3 GetEyePos() override;
};

class ScriptActorProgram {
public:
    // Compiles ScriptActorDeclarations(withoutUse) and classes, and builds.
    ScriptActorProgram(int32_t mode, const std::string& classes, bool withoutUse = false);
    ~ScriptActorProgram();
    ScriptActorProgram(const ScriptActorProgram&) = delete;
    ScriptActorProgram& operator=(const ScriptActorProgram&) = delete;

    // The module's engine is this program's, with the contexts "main" and
    // "worker1" .. "worker<contexts - 1>" as its thread contexts; the event
    // indices of both classes are resolved. ScriptModule::Destroy undoes it.
    void InstallInModule(int32_t contexts);

    // A new instance of the script class (strong count 0), or null.
    template <typename T = Engine::Actor>
    T* New(const char* className)
    {
        return static_cast<T*>(NewObject(className));
    }

    static std::vector<std::string> TakeNotes();     // the notes so far; the list starts empty again

    bool built = false;
    std::string messages;                            // compile errors and warnings, one a line
    std::string vmErrors;                            // VM errors of the main context
    Ref<ScriptEngine> engine;

private:
    Engine::Actor* NewObject(const char* className);
};
