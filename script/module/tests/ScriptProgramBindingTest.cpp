// The built program bound to the module: the profiler level global, global
// constructors and destructors per binding, the engine classes' hook, a
// reload that changes a class's layout, and the game object.
#include <gtest/gtest.h>

#include "app/net/Net.h"
#include "core/memory/ObjectHeap.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "script/module/tests/ScriptProgramFixture.h"

namespace {

// Builds small script programs from text, binds them to the module and checks what binding leaves
// behind in the engine, the class registry and the object heap. The inherited fixture supplies an
// initialised module. Each program is compiled by Build and then bound with BindProgram, after
// which the tests read script globals through GlobalInt or look classes up by name. Counters kept
// in script globals show when constructors and destructors ran. The profiler mode, the game class
// setting and the debug server flag are static state that outlives a module, so TearDown puts them
// back.
class ScriptProgramBindingTest : public ScriptProgramFixture {
protected:
    void TearDown() override
    {
        Profiler::SetMode(0);
        CVars::game_class.value = "DefaultGame";
        ScriptProgramFixture::TearDown();
        ScriptModule::debugServerFlag = false;
    }
    static ClassDesc* Class(const char* name) { return ClassRegistry::Get()->FindClass(Name(name)); }
    int32_t Run(const HashedName& function) const { return module->mainContext->Call(function); }
};

// Counts its constructions and destructions in globals that no global
// constructor writes.
constexpr const char kProbeProgram[] =
    "int[] __global_prof_level;\n"
    "int constructed; int destructed;\n"
    "class Probe { Probe() { constructed += 1; } ~Probe() { destructed += 1; } }\n"
    "Probe probe = new Probe;\n"
    "class Widget : Core::Object { int size; }\n";

TEST_F(ScriptProgramBindingTest, ScriptsReadAndWriteTheProfilerModeThroughTheirGlobal)
{
    ASSERT_TRUE(Build("int[] __global_prof_level;\n"
                      "int seen;\n"
                      "void ReadLevel() { seen = __global_prof_level[0]; }\n"
                      "void WriteLevel() { __global_prof_level[0] = 5; }\n"));
    ASSERT_TRUE(module->BindProgram()) << AllLines();
    Profiler::SetMode(3);
    ASSERT_EQ(Run(HashedName("ReadLevel")), 0);
    EXPECT_EQ(GlobalInt("seen"), 3);
    ASSERT_EQ(Run(HashedName("WriteLevel")), 0);
    EXPECT_EQ(Profiler::GetMode(), 5);
}

TEST_F(ScriptProgramBindingTest, AProgramWithoutTheProfilerGlobalBindsButAnswersFalse)
{
    ASSERT_TRUE(Build("class Widget : Core::Object { int size; }\n"));
    // The answer is false because the program declares no `__global_prof_level`. The script
    // classes are registered all the same, so a caller can't read false as "nothing was bound".
    EXPECT_FALSE(module->BindProgram());
    EXPECT_TRUE(Logged("Error: couldn't find profiler level script variable!"));
    EXPECT_NE(Class("Widget"), nullptr) << "the rest of the binding stands";
}

TEST_F(ScriptProgramBindingTest, GlobalsAreConstructedOncePerBindingAndDestructedBeforeTheNext)
{
    ASSERT_TRUE(Build(kProbeProgram));
    ASSERT_TRUE(module->BindProgram());
    EXPECT_EQ(GlobalInt("constructed"), 1);
    EXPECT_EQ(GlobalInt("destructed"), 0);
    // Kept only to compare addresses. The second binding moves the old descriptor to
    // `retiredClasses`, and while it still exists there the new one can't share its address.
    ClassDesc* firstWidget = Class("Widget");

    ASSERT_TRUE(module->BindProgram());
    // The counters aren't reset by a new binding: the first Probe is destructed (0 to 1) and a
    // second one is constructed (1 to 2).
    EXPECT_EQ(GlobalInt("constructed"), 2);
    EXPECT_EQ(GlobalInt("destructed"), 1);
    ASSERT_NE(Class("Widget"), nullptr);
    EXPECT_NE(Class("Widget"), firstWidget) << "a new descriptor for the new binding";
    // The program declares two classes, but only Widget derives from Core::Object, and the count
    // is 1.
    EXPECT_EQ(module->scriptClasses.count, 1);
    EXPECT_EQ(module->retiredClasses.count, 1);

    EXPECT_TRUE(module->UnbindProgram());
    EXPECT_EQ(GlobalInt("destructed"), 2);
    EXPECT_EQ(Class("Widget"), nullptr);
    EXPECT_EQ(module->scriptClasses.count, 0);
    EXPECT_EQ(module->typeCache.Count(), 0);
    // Unbinding twice is allowed: the second call also answers true and leaves the destructor
    // count at 2.
    EXPECT_TRUE(module->UnbindProgram());
    EXPECT_EQ(GlobalInt("destructed"), 2) << "nothing constructed, nothing destructed";
}

// The engine classes' step comes after the script classes and before the
// global constructors.
TEST_F(ScriptProgramBindingTest, TheEngineClassesHookRunsBetweenClassesAndGlobals)
{
    // Static locals can be used in the lambda without a capture, so the hook can report what it
    // saw back to the test.
    static ScriptEngine* hookEngine;
    static bool widgetBound;
    static int32_t constructedThen;
    hookEngine = nullptr;
    ScriptModule::bindEngineClasses = [](ScriptEngine* engine) {
        hookEngine = engine;
        widgetBound = Class("Widget") != nullptr;
        // Read while the hook runs: the global already has its storage, but Probe's constructor
        // hasn't added 1 to it yet.
        constructedThen = *static_cast<int32_t*>(engine->FindGlobal(String("constructed")));
    };
    ASSERT_TRUE(Build(kProbeProgram));
    ASSERT_TRUE(module->BindProgram());
    EXPECT_EQ(hookEngine, module->engine.Get());
    EXPECT_TRUE(widgetBound);
    EXPECT_EQ(constructedThen, 0);
}

// After a reload the program's class gained fields: objects made by name
// have the new size (under AddressSanitizer an object of the old size would
// be written past by the new constructor).
TEST_F(ScriptProgramBindingTest, AReloadRegistersTheNewLayoutOfAClass)
{
    ASSERT_TRUE(Build("int[] __global_prof_level;\nclass Crate : Core::Object { int weight; }\n"));
    ASSERT_TRUE(module->BindProgram());
    // The size is copied out because the reload removes Crate from the registry.
    const int32_t oldSize = Class("Crate")->size;
    // Held across the reload on purpose, so that the live object report has exactly one object to
    // count.
    Ref<Core::Object> survivor(ClassDesc::CreateInstance(Core::Object::StaticClass()));

    module->Reload();
    EXPECT_TRUE(Logged("Object heap contains live objects after ScriptModule deinit: count = 1"));
    EXPECT_EQ(Class("Crate"), nullptr);
    ASSERT_TRUE(Build("int[] __global_prof_level;\n"
                      "class Crate : Core::Object { int weight; int extra[64]; int added;\n"
                      "  Crate() { weight = 3; extra[63] = 9; } }\n"));
    // Drops the lines of the first binding and the reload, so the check for a duplicate class sees
    // only the second binding.
    log.lines.clear();
    ASSERT_TRUE(module->BindProgram());
    EXPECT_FALSE(LoggedPrefix("warning: class already exists")) << AllLines();

    ClassDesc* crate = Class("Crate");
    ASSERT_NE(crate, nullptr);
    // `extra` alone adds 64 * 4 = 256 bytes, and `added` comes on top, hence strictly greater.
    EXPECT_GT(crate->size, oldSize + 64 * 4);
    Ref<Core::Object> made(ClassRegistry::Get()->CreateObject(Name("Crate")));
    ASSERT_NE(made.Get(), nullptr);
    // Crate has no native type, so its fields are read at the offsets that its property
    // descriptors give.
    const char* bytes = reinterpret_cast<const char*>(made.Get());
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + crate->FindProperty(Name("weight"), false)->offset), 3);
    // The script constructor never assigns `added`, so this checks that a new object's untouched
    // field starts at zero.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + crate->FindProperty(Name("added"), false)->offset), 0);
    made.Reset();
    survivor.Reset();
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);
}

TEST_F(ScriptProgramBindingTest, TheGameObjectIsKeptOnlyWhenItIsAGame)
{
    ASSERT_TRUE(Build("int[] __global_prof_level;\n"
                      "int destructed;\n"
                      "namespace Engine { class Game : Core::Object { ~Game() { destructed += 1; } } }\n"
                      "class MyGame : Engine::Game { }\n"
                      "class Prop : Core::Object { ~Prop() { destructed += 1; } }\n"));
    ASSERT_TRUE(module->BindProgram());

    CVars::game_class.value = "MyGame";
    Core::Object* first = module->CreateGameObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(module->gameObject.Get(), first);
    EXPECT_EQ(first->classDesc, Class("MyGame"));
    // The one strong reference is the module's own; `first` is a plain pointer and doesn't keep
    // the object alive.
    EXPECT_EQ(Core::Object::StrongCount(first), 1);

    Core::Object* second = module->CreateGameObject();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(GlobalInt("destructed"), 1) << "the previous game object is released";

    // Destructions add up across the rows. One game is already gone; the Prop row releases the
    // second game (2) and the rejected Prop itself (3). No class is called Nobody, so nothing is
    // made and the count stays at 3.
    const struct {
        const char* gameClass;
        int32_t destructedAfter;
    } notGames[] = {{"Prop", 3}, {"Nobody", 3}};
    for (const auto& row : notGames) {
        CVars::game_class.value = row.gameClass;
        EXPECT_EQ(module->CreateGameObject(), nullptr) << row.gameClass;
        EXPECT_EQ(module->gameObject.Get(), nullptr) << row.gameClass;
        EXPECT_EQ(GlobalInt("destructed"), row.destructedAfter) << row.gameClass;
        EXPECT_EQ(ObjectHeap::LiveCount(), 0) << row.gameClass;
    }
}

// With the debugger's network module started by Init, a reload keeps the
// module's one start of it.
TEST_F(ScriptProgramBindingTest, AReloadKeepsOneStartOfTheNetworkModule)
{
    // The fixture's module has already been through Init, so it is replaced by one whose Init sees
    // the flag set.
    ScriptModule::Destroy();
    ScriptModule::debugServerFlag = true;
    module = ScriptModule::Create();
    module->Init();
    ASSERT_EQ(Net::UserCount(), 1);
    module->Reload();
    EXPECT_EQ(Net::UserCount(), 1);
    ScriptModule::Destroy();
    EXPECT_EQ(Net::UserCount(), 0);
}

}  // namespace
