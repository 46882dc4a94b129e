// The engine's script library: it compiles against the engine's natives,
// every native the engine registers is reached through its declaration, and
// every native field is declared with its engine member's size.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/reflect/PropertyDesc.h"
#include "core/reflect/TypeDesc.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/Game.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/Render2D.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ScriptLibrarySupport.h"
#include "script/compiler/DataType.h"
#include "script/vm/VmRunner.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Each test builds its own ScriptSourceRun and keeps one order: natives registered, the library
// compiled on top of them, any program of the test's own, then Build. Tests that need engine
// objects with script classes call BindNativeClassVtables after the build, create the objects
// after that, and unbind at the end. The size test walks the compiler's tables and compares them
// with the C++ members. The reach test turns the kCalls table into one program and swaps each
// native for a numbered probe. The probes report through the global g_probeNotes, which is
// compared with the registration order.
class ScriptLibraryTest : public EngineClassesTest {
protected:
    // The library compiled into the run (the natives registered first).
    static void CompileLibrary(ScriptSourceRun& run)
    {
        // A failed ASSERT returns from this helper only, so the calling test still runs on to its
        // own next assertion. The message text is streamed because a compile failure is explained
        // there and not in the return value.
        for (const ScriptLibraryFile& file : ReadScriptLibrary())
            ASSERT_TRUE(run.Compile(file.text, file.name.c_str())) << run.messages;
    }
    // RegisteredNatives makes the same two calls in the same order. Keep them in step: the list it
    // returns must name what this registers, or the probes no longer cover the natives the library
    // is compiled against.
    static void RegisterEngineNatives(ScriptEngine* engine)
    {
        RegisterGlobalNatives(engine);
        RegisterEngineClasses(engine);
    }
};

TEST_F(ScriptLibraryTest, CompilesCleanlyAgainstTheEnginesNatives)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterEngineNatives(run.engine.Get());
    CompileLibrary(run);
    ASSERT_TRUE(run.Build()) << run.messages;
    // Success of every unit and of the build is not enough here: any text left in messages fails
    // the test, so a diagnostic that does not stop the build is caught as well.
    EXPECT_EQ(run.messages, "");
}

// The C++ size of the engine member behind a native field: the reflected
// property's type, or for the members without one, their own size.
#define MEMBER_SIZE(Class, script, member) {script, #member, int32_t(sizeof(std::declval<Class&>().member))}
struct UnreflectedField {
    const char* className;
    const char* field;
    // In bytes, taken by sizeof on an unevaluated expression, so no engine object is needed to
    // fill the table.
    int32_t size;
};
// EngineMemberSize searches these rows before it asks reflection. MEMBER_SIZE uses the C++ member
// name as the script field name, so "parent", whose engine member is called outer, has to be
// written out by hand. A native field with neither a row here nor a reflected property gets size
// -1 and fails the size test.
const UnreflectedField kUnreflectedFields[] = {
    MEMBER_SIZE(Core::Object, "Core::Object", package),
    {"Core::Object", "parent", int32_t(sizeof(Core::Object::outer))},
    MEMBER_SIZE(Core::Object, "Core::Object", children),
    MEMBER_SIZE(Core::Object, "Core::Object", flags),
    MEMBER_SIZE(Core::Object, "Core::Object", name),
    MEMBER_SIZE(Engine::Actor, "Engine::Actor", attachToActor),
    MEMBER_SIZE(Engine::PhysActor, "Engine::PhysActor", startLerpAngles),
    MEMBER_SIZE(Engine::PhysActor, "Engine::PhysActor", startLerpOrigin),
    MEMBER_SIZE(Engine::Game, "Engine::Game", frameTime),
    MEMBER_SIZE(Engine::Game, "Engine::Game", frameRealTime),
    MEMBER_SIZE(Engine::Game, "Engine::Game", paused),
    MEMBER_SIZE(Engine::Game, "Engine::Game", playing),
    MEMBER_SIZE(Engine::Game, "Engine::Game", backgroundMapFile),
    MEMBER_SIZE(Engine::Game, "Engine::Game", startMapFile),
    MEMBER_SIZE(Engine::Game, "Engine::Game", difficulty),
    MEMBER_SIZE(Engine::Render2D, "Engine::Render2D", resolution),
};
#undef MEMBER_SIZE

// Gives the size in bytes of the engine member behind a script field, from the hand-written rows
// first and from the reflected property otherwise. className must be the full registered name,
// such as "Engine::Actor", since rows are matched by exact string comparison.
int32_t EngineMemberSize(const char* className, const String& field)
{
    for (const UnreflectedField& row : kUnreflectedFields)
        if (std::strcmp(row.className, className) == 0 && field == row.field)
            return row.size;
    const ClassDesc* engineClass = ClassRegistry::Get()->FindClass(Name(className));
    // The class may be unknown to the registry, so the property look-up is made only when it was
    // found; the null then falls through to the return below.
    const PropertyDesc* property = engineClass ? engineClass->FindProperty(Name(field.CStr()), false) : nullptr;
    // The && binds tighter than the ?:, so a missing property and a property without a type both
    // give -1. No declared type has that size, so the caller's comparison fails and names the
    // field.
    return property && property->type ? property->type->size : -1;
}

// Each registered class declares every native field once, with a type of
// its engine member's size (a fixed-capacity array as its leading array).
TEST_F(ScriptLibraryTest, NativeFieldsAreDeclaredWithTheirMembersSizes)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterEngineNatives(run.engine.Get());
    CompileLibrary(run);
    ASSERT_TRUE(run.Build()) << run.messages;
    for (NativeClassEntry& native : run.engine->compiler->tables.nativeClasses) {
        const char* className = native.name.CStr();
        const DataType* type = nullptr;
        // The native table and the compiler's types are joined by name alone. A registered class
        // the library never declares leaves type null, and the assertion below stops the test
        // before the members are read.
        for (const DataType* candidate : run.engine->compiler->types)
            if (candidate->kind == DataType::KindClass && candidate->name == native.name)
                type = candidate;
        ASSERT_NE(type, nullptr) << className;
        int32_t declared = 0;
        for (const DataType::Member& member : type->members) {
            // Null means that the script class declares a member the engine did not register as a
            // native field. Such members have no engine counterpart to compare with and are not
            // counted.
            const int32_t* offset = native.fields.FindValue(member.name);
            if (!offset)
                continue;
            ++declared;
            // The offset the compiler gave the member must be the registered one, because script
            // code would otherwise read and write a different part of the engine object.
            EXPECT_EQ(member.offset, *offset) << className << "::" << member.name.CStr();
            // state_stack is the one field measured by a type named here: its script declaration
            // is compared with the size of the Array alone, not of the whole engine member, so it
            // must not go through EngineMemberSize.
            const int32_t size = member.name == "state_stack" ? int32_t(sizeof(Array<Engine::Actor::StateStack>))
                                                              : EngineMemberSize(className, member.name);
            EXPECT_EQ(member.type.Size(), size) << className << "::" << member.name.CStr();
        }
        // Catches native fields the loop never met: with 5 registered fields and 4 of them
        // declared, declared ends at 4 and the comparison fails. A field declared twice would push
        // the count too high in the same way.
        EXPECT_EQ(declared, native.fields.Count()) << className;
    }
}

// The script classes declare members the engine object owns (the actor
// it is attached to, counted strings and arrays of its render information):
// released through its script class, the object is destroyed once, by its
// engine class, and those members are left to it.
TEST_F(ScriptLibraryTest, EngineObjectsOfTheLibrarysClassesAreTornDownOnce)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterEngineNatives(run.engine.Get());
    CompileLibrary(run);
    ASSERT_TRUE(run.Build()) << run.messages;
    // Must come before the objects are made: only an object created while the classes are bound
    // gets the scriptBinding asserted below, and without it the release would not go through the
    // script class.
    BindNativeClassVtables(run.engine.Get());
    Ref<Core::Object> other(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
    auto* actor = static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->scriptBinding, nullptr);
    actor->attachToActor = other.Get();                // not counted
    actor->renderInfo.modelName = String("crate");
    // Read after the pointer is stored, so that the later comparison covers the teardown of actor
    // and nothing else.
    const int32_t count = other->strongCount;
    // The pair raises the new object's count to one and drops it again, which sets off the
    // teardown. The actor pointer must not be used after the Release.
    actor->AddRef();
    actor->Release();
    // Had the script class's teardown released attachToActor as a counted handle, other would have
    // lost a count it never gained, and this value would be one lower.
    EXPECT_EQ(other->strongCount, count);
    UnbindNativeClassVtables(run.engine.Get());
}

// An engine object made before the program's classes were bound carries no
// script vtable: a script calling its methods stops with a VM error, in the
// JIT and the interpreters alike, and releasing its last reference tears it
// down the engine's way; the same call reaches the native once objects are
// made after the binding.
TEST_F(ScriptLibraryTest, CallsOnAnEngineObjectWithoutScriptClassStopWithAVmError)
{
    // On success main returns 0, so a completed call can be told apart from the VmError result
    // expected first.
    const char* const program = "Engine::Actor actor;\n"
                                "int main() { Geom::Vec3 forward = actor.GetForwardVector(false); return 0; }\n";
    // Each mode gets a fresh engine and a fresh build, and goes through both halves: the call that
    // must fail, then the call that must succeed.
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        RegisterEngineNatives(run.engine.Get());
        CompileLibrary(run);
        ASSERT_TRUE(run.Compile(program, "calls.script")) << run.messages;
        ASSERT_TRUE(run.Build()) << run.messages;
        // The slot of a script handle is 32 bits wide, so the test writes VmAddress(object) into
        // it and not a C++ pointer.
        auto* global = static_cast<uint32_t*>(run.engine->FindGlobal(String("actor")));
        ASSERT_NE(global, nullptr);

        // Created before BindNativeClassVtables runs in this round; that order is what leaves
        // scriptBinding null.
        Core::Object* unbound = ClassRegistry::Get()->CreateObject(Name("Engine::Actor"));
        ASSERT_EQ(unbound->scriptBinding, nullptr);
        unbound->AddRef();                             // the global's count
        // The weak count keeps the object's memory allocated after its last strong reference goes,
        // so the two counts can still be read below.
        unbound->AddWeakRef();                         // the test's watch
        *global = VmAddress(unbound);
        EXPECT_EQ(run.Call("main"), VmResult::VmError);
        EXPECT_NE(run.vmErrors.find("script vtable is null"), std::string::npos) << run.vmErrors;
        // Its last reference, released by the script, goes to the engine's teardown.
        run.vmErrors.clear();
        // The failed call left the global's handle in place. The program's global destructors
        // release it, and as it holds the only strong count, that release is the last one.
        EXPECT_EQ(run.RunGlobalDestructors(), 0) << run.vmErrors;
        EXPECT_EQ(Core::Object::StrongCount(unbound), 0);
        EXPECT_EQ(Core::Object::WeakCount(unbound), 1) << "torn down, the memory held by the watch only";
        // Gives up the watch, the last hold on the memory; unbound must not be read from here on.
        Core::Object::ReleaseWeak(unbound);

        // Binding affects objects made from now on, so the second half needs a new actor. The
        // program itself is neither recompiled nor rebuilt.
        BindNativeClassVtables(run.engine.Get());
        Ref<Core::Object> bound(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
        ASSERT_NE(bound->scriptBinding, nullptr);
        *global = VmAddress(bound.Get());
        run.vmErrors.clear();
        // The same main as before now returns 0, which shows that the earlier error came from the
        // object and not from the program.
        EXPECT_EQ(run.Call("main"), 0) << run.vmErrors;
        *global = 0;
        // This object's count belongs to the Ref, as the slot was filled without an AddRef. The
        // slot is therefore cleared first, so that it never holds the address of a released
        // object.
        bound.Reset();
        // Undone in every round, since the next mode again starts by asserting that a new actor
        // has no script binding.
        UnbindNativeClassVtables(run.engine.Get());
    }
}

// One call of each native through the library, from the locals below.
struct NativeCall {
    // Must equal the registered name exactly, class prefix included; FindCall takes the first row
    // that matches.
    const char* name;
    // A whole script statement, semicolon included, pasted unchanged into main.
    const char* statement;
};

// The objects the calls run on, made by engine code and handed to the
// program through its globals.
struct CallObject {
    // Must be a global declared in kCallGlobals, because its slot is looked up by this name.
    const char* global;
    const char* className;
};
// Every engine object declared in kCallGlobals has a row here. A new one needs both, or the calls
// made on it would have no object put in its slot by the test.
const CallObject kCallObjects[] = {
    {"item", "Core::Object"},   {"package", "Core::Package"}, {"actor", "Engine::Actor"},
    {"zone", "Engine::ZoneInfo"}, {"light", "Engine::Light"},   {"phys", "Engine::PhysActor"},
    {"brush", "Engine::Brush"},   {"mover", "Engine::Mover"},   {"model", "Engine::Model"},
    {"agent", "Engine::NavAgent"}, {"canvas", "Engine::Render2D"}, {"game", "Engine::Game"},
};

// Callback exists to supply a delegate: the Timer call passes callback.Get(), which returns its
// Run method.
const char* const kCallGlobals = R"(
class Callback
{
    void Run() { }
    void delegate() Get() { return Run; }
}
Core::Object item;
Core::Package package;
Engine::Actor actor;
Engine::ZoneInfo zone;
Engine::Light light;
Engine::PhysActor phys;
Engine::Brush brush;
Engine::Mover mover;
Engine::Model model;
Engine::NavAgent agent;
Engine::Render2D canvas;
Engine::Game game;
)";

// Shared by all the statements of kCalls, which run one after another in a single main. Nothing in
// these initialisers may reach a registered native, since its probe would add a note ahead of the
// first call and shift all that follow.
const char* const kCallLocals = R"(
    Geom::Vec3 v = Geom::Vec3::Make(1.0, 2.0, 3.0);
    Geom::Vec2 p = Geom::Vec2::Make(4.0, 5.0);
    Geom::Mat4 m;
    array<Engine::Actor> actors;
    array<string> s0, s1, s2, s3;
    string text;
    float f;
    int i;
    bool seen;
    Engine::Actor found;
    Core::Object made;
    Engine::ZoneInfo at;
    Engine::Game created;
    Engine::Render2D gotten;
    Engine::TraceResult trace;
    Callback callback = new Callback;
)";

// The order of rows is free, as the program is put together in registration order. Each statement
// must reach its own native once and no other: a second one would add a note and break the count.
// A newly registered native needs a row here, or the reach test stops and names it.
const NativeCall kCalls[] = {
    {"__global_prof_event_start", R"(__global_prof_event_start("label");)"},
    {"__global_prof_event_end", "__global_prof_event_end();"},
    {"Engine::Actor::AnglesFromVector", "v = Engine::Actor::AnglesFromVector(v, false);"},
    {"Engine::Actor::DebugRenderLine", "Engine::Actor::DebugRenderLine(v, v, 7);"},
    {"Engine::Actor::LoadCheckpoint", "Engine::Actor::LoadCheckpoint();"},
    {"Engine::Actor::GetCVarString", R"(text = Engine::Actor::GetCVarString("x");)"},
    {"Engine::Actor::GetCVarInt", R"(i = Engine::Actor::GetCVarInt("x");)"},
    {"Engine::Actor::SetCVarInt", R"(i = Engine::Actor::SetCVarInt("x", 1);)"},
    {"Engine::Actor::SetCVarString", R"(text = Engine::Actor::SetCVarString("x", "y");)"},
    {"Engine::Actor::GetCVarFloat", R"(f = Engine::Actor::GetCVarFloat("x");)"},
    {"Engine::Actor::SetCVarFloat", R"(f = Engine::Actor::SetCVarFloat("x", 0.5);)"},
    {"KeyCodeName", "text = KeyCodeName(65);"},
    {"GamepadButtonName", "text = GamepadButtonName(1);"},
    {"CreateGameObject", "created = CreateGameObject();"},
    {"pow", "f = pow(2.0, 3.0);"},
    {"Math::sin", "f = Math::sin(f);"},
    {"Math::cos", "f = Math::cos(f);"},
    {"printf", R"(printf("%d", 1);)"},
    {"sprintf", R"(text = sprintf("%d", 1);)"},
    {"format", R"(text = format("%d", 1);)"},
    {"PlayMusic", R"(PlayMusic("song", 0.5);)"},
    {"StopMusic", "StopMusic();"},
    {"CurrentMusic", "text = CurrentMusic();"},
    {"Rand", "f = Rand(1.0, 2.0);"},
    {"__float::atan2", "f = __float::atan2(1.0, 2.0);"},
    {"__float::acos", "f = __float::acos(0.5);"},
    {"__float::asin", "f = __float::asin(0.5);"},
    {"Geom::Mat4::rotate", "m.rotate(1.0, 2.0, 3.0);"},
    {"PrecacheMaterial", R"(PrecacheMaterial("a");)"},
    {"PrecacheModel", R"(PrecacheModel("a");)"},
    {"PrecacheParticle", R"(PrecacheParticle("a");)"},
    {"PrecacheSound", R"(PrecacheSound("a");)"},
    {"Core::Object::Delete", "item.Delete();"},
    {"Core::Object::Attach", "seen = item.Attach(actor);"},
    {"Core::Object::Detach", "seen = item.Detach(actor);"},
    {"Engine::Actor::Timer", "i = actor.Timer(1.0, callback.Get(), 2);"},
    {"Engine::Actor::GetEyePos", "v = actor.GetEyePos();"},
    {"Engine::Actor::GetZoneAt", "at = actor.GetZoneAt(v);"},
    {"Engine::Actor::Tick", "actor.Tick(0.5);"},
    {"Engine::Actor::GetSaveInfoText", "text = actor.GetSaveInfoText(actor);"},
    {"Engine::Actor::ScheduleAsyncTick", "actor.ScheduleAsyncTick();"},
    {"Engine::Actor::TickAsync", "actor.TickAsync(0.5);"},
    {"Engine::Actor::PostTickAsync", "actor.PostTickAsync(0.5);"},
    {"Engine::Actor::PlaceDecal", R"(actor.PlaceDecal("decal", v, v, 1.0, 2, 3.0, 4.0);)"},
    {"Engine::Actor::GetActorsWithTag", "actor.GetActorsWithTag('tag', actors);"},
    {"Engine::Actor::GetActorsOfType", "actor.GetActorsOfType('Engine::Light', actors);"},
    {"Engine::Actor::FindActorByName", "found = actor.FindActorByName('a');"},
    {"Engine::Actor::MigrateFrom", "actor.MigrateFrom(actor);"},
    {"Engine::Actor::Trigger", "actor.Trigger(actor);"},
    {"Engine::Actor::Use", "actor.Use(actor);"},
    {"Engine::Actor::TriggerEvent", "actor.TriggerEvent('tag');"},
    {"Engine::Actor::UpdateRenderTransform", "actor.UpdateRenderTransform();"},
    {"Engine::Actor::PlaySound", R"(actor.PlaySound("sound", 9);)"},
    {"Engine::Actor::TextMessage", R"(actor.TextMessage(actor, "text", 2.0);)"},
    {"Engine::Actor::UpdateAmbientSound", "actor.UpdateAmbientSound();"},
    {"Engine::Actor::UpdateModel", "actor.UpdateModel();"},
    {"Engine::Actor::UpdateParticleEffect", "actor.UpdateParticleEffect();"},
    {"Engine::Actor::Loaded", "actor.Loaded();"},
    {"Core::Object::Destroy", "item.Destroy();"},
    {"Core::Package::CreateObject", "made = package.CreateObject('Engine::Actor', true);"},
    {"Engine::Actor::LineOfSight", "seen = actor.LineOfSight(v, v);"},
    {"Engine::Actor::Raycast", "trace = actor.Raycast(v, v, 23, null);"},
    {"Engine::Actor::WorldToLocal", "v = actor.WorldToLocal(v);"},
    {"Engine::Actor::WorldToLocalVector", "v = actor.WorldToLocalVector(v);"},
    {"Engine::Actor::LocalToWorld", "v = actor.LocalToWorld(v);"},
    {"Engine::Actor::LocalToWorldVector", "v = actor.LocalToWorldVector(v);"},
    {"Engine::Actor::GetForwardVector", "v = actor.GetForwardVector(true);"},
    {"Engine::Actor::GetLeftVector", "v = actor.GetLeftVector(false);"},
    {"Engine::Actor::GetUpVector", "v = actor.GetUpVector(false);"},
    {"Engine::Actor::RenderHUD", "actor.RenderHUD(canvas);"},
    {"Engine::Actor::ShakeCamera", "actor.ShakeCamera(1.0, 2.0);"},
    {"Engine::Actor::SetTimeScale", "actor.SetTimeScale(0.5, 2.0);"},
    {"Engine::ZoneInfo::OnEnter", "zone.OnEnter(actor);"},
    {"Engine::ZoneInfo::OnExit", "zone.OnExit(actor);"},
    {"Engine::Light::SetDynamicIntensity", "light.SetDynamicIntensity(0.5);"},
    {"Engine::PhysActor::TestCapsuleAt", "seen = phys.TestCapsuleAt(v, 0.5, 1.0, 3);"},
    {"Engine::PhysActor::GetCollidingActors", "phys.GetCollidingActors(actors);"},
    {"Engine::PhysActor::GetActorsInRadius", "phys.GetActorsInRadius(2.0, actors);"},
    {"Engine::PhysActor::SetBaseActor", "phys.SetBaseActor(null);"},
    {"Engine::PhysActor::Think", "phys.Think();"},
    {"Engine::PhysActor::CanSee", "found = phys.CanSee('Engine::Actor');"},
    {"Engine::PhysActor::Bounce", "phys.Bounce(v);"},
    {"Engine::PhysActor::Bump", "phys.Bump(phys);"},
    {"Engine::PhysActor::BumpInto", "phys.BumpInto(phys);"},
    {"Engine::PhysActor::Landed", "phys.Landed(actor, v, 1.0);"},
    {"Engine::PhysActor::TakeDamage", "phys.TakeDamage(actor, 5.0, 'fire');"},
    {"Engine::PhysActor::AdjustProjectile", "v = phys.AdjustProjectile(v, v, 0.5);"},
    {"Engine::PhysActor::Jump", "phys.Jump(2.0);"},
    {"Engine::PhysActor::ToggleWater", "phys.ToggleWater(true);"},
    {"Engine::PhysActor::WakeUp", "phys.WakeUp();"},
    {"Engine::PhysActor::IsSleeping", "seen = phys.IsSleeping();"},
    {"Engine::Mover::Bump", "mover.Bump(phys);"},
    {"Engine::Mover::Trigger", "mover.Trigger(actor);"},
    {"Engine::Mover::Use", "mover.Use(actor);"},
    {"Engine::Mover::Loaded", "mover.Loaded();"},
    {"Engine::Mover::StartOpening", "mover.StartOpening();"},
    {"Engine::Mover::StartClosing", "mover.StartClosing();"},
    {"Engine::Mover::FinishOpening", "mover.FinishOpening();"},
    {"Engine::Mover::ToggleOpening", "mover.ToggleOpening();"},
    {"Engine::PhysActor::TickPhysics", "phys.TickPhysics(0.5);"},
    {"Engine::Brush::ShatterGlass", "brush.ShatterGlass(actor, v, v, 1.0);"},
    {"Engine::Brush::BlockPortalVisibility", "brush.BlockPortalVisibility(true);"},
    {"Engine::Brush::BlockNavArea", "brush.BlockNavArea(true);"},
    {"Engine::Model::TweenTo", "model.TweenTo('walk', 1.0, true);"},
    {"Engine::Model::SetAnimSpeed", "model.SetAnimSpeed(1.0, 2.0);"},
    {"Engine::Model::AddBoneLocalTransform", "model.AddBoneLocalTransform('head', m);"},
    {"Engine::Model::GetAnimPosNormalized", "f = model.GetAnimPosNormalized('walk');"},
    {"Engine::Model::GetBonePosWorldspace", "v = model.GetBonePosWorldspace('head');"},
    {"Engine::Model::GetBoneDirWorldspace", "v = model.GetBoneDirWorldspace('head');"},
    {"Engine::Model::GetBoneMatWorldspace", "m = model.GetBoneMatWorldspace('head');"},
    {"Engine::Model::FindBoneIndex", "i = model.FindBoneIndex('head');"},
    {"Engine::NavAgent::GoalReached", "agent.GoalReached();"},
    {"Engine::NavAgent::PickRandomGoal", "v = agent.PickRandomGoal(5.0, true);"},
    {"Engine::NavAgent::PickRandomGoalAround", "v = agent.PickRandomGoalAround(v, 5.0, false);"},
    {"Engine::NavAgent::NavigateTo", "agent.NavigateTo(v);"},
    {"Engine::NavAgent::IsNavigating", "seen = agent.IsNavigating();"},
    {"Engine::Render2D::Material", R"(canvas.Material("m");)"},
    {"Engine::Render2D::CustomTexture", R"(canvas.CustomTexture("t.png");)"},
    {"Engine::Render2D::ClearCustomTextures", "canvas.ClearCustomTextures();"},
    {"Engine::Render2D::Scale", "canvas.Scale(p);"},
    {"Engine::Render2D::Color", "canvas.Color(1.0, 0.5, 0.25, 1.0);"},
    {"Engine::Render2D::TextSize", R"(p = canvas.TextSize("text");)"},
    {"Engine::Render2D::Text", R"(canvas.Text(p, "text");)"},
    {"Engine::Render2D::Rect", "canvas.Rect(p, p, 0.0);"},
    {"Engine::Render2D::Line", "canvas.Line(p, p, 1.0);"},
    {"Engine::Render2D::Clip", "canvas.Clip(p, p);"},
    {"Engine::Render2D::Blend", "canvas.Blend(2);"},
    {"Engine::Game::IsGamepadConnected", "i = game.IsGamepadConnected();"},
    {"Engine::Game::ScanSaves", "game.ScanSaves(s0, s1, s2, s3);"},
    {"Engine::Game::LoadGameFile", R"(game.LoadGameFile("save1");)"},
    {"Engine::Game::SaveGameFile", R"(game.SaveGameFile("save1");)"},
    {"Engine::Game::SaveConfig", "game.SaveConfig();"},
    {"Engine::Game::GetCanvas", "gotten = game.GetCanvas();"},
    {"Engine::Game::OnInputEvent", "game.OnInputEvent(0);"},
    {"Engine::Game::RenderOverlay", "game.RenderOverlay();"},
    {"Engine::Game::OpenMenu", "game.OpenMenu();"},
};

// Null when the table has no row for the name. The reach test asserts on this while it builds the
// program, so its later look-ups of the same names need no check.
const NativeCall* FindCall(const std::string& name)
{
    for (const NativeCall& call : kCalls)
        if (name == call.name)
            return &call;
    return nullptr;
}

// "object.Attach(...)": a member access, not a number's point.
bool IsMethodCall(const std::string& statement)
{
    // Looks for a dot followed by a letter. In "f = pow(2.0, 3.0);" both dots precede a 0, giving
    // false; in "seen = item.Attach(actor);" the dot precedes an A, giving true. The size check
    // covers a dot at the very end, and the cast keeps isalpha within its defined range.
    for (size_t dot = statement.find('.'); dot != std::string::npos; dot = statement.find('.', dot + 1))
        if (dot + 1 < statement.size() && std::isalpha(static_cast<unsigned char>(statement[dot + 1])))
            return true;
    return false;
}

// Every native the engine registers, in registration order.
std::vector<std::string> RegisteredNatives()
{
    ScriptSourceRun scratch(ScriptEngine::kModeRelease);
    const Array<String>& names = scratch.engine->compiler->tables.functionNames;
    // Names the engine already holds before these registrations are skipped. names is a reference
    // to the live array, so the count has to be copied now, while the loop below reads the grown
    // one.
    const int32_t first = names.count;
    RegisterGlobalNatives(scratch.engine.Get());
    RegisterEngineClasses(scratch.engine.Get());
    std::vector<std::string> result;
    for (int32_t i = first; i < names.count; ++i)
        result.emplace_back(names[i].CStr());
    return result;
}

// Probe N notes that the native it stands for was reached, on which object.
struct ProbeNote {
    // Position of the native in the list from RegisteredNatives.
    int index;
    // The word a method call passes as its object; for other natives it carries no meaning and is
    // not checked.
    uint32_t self;
};
// Global because a probe is a plain function pointer with no place for state of its own. The notes
// stand in call order and must be cleared before each run.
std::vector<ProbeNote> g_probeNotes;

// One function per N, so the address registered for a native is enough to tell which native was
// called.
template <int N>
void Probe(VmStack* stack)
{
    // Reads the second 32-bit word of the stack, bytes 4 to 7, where a method call has its
    // object's address.
    g_probeNotes.push_back({N, *(reinterpret_cast<uint32_t*>(stack) + 1)});
}

// Expands the sequence 0, 1, 2 and so on into the addresses of Probe<0>, Probe<1>, Probe<2>, so
// that kProbes[3] is the function that notes 3.
template <int... N>
constexpr std::array<NativeFunction, sizeof...(N)> MakeProbes(std::integer_sequence<int, N...>)
{
    return {&Probe<N>...};
}
// The number sets how many natives the reach test can cover; past 256 its size assertion fails and
// the number has to be raised.
constexpr auto kProbes = MakeProbes(std::make_integer_sequence<int, 256>());

// Each native stands in for by a probe registered ahead of the engine's
// function under its name (the first registration of a name wins), so the
// calls reach the declarations' bindings without a running game.
TEST_F(ScriptLibraryTest, EveryRegisteredNativeIsReachedThroughItsDeclaration)
{
    const std::vector<std::string> natives = RegisteredNatives();
    // Guards the indexing of kProbes by native position further down.
    ASSERT_LE(natives.size(), kProbes.size());
    std::string body;
    for (const std::string& name : natives) {
        const NativeCall* call = FindCall(name);
        ASSERT_NE(call, nullptr) << "no call through the library for " << name;
        // Appended in registration order, which makes call i of main the call of natives[i].
        body += std::string("    ") + call->statement + "\n";
    }
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    // Native i gets probe i, so a correct run leaves the notes 0, 1, 2 and so on.
    for (size_t i = 0; i < natives.size(); ++i)
        run.engine->RegisterNativeFunction(String(natives[i].c_str()), kProbes[i]);
    RegisterEngineNatives(run.engine.Get());
    CompileLibrary(run);
    ASSERT_TRUE(run.Compile(std::string(kCallGlobals) + "int main() {\n" + kCallLocals + body + "    return 0;\n}\n",
                            "calls.script"))
        << run.messages;
    ASSERT_TRUE(run.Build()) << run.messages;
    // As the game's module does after a build: objects the engine makes now
    // carry the script classes, whose vtables the virtual natives go through.
    BindNativeClassVtables(run.engine.Get());
    // Each global holds the one count of its object, which the program's
    // global destructors release through the script class.
    std::vector<std::pair<uint32_t*, Core::Object*>> globals;
    // The objects are made after the binding, but their slots are filled only after the global
    // constructors have run, so both pointers are kept until then.
    for (const CallObject& made : kCallObjects) {
        Core::Object* created = ClassRegistry::Get()->CreateObject(Name(made.className));
        ASSERT_NE(created, nullptr) << made.className;
        globals.emplace_back(static_cast<uint32_t*>(run.engine->FindGlobal(String(made.global))), created);
        ASSERT_NE(globals.back().first, nullptr) << made.global;
    }

    // Cleared ahead of the constructors, so a native reached from global construction or
    // destruction would show up as an extra note too.
    g_probeNotes.clear();
    EXPECT_EQ(run.RunGlobalConstructors(), 0) << run.vmErrors;
    for (auto& [global, object] : globals) {
        object->AddRef();
        *global = VmAddress(object);
    }
    // Calls such as item.Delete() end in a probe that only takes a note, so the objects are still
    // there for the statements that follow and for the global destructors.
    EXPECT_EQ(run.Call("main"), 0) << run.vmErrors;
    EXPECT_EQ(run.RunGlobalDestructors(), 0) << run.vmErrors;
    UnbindNativeClassVtables(run.engine.Get());
    // Fatal on purpose: the loop below indexes both lists with the same i. A larger or smaller
    // count means that some call reached no probe or more than one.
    ASSERT_EQ(g_probeNotes.size(), natives.size());
    for (size_t i = 0; i < natives.size(); ++i) {
        // If the statement for native 3 were bound to native 7, note 3 would hold 7 and the
        // failure would print the name of native 3.
        EXPECT_EQ(g_probeNotes[i].index, int(i)) << natives[i];
        if (IsMethodCall(FindCall(natives[i])->statement)) {
            // A method must also receive its object: a zero here means that the declaration bound
            // the native without passing one.
            EXPECT_NE(g_probeNotes[i].self, 0u) << natives[i];
        }
    }
}

}  // namespace
