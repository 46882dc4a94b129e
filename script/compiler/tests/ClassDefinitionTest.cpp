// Classes compiled from small sources: virtual slots and the override
// rules, state classes, ignored methods, and the virtual table with its
// three header words in global data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/DefinitionTestSupport.h"

namespace {

using ScriptTest::DefinitionBuild;

// Searches only the direct children of the class definition and gives the slot of the first method
// with that name. A method the class merely inherits gives -2, which keeps it apart from the -1 of
// a method that is declared but not virtual.
int32_t SlotOf(const DefinitionBuild& build, const char* className, const char* method)
{
    // The cast is unchecked, so className must name a class whose definition scope is owned by an
    // AstTypeClass. Nested and namespaced classes need their qualified name, as in "A::Idle".
    const AstTypeClass* definition =
        static_cast<const AstTypeClass*>(build.Type(className)->definitionScope->owner);
    // The child list can hold null entries, so the pointer is tested before its kind.
    for (const AstNode* child : definition->children)
        if (child && child->kind == AST_FUNC && MethodNameOf(child) == method)
            return static_cast<const AstFunc*>(child)->vtableSlot;
    return -2;
}

// Gives the syntax node of the class, which carries virtualSlotCount, the method map and the
// children. The DataType that build.Type finds carries the table's offset and length instead.
AstTypeClass* DefinitionOf(const DefinitionBuild& build, const char* className)
{
    return static_cast<AstTypeClass*>(build.Type(className)->definitionScope->owner);
}

// Shared by three tests. Slot 0 is the destructor's, so A gets Tick 1 and Draw 2; in B the
// override of Draw stays at 2 and Extra takes 3. Fixed, Make and ~A get no slot of their own, so
// changing this source shifts the numbers expected below.
const char* const kShapes = "class A { void Tick() { } void Draw() { } final void Fixed() { } static void Make() { }\n"
                            "          ~A() { } }\n"
                            "class B : A { override void Draw() { } void Extra() { } }\n";

// virtualSlotCount includes the inherited slots: object has 1, A adds Tick and Draw for 3, and B
// adds only Extra for 4, because an override reuses a slot.
TEST(VirtualSlots, OverridesTakeTheBaseSlotNewMethodsTheNextOne)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check(kShapes)) << build.Messages();
    EXPECT_EQ(build.Messages(), "");
    EXPECT_EQ(SlotOf(build, "A", "Tick"), 1);
    EXPECT_EQ(SlotOf(build, "A", "Draw"), 2);
    EXPECT_EQ(SlotOf(build, "A", "Fixed"), -1) << "final methods are called directly";
    EXPECT_EQ(SlotOf(build, "A", "Make"), -1);
    EXPECT_EQ(SlotOf(build, "A", "~A"), -1) << "the destructor is slot 0's";
    EXPECT_EQ(SlotOf(build, "B", "Draw"), 2);
    EXPECT_EQ(SlotOf(build, "B", "Extra"), 3);
    EXPECT_EQ(DefinitionOf(build, "object")->virtualSlotCount, 1);
    EXPECT_EQ(DefinitionOf(build, "A")->virtualSlotCount, 3);
    EXPECT_EQ(DefinitionOf(build, "B")->virtualSlotCount, 4);
}

// B's first free slot depends on how many A has, so numbering B in source order would go wrong.
// Draw must still land on A's slot 2 and Extra on 3, as if A had come first.
TEST(VirtualSlots, ADerivedClassDefinedFirstWaitsForItsBase)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class B : A { override void Draw() { } void Extra() { } }\n"
                            "class A { void Tick() { } void Draw() { } }"))
        << build.Messages();
    EXPECT_EQ(SlotOf(build, "B", "Draw"), 2);
    EXPECT_EQ(SlotOf(build, "B", "Extra"), 3);
    // Neither class declares a field, so the member list is empty while the size is still 16: the
    // size is not just the sum of the members listed here.
    EXPECT_EQ(build.Type("B")->members.count, 0);
    EXPECT_EQ(build.Type("B")->size, 16);
}

// The missing specifier costs a warning only. Check still succeeds and B's Draw shares slot 1 with
// A's, so it overrides just as a marked method would.
TEST(VirtualSlots, AnOverrideWithoutTheSpecifierWarns)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class A { void Draw() { } } class B : A { void Draw() { } }")) << build.Messages();
    EXPECT_EQ(build.Messages(), "w3 1:53: missing override specifier\n");
    EXPECT_EQ(SlotOf(build, "B", "Draw"), 1);
}

// One source that must be refused, with the whole text of the single message it gives, without the
// line end.
struct OverrideRow {
    const char* source;
    const char* message;
};

// The column is that of the token after the method's opening parenthesis, so Draw() and Draw(float
// a) both report 67. The result type row points at the return type instead, column 61. Adding
// final to an override does not excuse it from needing a base method, and a base method that is
// final, static or private is refused even when the derived one lacks the override specifier.
const OverrideRow kOverrideRows[] = {
    {"class A { } class B : A { override void Draw() { } }", "1:46: no virtual override"},
    {"class A { } class B : A { override final void Draw() { } }", "1:52: no virtual override"},
    {"class A { final void Draw() { } } class B : A { void Draw() { } }", "1:59: method already final"},
    {"class A { static void Draw() { } } class B : A { void Draw() { } }", "1:60: method already static"},
    {"class A { private void Draw() { } } class B : A { void Draw() { } }", "1:61: cannot override private method"},
    {"class A { void Draw(int a) { } } class B : A { override void Draw() { } }",
     "1:67: argument count mismatch for virtual method"},
    {"class A { void Draw(int a) { } } class B : A { override void Draw(float a) { } }",
     "1:67: argument type mismatch for virtual method"},
    {"class A { int Draw() { return 1; } } class B : A { override float Draw() { return 1; } }",
     "1:61: result type mismatch for virtual method"},
    {"class A { void Draw() { } state class S { void Hide() { } } }",
     "1:53: state classes cannot add new virtual methods (did you mean final?)"},
};

// Each row gets its own build, so messages cannot carry over. The comparison is with the full
// text, which also proves that one mistake does not set off further messages.
TEST(VirtualSlots, OverrideRulesAreErrors)
{
    for (const OverrideRow& row : kOverrideRows) {
        SCOPED_TRACE(row.source);
        DefinitionBuild build;
        EXPECT_FALSE(build.Check(row.source));
        EXPECT_EQ(build.Messages(), std::string(row.message) + "\n");
    }
}

// A state class has no written base; the class around it becomes its base. Tick therefore keeps
// A's slot 2, after Draw at 1, and the count stays at A's 3. Helper is allowed because a final
// method takes no slot, whereas a new virtual one is an error.
TEST(VirtualSlots, AStateClassRedefinesItsClassMethods)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class A { void Draw() { } void Tick() { } state class Idle { override void Tick() { } "
                            "final void Helper() { } } }"))
        << build.Messages();
    EXPECT_EQ(build.Type("A::Idle")->base.type, build.Type("A"));
    EXPECT_EQ(SlotOf(build, "A::Idle", "Tick"), 2);
    EXPECT_EQ(DefinitionOf(build, "A::Idle")->virtualSlotCount, 3);
}

// The engine's half of the header: its own marks in the two words before
// the DataType word whose address it is given.
class VirtualTables : public ::testing::Test {
protected:
    // The two marks differ, so header words written in the wrong order would fail the test.
    static constexpr uint32_t kEngineMark = 0xe1e1e1e1u;
    static constexpr uint32_t kFinaliserMark = 0xf1f1f1f1u;

    // The delegate has to be bound before Finalize, which builds the tables. It is given the
    // address of the DataType word at table - 4, so address - 8 and address - 4 are the words at
    // table - 12 and table - 8.
    VirtualTables()
    {
        build.compiler.bindVtableHeader.BindLambda([this](uint8_t* address) {
            // Kept as an offset from the start of global data, the same measure as vtableOffset,
            // so the tests can compare the two directly.
            boundOffsets.push_back(int32_t(address - build.compiler.tables.GlobalBase()));
            std::memcpy(address - 8, &kEngineMark, 4);
            std::memcpy(address - 4, &kFinaliserMark, 4);
        });
    }
    // Reads a word of global data by byte offset. Copying the bytes avoids any demand on the
    // alignment of the address.
    uint32_t Word(int32_t offset) const
    {
        uint32_t word = 0;
        std::memcpy(&word, build.compiler.tables.GlobalBase() + offset, 4);
        return word;
    }
    // vtableOffset is the place of slot 0, with the header before it, so slot 2 lies 8 bytes
    // further on. The word is made signed so that an entry without code reads as -1.
    int32_t Entry(const char* className, int32_t slot) const
    {
        return int32_t(Word(build.Type(className)->vtableOffset + 4 * slot));
    }

    DefinitionBuild build;
    std::vector<int32_t> boundOffsets;
};

// Checks the layout after the first round, when the destructors have positions but the ordinary
// methods do not.
TEST_F(VirtualTables, ThreeHeaderWordsThenOneEntryPerSlot)
{
    ASSERT_TRUE(build.Finalize(kShapes)) << build.Messages();
    for (const char* name : {"object", "A", "B"}) {
        SCOPED_TRACE(name);
        const DataType* type = build.Type(name);
        const int32_t table = type->vtableOffset;
        // The header reaches 12 bytes below the table, so a smaller offset would make the reads
        // below start before global data.
        ASSERT_GE(table, 12);
        EXPECT_EQ(type->vtableLength, DefinitionOf(build, name)->virtualSlotCount);
        EXPECT_EQ(Word(table - 12), kEngineMark);
        EXPECT_EQ(Word(table - 8), kFinaliserMark);
        // The header word has 32 bits, so only the low half of the type's address is compared on a
        // 64-bit host.
        EXPECT_EQ(Word(table - 4), uint32_t(reinterpret_cast<uintptr_t>(type)));
        EXPECT_NE(std::find(boundOffsets.begin(), boundOffsets.end(), table - 4), boundOffsets.end());
        EXPECT_EQ(Entry(name, 0), type->destructorFunction);
        // Positions 0 and 1 come before any generated function, and 1 is the shared ret, so a real
        // destructor starts at 2 or later.
        EXPECT_GE(type->destructorFunction, 2);
    }
    EXPECT_EQ(boundOffsets.size(), 3u) << "one binding per class";
    EXPECT_EQ(build.Type("B")->vtableLength, 4);
    // No method has code yet: the finishing rounds fill the rest.
    EXPECT_EQ(Entry("B", 1), -1);
    // A lacks Tick and Draw; B lacks inherited Tick, its own Draw and Extra. Slot 0 is already
    // filled in each class and does not count.
    EXPECT_EQ(build.compiler.IncompleteVtableEntries(), 2 + 3);
}

// Sets the code positions by hand and builds the tables a second time, which stands for a later
// round without generating code. The entries are still word positions at this stage, so the chosen
// numbers must come back unchanged.
TEST_F(VirtualTables, LaterRoundsCopyTheBaseEntriesAndFillOwnMethods)
{
    ASSERT_TRUE(build.Finalize(kShapes)) << build.Messages();
    build.FindFunction("Tick")->codePosition = 100;
    // Both classes declare a Draw, so a search by name alone could not tell them apart. Each is
    // taken from the children of its own class.
    AstNode* draws[2] = {nullptr, nullptr};
    for (AstNode* child : DefinitionOf(build, "A")->children)
        if (child && child->kind == AST_FUNC && MethodNameOf(child) == "Draw")
            draws[0] = child;
    for (AstNode* child : DefinitionOf(build, "B")->children)
        if (child && child->kind == AST_FUNC && MethodNameOf(child) == "Draw")
            draws[1] = child;
    draws[0]->codePosition = 200;
    draws[1]->codePosition = 300;
    build.FindFunction("Extra")->codePosition = 400;
    // The second run fills in the existing tables: the five entries still open after Finalize all
    // have a position now, so the incomplete count falls to 0.
    ASSERT_TRUE(build.Root()->BuildVirtualTables(build.compiler)) << build.Messages();
    EXPECT_EQ(Entry("A", 1), 100);
    EXPECT_EQ(Entry("A", 2), 200);
    EXPECT_EQ(Entry("B", 1), 100) << "inherited";
    EXPECT_EQ(Entry("B", 2), 300) << "overridden";
    EXPECT_EQ(Entry("B", 3), 400);
    EXPECT_EQ(build.compiler.IncompleteVtableEntries(), 0);
    // B does not declare Tick, so SlotOf would give -2 here. The class's own map also holds
    // inherited methods, with the slot they have in the base.
    const int32_t* slot = DefinitionOf(build, "B")->vtableSlots.FindValue(String("Tick"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 1);
}

// Ignoring a method does not remove its slot, since calls through the base still use that index.
// B's entry 1 becomes position 1, the shared ret, and the length stays 3; A's own Tick is
// untouched and still waits for code.
TEST_F(VirtualTables, AnIgnoredMethodKeepsItsSlotOnTheSharedRet)
{
    ASSERT_TRUE(build.Finalize("class A { void Tick() { } void Draw() { } } class B : A { ignores Tick; }"))
        << build.Messages();
    EXPECT_EQ(Entry("B", 1), 1);
    EXPECT_EQ(Entry("A", 1), -1);
    EXPECT_EQ(build.Type("B")->vtableLength, 3);
}

// A missing or final method is reported at the class that ignores it, columns 29 and 35. A method
// both ignored and defined is reported at its definition, column 76.
TEST_F(VirtualTables, IgnoringWhatIsNotThereOrIsDefinedHereFails)
{
    EXPECT_FALSE(build.Finalize("class A { void Tick() { } } class B : A { ignores Missing; }"));
    EXPECT_EQ(build.Messages(), "1:29: ignored method Missing not found or final\n");
    DefinitionBuild defined;
    EXPECT_FALSE(defined.Finalize("class A { void Tick() { } } class B : A { ignores Tick; override void Tick() { } }"));
    EXPECT_EQ(defined.Messages(), "1:76: method already tagged as ignored\n");
    // The word final is reserved only in certain places in C++, so it is a valid variable name
    // here.
    DefinitionBuild final;
    EXPECT_FALSE(final.Finalize("class A { final void Tick() { } } class B : A { ignores Tick; }"));
    EXPECT_EQ(final.Messages(), "1:35: ignored method Tick not found or final\n");
}

}  // namespace

namespace {

// The implied base must be the class inside the namespace, so both types are looked up by their
// full names.
TEST(VirtualSlots, AStateClassInANamespaceDerivesFromItsClass)
{
    ScriptTest::DefinitionBuild build;
    ASSERT_TRUE(build.Check("namespace N { class A { void Tick() { } state class Idle { override void Tick() { } } } }"))
        << build.Messages();
    EXPECT_EQ(build.Type("N::A::Idle")->base.type, build.Type("N::A"));
}

}  // namespace

namespace {

// The whole build: the finishing rounds end with every entry a code address.
TEST(ClassBuild, TablesOfClassesWithoutMethodsPointAtTheirDestructors)
{
    ScriptTest::BuiltScript script;
    // The source of object is put in front because BuiltScript is handed the whole script here. B
    // also shows that ignores without a name is accepted, and S is a struct, so the loop over
    // class tables leaves it out.
    ASSERT_TRUE(script.Build(std::string(ScriptTest::DefinitionBuild::kObjectSource) +
                             "class A { string name; } class B : A { ignores; } struct S { string s; }"))
        << script.Messages();
    ScriptCompiler& compiler = script.Compiler();
    // After a whole build an entry is an address rather than a position: the 32-bit address of the
    // first code word plus 4 bytes per word. A destructor at position 10 is thus expected as
    // codeBase + 40.
    const uint32_t codeBase = uint32_t(reinterpret_cast<uintptr_t>(compiler.code.items));
    for (const char* name : {"object", "A", "B"}) {
        SCOPED_TRACE(name);
        DataType* type = compiler.FindClass(compiler.Intern(StringView(name)));
        ASSERT_NE(type, nullptr);
        uint32_t entry = 0;
        std::memcpy(&entry, compiler.tables.GlobalBase() + type->vtableOffset, 4);
        EXPECT_EQ(entry, codeBase + 4u * uint32_t(type->destructorFunction));
        // Ties the type's record to the function itself: the destructor found by its generated
        // name must start at the same position that slot 0 was computed from.
        EXPECT_EQ(script.FunctionStart((std::string("$dtor$") + name).c_str()), type->destructorFunction);
    }
}

}  // namespace

namespace {

// Gate covers the four ways a slot is filled in one table: its destructor, an override, an ignored
// method and a new method.
TEST(ClassBuild, SlotsHoldTheCodeOfTheMethodsTheClassSees)
{
    ScriptTest::BuiltScript script;
    ASSERT_TRUE(script.Build(std::string(ScriptTest::DefinitionBuild::kObjectSource) +
                             "class Door { int position; void Open() { position = 1; } void Close() { position = 0; } }\n"
                             "class Gate : Door { override void Open() { position = 2; } void Lock() { } ignores Close; }"))
        << script.Messages();
    ScriptCompiler& compiler = script.Compiler();
    const uint32_t codeBase = uint32_t(reinterpret_cast<uintptr_t>(compiler.code.items));
    const auto entry = [&compiler](const char* className, int32_t slot) {
        const DataType* type = compiler.FindClass(compiler.Intern(StringView(className)));
        uint32_t word = 0;
        std::memcpy(&word, compiler.tables.GlobalBase() + type->vtableOffset + 4 * slot, 4);
        return word;
    };
    // Turns a function's first word into the address form that finished tables hold.
    const auto at = [&script, codeBase](const char* function) {
        return codeBase + 4u * uint32_t(script.FunctionStart(function));
    };
    EXPECT_EQ(entry("Door", 1), at("Door::Open"));
    EXPECT_EQ(entry("Door", 2), at("Door::Close"));
    EXPECT_EQ(entry("Gate", 1), at("Gate::Open"));
    EXPECT_EQ(entry("Gate", 2), codeBase + 4u) << "ignored: the shared ret";
    EXPECT_EQ(entry("Gate", 3), at("Gate::Lock"));
    EXPECT_EQ(entry("Gate", 0), at("$dtor$Gate"));
    // The method map of the class type: minus the slot of a virtual method.
    HashedName open("Open");
    // Open has slot 1, so the map gives -1. This is not the -1 of SlotOf, which stands for a
    // method without a slot.
    EXPECT_EQ(compiler.FindClass(compiler.Intern(StringView("Gate")))->FindMethod(open), -1);
}

}  // namespace

namespace {

// Only the presence of the message is checked, so its position and any further messages are left
// open.
TEST(ClassBuild, AWeakPointerIsNotDereferencedDirectly)
{
    ScriptTest::BuiltScript script;
    EXPECT_FALSE(script.Build(std::string(ScriptTest::DefinitionBuild::kObjectSource) +
                              "class A { int x; }\nint f(weak A p) { return p.x; }"));
    EXPECT_NE(script.Messages().find("cannot dereference weak pointer directly"), std::string::npos)
        << script.Messages();
}

TEST(ClassBuild, NewCreatesConstructsAndHoldsAStrongReference)
{
    ScriptTest::BuiltScript script;
    ScriptCompiler& compiler = script.Compiler();
    // Set before Build so that the words stay separate; the text expected below names each one on
    // its own.
    compiler.fusion = 0;
    ASSERT_TRUE(script.Build(std::string(ScriptTest::DefinitionBuild::kObjectSource) +
                             "class Foo { string label; }\nvoid f() { Foo made = new Foo; }"))
        << script.Messages();
    const std::string listing = script.Listing("f");
    const int32_t start = script.FunctionStart("f");
    const int32_t constructor = script.FunctionStart("$ctor$Foo");
    ASSERT_GE(constructor, 0);
    const size_t at = listing.find("bcall \"*NEW\"");
    ASSERT_NE(at, std::string::npos) << listing;
    // The words after *NEW: the call of $ctor$Foo, pop 1, *ADD_STRONG.
    int32_t newWord = start;
    for (size_t i = 0; i < at; ++i)
        newWord += listing[i] == ';' ? 1 : 0;
    // A call's operand counts from the word after the call. With *NEW at 20 the call is at 21, so
    // a constructor at 5 is listed as call -17, which is 5 - 22.
    const std::string expected =
        "bcall \"*NEW\"; call " + std::to_string(constructor - (newWord + 2)) + "; pop 1; bcall \"*ADD_STRONG\"";
    EXPECT_EQ(listing.substr(at, expected.size()), expected) << listing;
}

}  // namespace
