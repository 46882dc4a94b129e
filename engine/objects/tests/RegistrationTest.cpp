/*
 * Checks a hand-written table of the sixteen engine classes against what the class registry holds
 * after InitEngineClasses: parent, size, alignment, flags and namespace. A row keeps the class's
 * static accessor as a function pointer, so one loop can compare it with a lookup by name, create
 * an object by name, or see that it returns null after shutdown. The fixture tests work on classes
 * that are already registered. The lifetime and death tests start Core, Geom and Image themselves,
 * because they check what happens when that sequence is complete, incomplete or disturbed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/Game.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PathNode.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "geom/Geom.h"
#include "image/Image.h"

namespace {

struct ClassRow {
    const char* name;
    const char* parent;
    // Stored as a function, not as a descriptor, because the answer changes: it is the registered
    // descriptor while the classes are up and null after ShutdownEngineClasses.
    ClassDesc* (*staticClass)();
    int32_t size;
    int32_t alignment;
    int32_t classFlag;
};

// Size and alignment are taken from T, so a new field in a class needs no edit here. Name, parent
// and flag are typed by hand and have to change together with the registration.
template <typename T>
ClassRow Row(const char* name, const char* parent, int32_t classFlag)
{
    return {name, parent, &T::StaticClass, int32_t(sizeof(T)), int32_t(alignof(T)), classFlag};
}

// The table's order, parents first.
const std::vector<ClassRow>& EngineClassRows()
{
    using namespace Engine;
    // Built on the first call and shared from then on. It holds no descriptors, so it stays usable
    // when a test takes the registry down and up again.
    static const std::vector<ClassRow> kRows = {
        Row<Actor>("Engine::Actor", "Core::Object", 0),
        Row<Backdrop>("Engine::Backdrop", "Engine::Actor", 1),
        Row<Light>("Engine::Light", "Engine::Actor", 1),
        Row<PhysActor>("Engine::PhysActor", "Engine::Actor", 0),
        Row<PlayerStart>("Engine::PlayerStart", "Engine::Actor", 1),
        Row<MapInfo>("Engine::MapInfo", "Core::Object", 0),
        Row<ZoneInfo>("Engine::ZoneInfo", "Engine::Actor", 1),
        Row<Brush>("Engine::Brush", "Engine::PhysActor", 0),
        Row<Mover>("Engine::Mover", "Engine::Brush", 1),
        Row<PathNode>("Engine::PathNode", "Engine::Actor", 1),
        Row<Model>("Engine::Model", "Engine::Actor", 0),
        Row<ParticleEffect>("Engine::ParticleEffect", "Engine::Actor", 0),
        Row<DynamicLight>("Engine::DynamicLight", "Engine::Actor", 0),
        Row<NavAgent>("Engine::NavAgent", "Engine::PhysActor", 0),
        Row<Render2D>("Engine::Render2D", "Core::Object", 0),
        Row<Game>("Engine::Game", "Engine::Actor", 0),
    };
    return kRows;
}

TEST_F(EngineClassesTest, SixteenClassesWithTheirParentsSizesAndFlags)
{
    ASSERT_EQ(EngineClassRows().size(), 16u);
    for (const ClassRow& row : EngineClassRows()) {
        SCOPED_TRACE(row.name);
        ClassDesc* desc = Class(row.name);
        ASSERT_NE(desc, nullptr);
        // Compares pointers: the accessor and the lookup by name must lead to the same descriptor
        // object, not just to equal ones.
        EXPECT_EQ(row.staticClass(), desc);
        EXPECT_EQ(desc->parent, Class(row.parent));
        EXPECT_EQ(desc->size, row.size);
        EXPECT_EQ(desc->alignment, row.alignment);
        EXPECT_EQ(desc->registrationFlags, row.classFlag);
        EXPECT_EQ(desc->nameSpace, Name("Engine"));
    }
    // The loop takes its alignment from alignof and would follow a change in the class; this
    // literal would not.
    EXPECT_EQ(Engine::ParticleEffect::StaticClass()->alignment, 8) << "the one class aligned to 8";
}

TEST_F(EngineClassesTest, MoverIsABrushAPhysActorAnActorAndAnObject)
{
    const ClassDesc* mover = Engine::Mover::StaticClass();
    // IsA counts the class itself, so Mover is in its own list. The two checks after the loop
    // cover a class outside the chain and the downward direction, from Brush to Mover.
    for (const char* ancestor : {"Engine::Mover", "Engine::Brush", "Engine::PhysActor", "Engine::Actor", "Core::Object"})
        EXPECT_TRUE(mover->IsA(Class(ancestor))) << ancestor;
    EXPECT_FALSE(mover->IsA(Class("Engine::Light")));
    EXPECT_FALSE(Engine::Brush::StaticClass()->IsA(mover));
}

TEST_F(EngineClassesTest, ObjectsMadeByNameCarryTheirOwnClass)
{
    for (const ClassRow& row : EngineClassRows()) {
        SCOPED_TRACE(row.name);
        Core::Object* object = ClassRegistry::Get()->CreateObject(Name(row.name));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->classDesc, row.staticClass()) << "not Core::Object's, as the constructor leaves it";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % uintptr_t(row.alignment), 0u);
        // CreateObject hands out an object with a count of zero, so one AddRef and one Release
        // give up its only reference.
        object->AddRef();
        object->Release();
    }
    // A constructor alone leaves Core::Object's descriptor.
    Engine::Light plain;
    EXPECT_EQ(plain.classDesc, Core::Object::StaticClass());
}

TEST_F(EngineClassesTest, FourClassesHaveNoPropertiesOfTheirOwn)
{
    // Only registered properties count: Render2D has C++ fields such as resolution and projection
    // and still reports 0.
    for (const char* name : {"Engine::Backdrop", "Engine::PlayerStart", "Engine::Game", "Engine::Render2D"}) {
        EXPECT_EQ(Class(name)->properties.count, 0) << name;
        EXPECT_EQ(Class(name)->types.count, 0) << name;
    }
}

TEST_F(EngineClassesTest, DeleteMarksTheActorItsModelAndItsEffectOnly)
{
    Core::Object* actorObject = ClassRegistry::Get()->CreateObject(Name("Engine::Actor"));
    auto* actor = static_cast<Engine::Actor*>(actorObject);
    actor->AddRef();
    // There is no AddRef for the model here: the assignment itself takes the reference, which is
    // why its strongCount reads 1 below.
    actor->renderInfo.model = static_cast<Engine::Model*>(ClassRegistry::Get()->CreateObject(Name("Engine::Model")));
    actor->renderInfo.particleEffect =
        static_cast<Engine::ParticleEffect*>(ClassRegistry::Get()->CreateObject(Name("Engine::ParticleEffect")));
    actor->Delete();
    constexpr uint32_t kDeleteRequested = 0x10000000u;
    // Compares the whole flags word, so any other bit set by creation or by Delete would fail too.
    EXPECT_EQ(actor->flags, kDeleteRequested);
    EXPECT_EQ(actor->renderInfo.model->flags, kDeleteRequested);
    EXPECT_EQ(actor->renderInfo.particleEffect->flags, kDeleteRequested);
    EXPECT_EQ(actor->strongCount, 1) << "nothing destroyed";
    EXPECT_EQ(actor->renderInfo.model->strongCount, 1);
    actor->Release();
}

TEST(EngineClassesLifetime, ShutdownLeavesOnlyCoreClasses)
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    // A baseline instead of a fixed number, so the test does not depend on how many classes Core,
    // Geom and Image register.
    const int32_t before = ClassRegistry::Get()->GetSortedClasses().count;
    InitEngineClasses();
    EXPECT_EQ(ClassRegistry::Get()->GetSortedClasses().count, before + 16);
    ShutdownEngineClasses();
    for (const ClassRow& row : EngineClassRows())
        EXPECT_EQ(row.staticClass(), nullptr) << row.name;
    // The null accessors alone would not show a descriptor left behind in the registry, so what
    // remains is searched by namespace as well.
    Array<ClassDesc*> remaining = ClassRegistry::Get()->GetSortedClasses();
    for (ClassDesc* desc : remaining)
        EXPECT_NE(desc->nameSpace, Name("Engine")) << desc->className.ToString().CStr();
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Core::Object")), nullptr);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Core::Package")), nullptr);
    // A second walk up and down after a full one works the same.
    InitEngineClasses();
    EXPECT_NE(Engine::Game::StaticClass(), nullptr);
    ShutdownEngineClasses();
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
}

TEST(EngineClassesDeathTest, WithoutGeomTheRenderBoxTypeIsMissing)
{
    // The statement runs in a child process, so its exit does not end the test run. Geom::Init is
    // not called, so Geom::Box3 is unknown when the engine classes look up their property types.
    EXPECT_EXIT(
        {
            StartCoreWithLogOnStderr();
            Image::Init();
            InitEngineClasses();
        },
        ::testing::ExitedWithCode(1), "Property type not found for Geom::Box3");
}

TEST(EngineClassesDeathTest, UnregisteringAClassTheRegistryLacksIsFatal)
{
    // Engine::Game is taken out behind the back of ShutdownEngineClasses, which then fails to find
    // it and ends the process with code 1.
    EXPECT_EXIT(
        {
            StartCoreWithLogOnStderr();
            Geom::Init();
            Image::Init();
            InitEngineClasses();
            ClassRegistry::Get()->RemoveClass(Name("Engine::Game"));
            ShutdownEngineClasses();
        },
        ::testing::ExitedWithCode(1), "Couldn't delete class Engine::Game");
}

}  // namespace
