// Script classes as engine classes: which classes are bound and in which
// order, duplicates, untranslatable fields, pointer targets, the bytecode
// listing, and instances made, saved, loaded and destroyed through the
// class registry.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/CVarTable.h"
#include "core/text/HashedName.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/module/ScriptClassBinding.h"
#include "script/module/tests/ScriptProgramFixture.h"

namespace {

// Compiles small script programs, binds their classes and checks what engine code then sees. A
// test calls Build first and Bind after it; Bind enters BindScriptClasses directly, so the other
// steps of BindProgram, such as the global constructors, are not part of it. Results are read from
// the class registry, from the module's list of bound classes and from the captured log. Script
// globals such as destructed count the runs of script constructors and destructors, which makes
// the script side visible from C++.
class ScriptClassBindingTest : public ScriptProgramFixture {
protected:
    void TearDown() override
    {
        // The variable is global to the process; left at 1, it would make later tests' bindings
        // print the listing too. Doing this in TearDown covers a test that stopped at a failed
        // assertion.
        CVars::script_show_bytecode.value = 0;
        ScriptProgramFixture::TearDown();
    }
    void Bind() { BindScriptClasses(module->engine.Get(), module->scriptClasses, module->typeCache); }
    static ClassDesc* Class(const char* name) { return ClassRegistry::Get()->FindClass(Name(name)); }
    int32_t TypeIndex(const char* name) const
    {
        for (const DataType* type : module->engine->compiler->types)
            if (type->name == name)
                return type->typeIndex;
        return -1;
    }
    // The position in scriptClasses is the order of binding, unlike TypeIndex, which gives the
    // order in the compiler's table.
    int32_t BoundIndex(const char* name) const
    {
        for (int32_t i = 0; i < module->scriptClasses.count; ++i)
            if (module->scriptClasses[i]->className == Name(name))
                return i;
        return -1;
    }
};

TEST_F(ScriptClassBindingTest, BasesAreRegisteredBeforeTheirDerivedClasses)
{
    // B is written before its base A on purpose, so that following the source order would register
    // them the wrong way round.
    ASSERT_TRUE(Build("class B : A { int b; }\n"
                      "class A : Core::Object { int a; }\n"
                      "class Loose { int x; }\n"));
    // Guards the test itself: if the table listed A first, a binder that ignored bases would pass
    // as well.
    ASSERT_LT(TypeIndex("B"), TypeIndex("A")) << "the table must list the derived class first";
    Bind();
    // Two of the three classes: Loose does not derive from Core::Object and is passed over.
    ASSERT_EQ(module->scriptClasses.count, 2);
    EXPECT_EQ(BoundIndex("A"), 0);
    EXPECT_EQ(BoundIndex("B"), 1);
    ASSERT_NE(Class("B"), nullptr);
    EXPECT_EQ(Class("B")->parentClassName, Name("A"));
    EXPECT_EQ(Class("B")->parent, Class("A"));
    EXPECT_EQ(Class("A")->parent, Core::Object::StaticClass());
    EXPECT_EQ(Class("A")->instanceFlags, Core::Object::kFlagScriptClass);
    EXPECT_TRUE(Class("B")->IsAName(Name("Core::Object")));
    // The second argument decides whether the search goes on into the parent classes: with false,
    // only B's own field b can be found.
    EXPECT_EQ(Class("B")->FindProperty(Name("a"), false), nullptr) << "inherited fields belong to the parent";
    EXPECT_NE(Class("B")->FindProperty(Name("a"), true), nullptr);

    EXPECT_EQ(Class("Loose"), nullptr) << "derived from object, not from Core::Object";
    EXPECT_EQ(ClassRegistry::Get()->CreateObject(Name("Loose")), nullptr);
}

TEST_F(ScriptClassBindingTest, InstancesAreMadeAndDestroyedThroughTheClassRegistry)
{
    ASSERT_TRUE(Build("int constructed; int destructed;\n"
                      "class Counter : Core::Object { int start; string label;\n"
                      "  Counter() { start = 7; label = \"made\"; constructed += 1; }\n"
                      "  ~Counter() { destructed += 1; } }\n"));
    Bind();
    ClassDesc* counterClass = Class("Counter");
    ASSERT_NE(counterClass, nullptr);
    // The script compiler lays out the object and no C++ struct mirrors it, so the test finds the
    // field through its property's offset.
    const int32_t startOffset = counterClass->FindProperty(Name("start"), false)->offset;

    Core::Object* object = ClassRegistry::Get()->CreateObject(Name("Counter"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->classDesc, counterClass);
    EXPECT_EQ(object->flags & Core::Object::kFlagScriptClass, Core::Object::kFlagScriptClass);
    EXPECT_NE(object->scriptBinding, nullptr) << "the script constructor installs the class's vtable";
    // A new object comes back with no strong reference. The caller must either take one, as the
    // Ref further down does, or destroy the object itself.
    EXPECT_EQ(Core::Object::StrongCount(object), 0);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(object) + startOffset), 7);
    EXPECT_EQ(GlobalInt("constructed"), 1);

    // No reference was taken, so there is no last release to trigger the teardown; the class is
    // asked for it directly.
    counterClass->DestroyInstance(object, false);
    EXPECT_EQ(GlobalInt("destructed"), 1);
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);

    Ref<Core::Object> counted(ClassRegistry::Get()->CreateObject(Name("Counter")));
    counted.Reset();                                       // the last reference tears it down
    // One run from DestroyInstance and one from the released reference: both ways must reach the
    // script destructor, and exactly once for each object.
    EXPECT_EQ(GlobalInt("destructed"), 2);
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);
}

TEST_F(ScriptClassBindingTest, ARegisteredNameKeepsItsClass)
{
    // A native class takes the name before the script program is bound. It has the size of a bare
    // Core::Object, without the script class's size field.
    auto* first = new ClassDesc("Widget", "Core::Object", int32_t(sizeof(Core::Object)), int32_t(alignof(Core::Object)), 0);
    first->construct.BindFunction(&ConstructCoreObjectInPlace);
    first->destroy.BindLambda([](Core::Object* object) { object->~Object(); });
    ClassRegistry::Get()->AddClass(first);
    ASSERT_TRUE(Build("class Widget : Core::Object { int size; }\nclass Gadget : Core::Object { }\n"));
    Bind();
    EXPECT_TRUE(Logged("warning: class already exists: `Widget' => skipping script class"));
    // Only Gadget is counted; the skipped Widget does not enter the module's list.
    ASSERT_EQ(module->scriptClasses.count, 1);
    EXPECT_EQ(Class("Widget"), first);
    Ref<Core::Object> made(ClassRegistry::Get()->CreateObject(Name("Widget")));
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_EQ(made->scriptBinding, nullptr) << "a native object of the first class";
    // The object has to go before its class is deleted; left to the end of the scope, the
    // reference would be released after the descriptor was gone.
    made.Reset();
    delete first;
}

TEST_F(ScriptClassBindingTest, FieldsTheRegistryCannotHoldAreSkipped)
{
    // The char field stands first, so the fields after it also show that binding goes on past one
    // it cannot translate.
    ASSERT_TRUE(Build("class Settings : Core::Object { char letter; transient editable int tuned; int plain; }\n"
                      "placeable class Prop : Core::Object { }\n"));
    Bind();
    ClassDesc* settings = Class("Settings");
    ASSERT_NE(settings, nullptr) << "the class is still bound";
    EXPECT_TRUE(Logged("cannot bind char to native RTTI"));
    EXPECT_EQ(settings->FindProperty(Name("letter"), false), nullptr);
    ASSERT_NE(settings->FindProperty(Name("tuned"), false), nullptr);
    // Both bits together: BindScriptProperties adds kNotSaved for transient and kDesignerSet for
    // editable.
    EXPECT_EQ(settings->FindProperty(Name("tuned"), false)->flags, 5u);
    EXPECT_EQ(settings->FindProperty(Name("plain"), false)->flags, 0u);
    EXPECT_EQ(settings->registrationFlags, 0);
    ASSERT_NE(Class("Prop"), nullptr);
    EXPECT_EQ(Class("Prop")->registrationFlags, 1) << "placeable";
}

TEST_F(ScriptClassBindingTest, PointersGetTheirTargetsOnceEveryClassIsBound)
{
    // Early points at Late, and Late derives from Early. Bases are bound first, so Late cannot
    // exist yet when Early's fields are bound, and the targets have to be filled in afterwards.
    ASSERT_TRUE(Build("class Early : Core::Object { Late strongLate; weak Late weakLate; raw Late rawLate; Loose loose; }\n"
                      "class Late : Early { }\n"
                      "class Loose { }\n"));
    Bind();
    // Confirms that order; with Late bound first, the test would not exercise the later step.
    ASSERT_EQ(BoundIndex("Early"), 0);
    ClassDesc* early = Class("Early");
    const TypeDesc* strongLate = early->FindProperty(Name("strongLate"), false)->type;
    EXPECT_EQ(strongLate->element, Class("Late")->GetSelfType());
    EXPECT_EQ(strongLate->elementName, Name("Late"));
    EXPECT_EQ(early->FindProperty(Name("weakLate"), false)->type->element, Class("Late")->GetSelfType());
    EXPECT_EQ(early->FindProperty(Name("rawLate"), false)->type->element, nullptr) << "raw pointers get none";
    // Loose is never bound, so the search for its class fails and is logged. The property itself
    // remains, with a pointer type that has no target.
    EXPECT_EQ(early->FindProperty(Name("loose"), false)->type->element, nullptr);
    EXPECT_TRUE(Logged("error: pointer class not found: `Loose'"));
}

TEST_F(ScriptClassBindingTest, TheBytecodeListingHasOneLinePerCodeWord)
{
    ASSERT_TRUE(Build("int Twice(int x) { return x * 2; }\n"));
    // Taken from the engine rather than written as a number, so a change in the generated code
    // does not break the test.
    const int32_t words = module->engine->GetCodeSize();
    ASSERT_GT(words, 0);

    // The variable is still 0 here, so this binding must stay silent about the bytecode.
    Bind();
    EXPECT_FALSE(Logged("\nscript bytecode:"));

    CVars::script_show_bytecode.value = 1;
    // Drops what the first binding logged, so that the indices below count from the listing's
    // heading.
    log.lines.clear();
    Bind();
    // The three extra lines are the heading, the rule under it and an empty last line. With 10
    // code words there would be 13 lines: words 0 to 9 at indices 2 to 11, and the empty one at
    // 12.
    ASSERT_EQ(int32_t(log.lines.size()), words + 3) << AllLines();
    EXPECT_EQ(log.lines[0], "\nscript bytecode:");
    EXPECT_EQ(log.lines[1], "----------------");
    EXPECT_EQ(log.lines[2], module->engine->DisassembleWord(0).CStr());
    EXPECT_EQ(log.lines[size_t(words) + 1], module->engine->DisassembleWord(words - 1).CStr());
    EXPECT_EQ(log.lines.back(), "");
}

// A package holding an object of a script class: its fields, a delegate to
// one of its methods and a function pointer come back from the bytes.
TEST_F(ScriptClassBindingTest, AnInstanceRoundTripsThroughAPackage)
{
    // The fields cover different ways of saving: a plain value, a string, a delegate and a
    // function pointer that go by name, and a transient field that must not be written.
    ASSERT_TRUE(Build("int destructed;\n"
                      "void Fire() { }\n"
                      "class Crate : Core::Object { int weight; string label; void delegate() onOpen;\n"
                      "  void function() onFire; transient int scratch;\n"
                      "  void Open() { weight += 1; }\n"
                      "  ~Crate() { destructed += 1; } }\n"));
    Bind();
    ClassDesc* crate = Class("Crate");
    ASSERT_NE(crate, nullptr);
    // Gives a field's address in an object; the caller casts it to the field's type, which must
    // match the script declaration.
    auto at = [crate](Core::Object* object, const char* field) {
        return reinterpret_cast<char*>(object) + crate->FindProperty(Name(field), false)->offset;
    };

    // Both packages get the same name and the serializer hook. The hook has to be in place before
    // Save and Load, since the delegate and the function pointer depend on it.
    auto newPackage = [] {
        auto* package = static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass()));
        package->name = Name("*map");
        package->hook.BindFunction(&ScriptModule::InstallCurrentSerializerHooks);
        return Ref<Core::Package>(package);
    };
    Ref<Core::Package> source = newPackage();
    Core::Object* saved = source->CreateObject(Name("Crate"), false);
    ASSERT_NE(saved, nullptr);
    ScriptEngine& engine = *module->engine;
    // Looked up in the built program, so the values stored in the object are ones the hooks can
    // turn back into names.
    const uint32_t fire = engine.GetFunctionAddress(engine.FindFunction(HashedName("Fire")));
    const uint32_t open = engine.GetFunctionAddress(engine.FindMethodIndex(HashedName("Open"), Name("Crate"), true));
    *reinterpret_cast<int32_t*>(at(saved, "weight")) = 40;
    *reinterpret_cast<String*>(at(saved, "label")) = String("fragile");
    *reinterpret_cast<ScriptDelegateValue*>(at(saved, "onOpen")) = ScriptDelegateValue{saved, open};
    *reinterpret_cast<uint32_t*>(at(saved, "onFire")) = fire;
    *reinterpret_cast<int32_t*>(at(saved, "scratch")) = 99;

    MemoryStream bytes;
    ASSERT_TRUE(source->Save(bytes, false)) << AllLines();
    // Saving leaves the stream at its end; loading has to start at the first byte.
    bytes.Rewind();
    Ref<Core::Package> target = newPackage();
    ASSERT_TRUE(target->Load(bytes)) << AllLines();
    ASSERT_EQ(target->children.count, 1);
    Core::Object* loaded = target->children[0];
    EXPECT_EQ(loaded->classDesc, crate);
    EXPECT_NE(loaded->scriptBinding, nullptr);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(at(loaded, "weight")), 40);
    EXPECT_STREQ(reinterpret_cast<String*>(at(loaded, "label"))->CStr(), "fragile");
    const ScriptDelegateValue onOpen = *reinterpret_cast<ScriptDelegateValue*>(at(loaded, "onOpen"));
    // The saved object is still alive under the same names, so this shows that the delegate was
    // bound to the loaded copy and not to the original.
    EXPECT_EQ(onOpen.object, loaded);
    EXPECT_EQ(onOpen.function, open);
    // The same program is still bound, so resolving the name must give the very address that was
    // stored.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(at(loaded, "onFire")), fire);
    // The saved object held 99; 0 shows that the value did not travel with the bytes.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(at(loaded, "scratch")), 0) << "transient: not saved";

    source.Reset();
    target.Reset();
    // One run for the saved crate and one for the loaded crate, each released with its package.
    EXPECT_EQ(GlobalInt("destructed"), 2);
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);
}

// Engine code growing a script array field of a bound class (operation 6)
// gets elements the script's constructor has run on.
TEST_F(ScriptClassBindingTest, GrowingAnArrayFieldConstructsItsElements)
{
    // The constructor stores 4 rather than 0, so memory that was merely cleared would not pass.
    ASSERT_TRUE(Build("struct Slot { int filled; Slot() { filled = 4; } }\n"
                      "class Rack : Core::Object { array<Slot> slots; }\n"));
    Bind();
    ClassDesc* rack = Class("Rack");
    ASSERT_NE(rack, nullptr);
    const PropertyDesc* slots = rack->FindProperty(Name("slots"), false);
    ASSERT_NE(slots, nullptr);
    Ref<Core::Object> object(ClassRegistry::Get()->CreateObject(Name("Rack")));
    void* array = reinterpret_cast<char*>(object.Get()) + slots->offset;
    // The accessor passes this to the VM as a request for three elements; no buffer is needed,
    // because no element is copied in or out.
    slots->type->arrayOps.Invoke(ArrayOp::kSetCount, array, nullptr, 3);
    ASSERT_EQ(slots->type->arrayOps.Invoke(ArrayOp::kCount, array, nullptr, 0), 3);
    // The array begins with the pointer to its elements, and a Slot is a single int, so the
    // elements can be read as consecutive int32_t values.
    const int32_t* items = *static_cast<int32_t* const*>(array);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(items[i], 4) << i;
}

// A thread without a context of its own still gets a valid object, of the
// native base only, which it can release.
TEST_F(ScriptClassBindingTest, WithoutAThreadContextTheInstanceIsANativeObject)
{
    ASSERT_TRUE(Build("int destructed;\nclass Crate : Core::Object { string label; ~Crate() { destructed += 1; } }\n"));
    Bind();
    // Makes the test's own thread look like one that never got a script context; the engine and
    // the bound classes stay in place.
    module->threadContexts.Clear();
    Ref<Core::Object> object(ClassRegistry::Get()->CreateObject(Name("Crate")));
    ASSERT_NE(object.Get(), nullptr);
    EXPECT_TRUE(Logged("error: cannot construct script class Crate on this thread"));
    // The object still reports the script class, although only its native part was constructed.
    EXPECT_EQ(object->classDesc, Class("Crate"));
    EXPECT_EQ(object->scriptBinding, nullptr);
    object.Reset();
    // The script constructor never ran, so label was never set up, and the script destructor must
    // not run on it either.
    EXPECT_EQ(GlobalInt("destructed"), 0);
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);
}

}  // namespace
