/*
 * Compiles a test's script classes on top of a fixed set of engine declarations, installs the
 * result in the script module and records what runs. The constructor registers natives and native
 * classes before it compiles, because the source refers to them. InstallInModule then hands the
 * engine and its contexts to the module and resolves the event indices, after which instances made
 * by NewObject can be called through the dispatchers. Script code reports through NoteNative and
 * C++ operations through NotingActor; both end in AddNote, which fills one process-wide list under
 * a lock until TakeNotes empties it.
 */
#include "engine/objects/tests/ScriptActorProgram.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "core/io/MemoryStream.h"
#include "core/memory/ObjectHeap.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ActorNatives.h"
#include "engine/objects/Game.h"
#include "engine/objects/GameNatives.h"
#include "engine/objects/ObjectNatives.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ZoneInfo.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmScriptObject.h"

namespace {

std::mutex g_notesLock;
std::vector<std::string> g_notes;

// Callable from any thread. The worker index is read on the calling thread and added as a suffix
// unless it is 0; without a job system it counts as 0.
void AddNote(std::string text)
{
    const JobSystem* jobs = JobSystem::Global();
    const int32_t worker = jobs ? jobs->GetCurrentWorkerIndex() : 0;
    if (worker != 0)
        text += "#" + std::to_string(worker);
    std::lock_guard<std::mutex> lock(g_notesLock);
    g_notes.push_back(std::move(text));
}

// Uses the same %g as the scripts, so both sides write a value alike: 2.0f becomes "2", where
// std::to_string would give "2.000000".
std::string NoteFloat(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The body of the script function Note. Note("Tick %g", 0.5) run on the context "main" is stored
// as "Tick 0.5@main"; with no context the text ends at the "@".
void NoteNative(VmStack* stack)
{
    const ScriptContext* context = stack->context;
    AddNote(std::string(FormatScriptArgs(stack).text.CStr()) + "@" + (context ? context->name.CStr() : ""));
}

// The native part of a script Engine::Actor is a NotingActor, so an event that is not overridden
// still leaves a note.
void ConstructNotingActor(void* memory) { Engine::ConstructInPlace<NotingActor>(memory); }
void ConstructZone(void* memory) { Engine::ConstructInPlace<Engine::ZoneInfo>(memory); }
void ConstructGame(void* memory) { Engine::ConstructInPlace<Engine::Game>(memory); }
// Serves all three classes. The cast from void* holds only while Core::Object lies at the very
// start of their memory.
void DestroyEngineObject(void* object) { Engine::DestroyInPlace(static_cast<Core::Object*>(object)); }

}  // namespace

// The text is cut around Use so that its declaration can be dropped. Without it a class that
// overrides Use does not compile, and the event index of Use resolves to 0.
std::string ScriptActorDeclarations(bool withoutUse)
{
    return std::string(R"(
native __format void Note(string format, ...);

struct Vec3
{
    float x;
    float y;
    float z;
}

namespace Engine
{
    native class Actor
    {
        native uint flags;

        native void Tick(float seconds);
        native void TickAsync(float seconds);
        native void PostTickAsync(float seconds);
        native void Loaded();
        native void MigrateFrom(Actor previous);
        native void Trigger(Actor instigator);
)") + (withoutUse ? "" : "        native void Use(Actor user);\n") +
           R"(
        native void RenderHUD(object canvas);
        native void TextMessage(Actor sender, string text, float value);
        native Vec3 GetEyePos();
        native string GetSaveInfoText(object target);
        native int Timer(float period, void delegate() function, int loops);
    }

    native class ZoneInfo : Actor
    {
        native void OnEnter(Actor actor);
        native void OnExit(Actor actor);
    }

    native class Game : Actor
    {
        native void OnInputEvent(uint event);
        native void RenderOverlay();
        native void OpenMenu();
    }
}
)";
}

// Notes before it calls the base, so notes of timer methods that the base tick fires come after
// "native Tick". The timer tests rely on this when they strip the first entry.
void NotingActor::Tick(float seconds)
{
    AddNote("native Tick " + NoteFloat(seconds));
    Actor::Tick(seconds);
}

void NotingActor::TickAsync(float seconds)
{
    AddNote("native TickAsync " + NoteFloat(seconds));
    Actor::TickAsync(seconds);
}

void NotingActor::PostTickAsync(float seconds)
{
    AddNote("native PostTickAsync " + NoteFloat(seconds));
    Actor::PostTickAsync(seconds);
}

// The flag is read before the base runs, so the note shows the state in which the operation was
// entered.
void NotingActor::Loaded()
{
    AddNote((flags & kFlagRestoring) ? "native Loaded restoring" : "native Loaded");
    Actor::Loaded();
}

// Unlike the ticks, Loaded and GetEyePos, these four and TextMessage only note and do not call the
// base. The pointer is compared and not followed, so null is noted as "other".
void NotingActor::MigrateFrom(Actor* previous) { AddNote(previous == this ? "native MigrateFrom self" : "native MigrateFrom other"); }
void NotingActor::Trigger(Actor* instigator) { AddNote(instigator == this ? "native Trigger self" : "native Trigger other"); }
void NotingActor::Use(Actor* user) { AddNote(user == this ? "native Use self" : "native Use other"); }
void NotingActor::RenderHUD(Core::Object* canvas) { AddNote(canvas == this ? "native RenderHUD self" : "native RenderHUD other"); }

// The characters are copied into the note, so the list keeps no String block alive and the live
// count in the tests is not disturbed.
void NotingActor::TextMessage(Actor* sender, const String& text, float value)
{
    AddNote(std::string(sender == this ? "native TextMessage self " : "native TextMessage other ") + text.CStr() + " " +
            NoteFloat(value));
}

Geom::Vec3 NotingActor::GetEyePos()
{
    AddNote("native GetEyePos");
    return Actor::GetEyePos();
}

ScriptActorProgram::ScriptActorProgram(int32_t mode, const std::string& classes, bool withoutUse)
    : engine(new ScriptEngine(mode))
{
    // Bound before anything is compiled, so that no message is lost. The handlers capture this, so
    // the program must stay at its address while the engine can report.
    engine->onError.BindLambda([this](const String& message, const SourceLocation& where) {
        messages += String::FromFormat("%d:%d: %s\n", where.line, where.column, message.CStr()).CStr();
    });
    // Warnings go into the same text as errors, so a non-empty messages does not mean failure;
    // built tells that.
    engine->onWarning.BindLambda([this](const String& message, const SourceLocation& where, int32_t number) {
        messages += String::FromFormat("%d:%d: warning %d: %s\n", where.line, where.column, number, message.CStr())
                        .CStr();
    });
    engine->RegisterNativeFunction(String("Note"), &NoteNative);
    // The engine's own natives: the declarations bind those they name.
    for (const auto& native : Engine::ActorNative::Table())
        engine->RegisterNativeFunction(String(native.name), native.function);
    for (const auto& native : Engine::ObjectNative::Table())
        engine->RegisterNativeFunction(String(native.name), native.function);
    for (const Engine::GameNative::Entry& native : Engine::GameNative::Table())
        engine->RegisterNativeFunction(String(native.name), native.function);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Core::Object is not a standard-layout type, hence the silenced warning around offsetof. The
    // offset makes the script's flags field read the C++ member itself.
    constexpr int32_t kFlagsOffset = int32_t(offsetof(Core::Object, flags));
#pragma GCC diagnostic pop
    // Size and alignment are those of NotingActor, the type ConstructNotingActor places in the
    // memory, and not those of Engine::Actor.
    engine->RegisterNativeClass(String("Engine::Actor"), int32_t(sizeof(NotingActor)), int32_t(alignof(NotingActor)),
                                &ConstructNotingActor, &DestroyEngineObject)
        .AddField(String("flags"), kFlagsOffset);
    engine->RegisterNativeClass(String("Engine::ZoneInfo"), int32_t(sizeof(Engine::ZoneInfo)),
                                int32_t(alignof(Engine::ZoneInfo)), &ConstructZone, &DestroyEngineObject);
    engine->RegisterNativeClass(String("Engine::Game"), int32_t(sizeof(Engine::Game)), int32_t(alignof(Engine::Game)),
                                &ConstructGame, &DestroyEngineObject);
    // The test's classes follow the declarations in one source, so line numbers in messages count
    // from the top of the declarations.
    const std::string source = ScriptActorDeclarations(withoutUse) + classes;
    MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    // Build runs only if the compile succeeded; otherwise built stays false.
    built = engine->CompileStream(stream, String("actors.script")) && engine->Build(0);
    engine->GetDefaultContext()->onVmError.BindLambda(
        [this](const String& text) { vmErrors += std::string(text.CStr()) + "\n"; });
}

// Drops the engine while the strings its handlers append to still exist.
ScriptActorProgram::~ScriptActorProgram() { engine.Reset(); }

// Needs a built program and at least one context, or mainContext is not set. Contexts are
// appended, so their positions match the worker indices only if the module had none before.
void ScriptActorProgram::InstallInModule(int32_t contexts)
{
    ScriptModule* module = ScriptModule::Get() ? ScriptModule::Get() : ScriptModule::Create();
    module->SetEngine(engine);
    for (int32_t i = 0; i < contexts; ++i) {
        // One context per worker, since each has its own VM stack. Entry 0 is the main context
        // too, and entry 2 is "worker2".
        Ref<ScriptContext> context = engine->CreateContext(0);
        context->SetName(i == 0 ? String("main") : String::FromFormat("worker%d", int(i)));
        context->onVmError.BindLambda([this](const String& text) { vmErrors += std::string(text.CStr()) + "\n"; });
        if (i == 0)
            module->mainContext = context;
        module->threadContexts.Add(context);
    }
    // Comes after SetEngine, as the indices must be those of this program's classes.
    Engine::Actor::ResolveScriptEvents();
    Engine::ZoneInfo::ResolveScriptEvents();
}

// Takes the list and empties it under one lock, so a note added meanwhile lands in either this
// result or the next.
std::vector<std::string> ScriptActorProgram::TakeNotes()
{
    std::lock_guard<std::mutex> lock(g_notesLock);
    return std::exchange(g_notes, {});
}

Engine::Actor* ScriptActorProgram::NewObject(const char* className)
{
    const DataType* type = VmFindClass(engine->compiler.get(), Name(className));
    if (type == nullptr)
        return nullptr;
    void* memory = ObjectHeap::Alloc(uint32_t(type->size), uint32_t(type->alignment));
    // If construction fails there is no object to destroy, so the raw memory goes straight back to
    // the heap.
    if (!engine->GetDefaultContext()->ConstructObject(Name(className), memory)) {
        ObjectHeap::Free(memory);
        return nullptr;
    }
    auto* actor = static_cast<Engine::Actor*>(memory);
    // Set only once the object is constructed; from here on the dispatchers treat it as a script
    // instance. The strong count is still 0, so the caller must take a reference.
    actor->flags |= Core::Object::kFlagScriptClass;
    return actor;
}
