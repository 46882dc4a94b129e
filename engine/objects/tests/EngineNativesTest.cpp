// The engine classes as the scripts' native classes: the registration
// order the script engine numbers natives by, the native fields at their
// members' offsets, the placement factories with the shared destroy
// callback, and the script vtables bound to the engine classes after each
// build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "engine/objects/Brush.h"
#include "engine/objects/EngineNativeClasses.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/Game.h"
#include "engine/objects/Mover.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "script/module/ScriptModule.h"
#include "script/vm/tests/ScriptSourceRun.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// The tests register the engine classes with a script engine and inspect the tables its compiler
// then holds: names in order, field offsets, and the factory and destroy callbacks. The first
// three use a private engine that lives for one test. The last one goes through the global
// ScriptModule, compiling and binding a small program twice, and so touches class bindings that
// other tests share. TearDown destroys that module, if one exists, before the base fixture is torn
// down.
class EngineNativesTest : public EngineClassesTest {
protected:
    void TearDown() override
    {
        if (ScriptModule::Get())
            ScriptModule::Destroy();
        EngineClassesTest::TearDown();
    }
};

TEST_F(EngineNativesTest, NativesAndClassesRegisterInOrderAfterTheGlobalOnes)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterGlobalNatives(run.engine.Get());
    const NativeRegistry& tables = run.engine->compiler->tables;
    // Counts taken after the global natives and before the engine ones, so the checks below are
    // relative and do not change when a global native is added.
    const int32_t first = tables.functionNames.count;
    const int32_t firstClass = tables.nativeClasses.count;
    RegisterEngineClasses(run.engine.Get());
    // Position is what counts here: a name added in the middle moves each later native up by one
    // number. The list is not grouped by class; Core::Object::Destroy follows the Actor natives,
    // and PhysActor::TickPhysics comes after those of Mover.
    const char* const natives[] = {
        "Core::Object::Delete", "Core::Object::Attach", "Core::Object::Detach", "Engine::Actor::Timer",
        "Engine::Actor::GetEyePos", "Engine::Actor::GetZoneAt", "Engine::Actor::Tick",
        "Engine::Actor::GetSaveInfoText", "Engine::Actor::ScheduleAsyncTick", "Engine::Actor::TickAsync",
        "Engine::Actor::PostTickAsync", "Engine::Actor::PlaceDecal", "Engine::Actor::GetActorsWithTag",
        "Engine::Actor::GetActorsOfType", "Engine::Actor::FindActorByName", "Engine::Actor::MigrateFrom",
        "Engine::Actor::Trigger", "Engine::Actor::Use", "Engine::Actor::TriggerEvent",
        "Engine::Actor::UpdateRenderTransform", "Engine::Actor::PlaySound", "Engine::Actor::TextMessage",
        "Engine::Actor::UpdateAmbientSound", "Engine::Actor::UpdateModel", "Engine::Actor::UpdateParticleEffect",
        "Engine::Actor::Loaded", "Core::Object::Destroy", "Core::Package::CreateObject",
        "Engine::Actor::LineOfSight", "Engine::Actor::Raycast", "Engine::Actor::WorldToLocal",
        "Engine::Actor::WorldToLocalVector", "Engine::Actor::LocalToWorld", "Engine::Actor::LocalToWorldVector",
        "Engine::Actor::GetForwardVector", "Engine::Actor::GetLeftVector", "Engine::Actor::GetUpVector",
        "Engine::Actor::RenderHUD", "Engine::Actor::ShakeCamera", "Engine::Actor::SetTimeScale",
        "Engine::ZoneInfo::OnEnter", "Engine::ZoneInfo::OnExit",
        "Engine::Light::SetDynamicIntensity", "Engine::PhysActor::TestCapsuleAt",
        "Engine::PhysActor::GetCollidingActors", "Engine::PhysActor::GetActorsInRadius",
        "Engine::PhysActor::SetBaseActor", "Engine::PhysActor::Think", "Engine::PhysActor::CanSee",
        "Engine::PhysActor::Bounce", "Engine::PhysActor::Bump", "Engine::PhysActor::BumpInto",
        "Engine::PhysActor::Landed", "Engine::PhysActor::TakeDamage", "Engine::PhysActor::AdjustProjectile",
        "Engine::PhysActor::Jump", "Engine::PhysActor::ToggleWater", "Engine::PhysActor::WakeUp",
        "Engine::PhysActor::IsSleeping", "Engine::Mover::Bump", "Engine::Mover::Trigger", "Engine::Mover::Use",
        "Engine::Mover::Loaded", "Engine::Mover::StartOpening", "Engine::Mover::StartClosing",
        "Engine::Mover::FinishOpening", "Engine::Mover::ToggleOpening", "Engine::PhysActor::TickPhysics",
        "Engine::Brush::ShatterGlass", "Engine::Brush::BlockPortalVisibility", "Engine::Brush::BlockNavArea",
        "Engine::Model::TweenTo", "Engine::Model::SetAnimSpeed", "Engine::Model::AddBoneLocalTransform",
        "Engine::Model::GetAnimPosNormalized", "Engine::Model::GetBonePosWorldspace",
        "Engine::Model::GetBoneDirWorldspace", "Engine::Model::GetBoneMatWorldspace", "Engine::Model::FindBoneIndex",
        "Engine::NavAgent::GoalReached", "Engine::NavAgent::PickRandomGoal", "Engine::NavAgent::PickRandomGoalAround",
        "Engine::NavAgent::NavigateTo", "Engine::NavAgent::IsNavigating", "Engine::Render2D::Material",
        "Engine::Render2D::CustomTexture", "Engine::Render2D::ClearCustomTextures", "Engine::Render2D::Scale",
        "Engine::Render2D::Color", "Engine::Render2D::TextSize", "Engine::Render2D::Text", "Engine::Render2D::Rect",
        "Engine::Render2D::Line", "Engine::Render2D::Clip", "Engine::Render2D::Blend",
        "Engine::Game::IsGamepadConnected", "Engine::Game::ScanSaves", "Engine::Game::LoadGameFile",
        "Engine::Game::SaveGameFile", "Engine::Game::SaveConfig", "Engine::Game::GetCanvas",
        "Engine::Game::OnInputEvent", "Engine::Game::RenderOverlay", "Engine::Game::OpenMenu"};
    // Stops the test on a wrong count, so the loop cannot index past the end of the registered
    // names.
    ASSERT_EQ(tables.functionNames.count - first, int32_t(std::size(natives)));
    for (int32_t i = 0; i < int32_t(std::size(natives)); ++i)
        EXPECT_STREQ(tables.functionNames[first + i].CStr(), natives[i]) << i;

    const char* const classes[] = {
        "Core::Object",     "Core::Package",      "Engine::Backdrop",      "Engine::PlayerStart",
        "Engine::Actor",    "Engine::ZoneInfo",   "Engine::MapInfo",       "Engine::Light",
        "Engine::PhysActor", "Engine::Brush",     "Engine::PathNode",      "Engine::Model",
        "Engine::Mover",    "Engine::DynamicLight", "Engine::ParticleEffect", "Engine::NavAgent",
        "Engine::Render2D", "Engine::Game"};
    // Fixes the number of classes before the loop, which reads that many entries from both lists.
    ASSERT_EQ(tables.nativeClasses.count - firstClass, 18);
    for (int32_t i = 0; i < 18; ++i)
        EXPECT_STREQ(tables.nativeClasses[firstClass + i].name.CStr(), classes[i]) << i;
}

// One expectation about a registered class: its number of native fields and, unless field is null,
// the offset of one of them. Inherited fields are not counted, which is why Mover can have 12
// while its base Actor has 14.
struct FieldCase {
    const char* className;
    const char* field;
    size_t offset;
    int32_t fieldCount;
};

TEST_F(EngineNativesTest, NativeFieldsSitAtTheirMembersOffsets)
{
    // The script name need not be the member's name: "parent" is the member called outer.
    // Core::Package has a null field because it registers none, so only its count of 0 is checked.
    const FieldCase cases[] = {
        {"Core::Object", "parent", offsetof(Core::Object, outer), 5},
        {"Core::Object", "name", offsetof(Core::Object, name), 5},
        {"Core::Package", nullptr, 0, 0},
        {"Engine::Actor", "origin", offsetof(Engine::Actor, origin), 14},
        {"Engine::Actor", "state_stack", offsetof(Engine::Actor, state_stack), 14},
        {"Engine::PhysActor", "startLerpOrigin", offsetof(Engine::PhysActor, startLerpOrigin), 14},
        {"Engine::Brush", "shaderParam", offsetof(Engine::Brush, shaderParam), 4},
        {"Engine::Mover", "keyframes", offsetof(Engine::Mover, keyframes), 12},
        {"Engine::Render2D", "resolution", offsetof(Engine::Render2D, resolution), 1},
        {"Engine::Game", "difficulty", offsetof(Engine::Game, difficulty), 7},
    };
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterEngineClasses(run.engine.Get());
    const NativeRegistry& tables = run.engine->compiler->tables;
    for (const FieldCase& c : cases) {
        const int32_t index = tables.FindClass(StringView(c.className, int32_t(std::strlen(c.className))));
        // A negative index means the class was not found, and it must not reach the array access
        // below.
        ASSERT_GE(index, 0) << c.className;
        NativeClassEntry& entry = run.engine->compiler->tables.nativeClasses[index];
        EXPECT_EQ(entry.fields.Count(), c.fieldCount) << c.className;
        if (c.field) {
            const int32_t* offset = entry.fields.FindValue(String(c.field));
            // The lookup yields a pointer to the stored offset, or null for an unknown field, so
            // it is tested before being read.
            ASSERT_NE(offset, nullptr) << c.className << "::" << c.field;
            EXPECT_EQ(*offset, int32_t(c.offset)) << c.className << "::" << c.field;
        }
    }
}

// Each factory builds its engine class in the storage given, and the shared
// destroy callback runs the destructor and leaves the storage alone.
TEST_F(EngineNativesTest, FactoriesBuildInPlaceAndDestroyKeepsTheStorage)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterEngineClasses(run.engine.Get());
    for (const NativeClassEntry& entry : run.engine->compiler->tables.nativeClasses) {
        // Classes registered without a factory cannot be built from script storage here and are
        // passed over.
        if (entry.factory == nullptr)
            continue;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 20 bytes at alignment 8 become (20 + 7) / 8 * 8 = 24.
        void* memory = std::aligned_alloc(size_t(entry.alignment), size_t((entry.size + entry.alignment - 1) /
                                                                            entry.alignment * entry.alignment));
        ASSERT_NE(memory, nullptr);
        entry.factory(memory);
        // An empty child list in raw memory shows that a constructor ran. The cast from void*
        // holds only while Core::Object sits at the very start of each of these classes.
        EXPECT_EQ(static_cast<Core::Object*>(memory)->children.count, 0) << entry.name.CStr();
        // One callback serves all the classes, so it has to reach the right destructor from the
        // pointer alone.
        EXPECT_EQ(entry.destroy, &Engine::NativeClass::DestroyNativeObject);
        entry.destroy(memory);
        // The storage belongs to the caller; a destroy callback that also freed it would make this
        // a double free.
        std::free(memory);
    }
    // Null must be accepted and do nothing.
    Engine::NativeClass::DestroyNativeObject(nullptr);
}

// Declares a script class for Engine::Actor but none for Engine::Light; the last test needs both,
// one to be bound and one to be left alone. Declaring Light here would break its sentinel check.
const char* const kProgram = R"(
int[] __global_prof_level;
namespace Core { native class Object { } }
namespace Engine {
    native class Actor : Core::Object { native float scale; }
    class Crate : Actor { }
}
)";

TEST_F(EngineNativesTest, EachBuildBindsTheEngineClassesToTheirScriptClasses)
{
    ClassRegistry* registry = ClassRegistry::Get();
    ClassDesc* actor = registry->FindClass(Name("Engine::Actor"));
    ClassDesc* light = registry->FindClass(Name("Engine::Light"));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(light, nullptr);
    // The bindings outlive the program they point into: restored at the end
    // for the tests that follow.
    std::vector<std::pair<ClassDesc*, void*>> saved;
    // Saves the present binding of each class the binder may touch; names with no registered
    // engine class are skipped.
    for (const char* name : Engine::NativeClass::BindOrder())
        if (ClassDesc* engineClass = registry->FindClass(Name(name)))
            saved.emplace_back(engineClass, engineClass->instanceBinding);
    int sentinel = 0;
    // The address of a local is a value no binder would produce, so finding it again later proves
    // that the binding was not rewritten, not even to null.
    light->SetInstanceBinding(&sentinel);

    void* bindings[2] = {};
    // Two passes, because the first build and a rebuild take different paths: the first creates
    // the module and calls Init, the second finds its engine already there and calls Reload.
    for (void*& binding : bindings) {
        ScriptModule* module = ScriptModule::Get() ? ScriptModule::Get() : ScriptModule::Create();
        if (module->engine)
            module->Reload();
        else
            module->Init();
        // The length leaves out the terminating zero, so the compiler sees only the source text.
        MemoryStream stream = MemoryStream::FromBuffer(kProgram, int32_t(std::strlen(kProgram)));
        ASSERT_TRUE(module->engine->CompileStream(stream, String("Game.script")));
        ASSERT_TRUE(module->engine->Build(0));
        // Binding looks up the vtables of the built program, so it has to follow both
        // CompileStream and Build.
        ASSERT_TRUE(module->BindProgram());
        binding = actor->instanceBinding;
        EXPECT_NE(binding, nullptr);
        // Compared with the vtable of the current engine, so a pointer left over from the program
        // before the reload would be caught on the second pass.
        EXPECT_EQ(binding, module->engine->FindClassVtable(Name("Engine::Actor")));
        // No script class of that name: the binding stays as it was.
        EXPECT_EQ(light->instanceBinding, &sentinel);
    }
    // Runs before TearDown destroys the module, so no engine class is left pointing at the program
    // or at the local sentinel.
    for (const auto& [engineClass, binding] : saved)
        engineClass->SetInstanceBinding(binding);
}

}  // namespace
