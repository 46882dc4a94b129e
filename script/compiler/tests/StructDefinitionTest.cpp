// Struct and class definitions compiled from small sources: the layouts and
// the inherited members, read back from the DataType records; the
// diagnostics of the types pass.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/DefinitionTestSupport.h"

namespace {

using ScriptTest::DefinitionBuild;

// The offset counts from the start of the whole object, so a derived type's first own member
// starts after the bytes of its base.
struct MemberRow {
    const char* name;
    int32_t offset;
};

// The members list holds what the type itself declares and stores per object. Inherited, static
// and constexpr members are left out: the row with a static s and a constexpr k lists just a, at
// offset 0. A plain const member does take room, as the row with k alone shows.
struct LayoutRow {
    const char* source;
    const char* type;
    int32_t size;
    int32_t alignment;
    std::vector<MemberRow> members;
};

// A member starts where the previous one ended, rounded up to its own alignment; the size is the
// last end rounded up to the type's alignment. In the first row a ends at 1, b moves up to 4 and
// ends at 8, c ends at 9, and 9 rounds up to 12. With alignas(16) the same 9 becomes 16. Base
// bytes come first: y follows the single byte of B at 1, and the class members here start at 16,
// the size an empty class takes from object.
const LayoutRow kLayoutRows[] = {
    {"struct S { byte a; int b; byte c; }", "S", 12, 4, {{"a", 0}, {"b", 4}, {"c", 8}}},
    {"struct alignas(16) S { byte a; int b; byte c; }", "S", 16, 16, {{"a", 0}, {"b", 4}, {"c", 8}}},
    {"struct S { byte a; byte b; short c; }", "S", 4, 2, {{"a", 0}, {"b", 1}, {"c", 2}}},
    {"struct S { byte a; double d; }", "S", 16, 8, {{"a", 0}, {"d", 8}}},
    {"struct S { int a, b; long c; }", "S", 16, 8, {{"a", 0}, {"b", 4}, {"c", 8}}},
    {"struct S { byte a; int[3] v; }", "S", 16, 4, {{"a", 0}, {"v", 4}}},
    {"struct S { string s; byte b; }", "S", 8, 4, {{"s", 0}, {"b", 4}}},
    {"struct S { const int k = 3; }", "S", 4, 4, {{"k", 0}}},
    {"struct S { static int s; constexpr int k = 3; int a; }", "S", 4, 4, {{"a", 0}}},
    {"struct B { byte x; } struct S : B { byte y; int z; }", "S", 8, 4, {{"y", 1}, {"z", 4}}},
    {"struct S { T t; byte b; } struct T { short a, b, c; }", "S", 8, 2, {{"t", 0}, {"b", 6}}},
    {"class A { } class B : A { int i; }", "B", 20, 4, {{"i", 16}}},
    {"class A { } class B : A { A other; byte b; }", "B", 24, 4, {{"other", 16}, {"b", 20}}},
    {"const int N = 8; struct alignas(N) S { byte a; }", "S", 8, 8, {{"a", 0}}},
    {"struct alignas(4 * 8) S { int a; }", "S", 32, 32, {{"a", 0}}},
    {"class A { } class B : A { weak A w; raw A r; }", "B", 24, 4, {{"w", 16}, {"r", 20}}},
    {"struct Pair<T> { byte tag; T value; } Pair<double> p;", "Pair<double>", 16, 8, {{"tag", 0}, {"value", 8}}},
    {"struct Pair<T> { byte tag; T value; } Pair<short> p;", "Pair<short>", 4, 2, {{"tag", 0}, {"value", 2}}},
};

TEST(StructLayout, MembersLieAtTheirAlignedOffsets)
{
    for (const LayoutRow& row : kLayoutRows) {
        SCOPED_TRACE(row.source);
        // A new build for each row, since the sources reuse names such as S, A and B.
        DefinitionBuild build;
        ASSERT_TRUE(build.Check(row.source)) << build.Messages();
        const DataType* type = build.Type(row.type);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->size, row.size);
        EXPECT_EQ(type->alignment, row.alignment);
        // This has to be an ASSERT: the loop below indexes the row's members by the type's count,
        // and a longer type would read past the end of the row.
        ASSERT_EQ(type->members.count, int32_t(row.members.size()));
        for (int32_t i = 0; i < type->members.count; ++i) {
            EXPECT_EQ(type->members[i].name, row.members[i].name);
            EXPECT_EQ(type->members[i].offset, row.members[i].offset);
            // The member's declaration node carries the same offset as the record. Code that
            // reaches a member through an identifier's target reads it from there, as the test of
            // inherited members does.
            EXPECT_EQ(type->members[i].declaration->codePosition, row.members[i].offset);
        }
    }
}

// A template gets a DataType per instantiation, named with its arguments, and none under its bare
// name. Holder is never instantiated and so leaves nothing behind; Box<int> takes the 4 bytes of
// its one int.
TEST(StructLayout, TemplateDefinitionsBuildNoType)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Prepare("struct Box<T> { T inside; } class Holder<T> { T held; } Box<int> b;")) << build.Messages();
    EXPECT_EQ(build.Type("Box"), nullptr);
    EXPECT_EQ(build.Type("Holder"), nullptr);
    ASSERT_NE(build.Type("Box<int>"), nullptr);
    EXPECT_EQ(build.Type("Box<int>")->size, 4);
}

// An empty struct still ends up with size 1 and alignment 1. An empty class adds nothing to its
// implicit base object, so both have size 16.
TEST(StructLayout, EmptyDefinitionsAfterPreparation)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Prepare("struct E { } class A { }")) << build.Messages();
    EXPECT_EQ(build.Type("E")->size, 1);
    EXPECT_EQ(build.Type("E")->alignment, 1);
    EXPECT_EQ(build.Type("A")->size, 16);
    EXPECT_EQ(build.Type("A")->alignment, 4);
    EXPECT_EQ(build.Type("object")->size, 16);
}

TEST(StructLayout, ClassesAndTheirPointerFamily)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class A { } class B : A { A a; }")) << build.Messages();
    // Classes are looked up by interned name here, while build.Type searches by plain text; the
    // comparisons with a below also show that both lead to the same records.
    DataType* a = build.compiler.FindClass(build.compiler.Intern(StringView("A")));
    DataType* b = build.compiler.FindClass(build.compiler.Intern(StringView("B")));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->kind, DataType::KindClass);
    EXPECT_EQ(b->base.type, a);
    // A names no base in its source, and object is filled in for it. B gets A itself, so the chain
    // runs B, A, object.
    EXPECT_EQ(a->base.type, build.Type("object"));
    // A class named as a type is a strong pointer to it.
    const QualType& member = b->members[0].type;
    EXPECT_EQ(member.Kind(), DataType::KindStrongPtr);
    EXPECT_EQ(member.type->name, "^A");
    EXPECT_EQ(member.type->element.type, a);
    EXPECT_EQ(member.qualifiers & QualBorrowed, 0u) << "members own their reference";
    // The strong, weak and raw pointers to one class are a family in which each member can find
    // the others. The checks go strong to weak, strong to raw, weak to strong, raw to weak and
    // weak to raw, and compare addresses, so a second record for the same pointer type would fail
    // them even with the right name.
    DataType* weak = member.type->GetPointerVariant(DataType::KindWeakPtr);
    DataType* raw = member.type->GetPointerVariant(DataType::KindRawPtr);
    ASSERT_NE(weak, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(weak->name, "w^A");
    EXPECT_EQ(raw->name, "r^A");
    EXPECT_EQ(weak->GetPointerVariant(DataType::KindStrongPtr), member.type);
    EXPECT_EQ(raw->GetPointerVariant(DataType::KindWeakPtr), weak);
    EXPECT_EQ(weak->GetPointerVariant(DataType::KindRawPtr), raw);
    // The class asked about is passed as the index of its Name, and just the lowest bit of the
    // answer is compared. The relation goes one way: B is an A, but A is not a B.
    EXPECT_EQ(b->IsA(uint32_t(Name::FromString(String("A")).Index())) & 1u, 1u);
    EXPECT_EQ(a->IsA(uint32_t(Name::FromString(String("B")).Index())) & 1u, 0u);
}

TEST(StructLayout, NestedDefinitionsAreNamedByTheirPath)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("namespace N { struct Outer { struct Inner { int x; } Inner i; byte b; } }"))
        << build.Messages();
    const DataType* outer = build.Type("N::Outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(build.Type("N::Outer::Inner"), nullptr);
    // Inner takes 4 bytes, b lies at 4 and ends at 5, and 5 rounds up to 8.
    EXPECT_EQ(outer->size, 8);
    // The member must refer to the very record found under the full path, not to a copy with an
    // equal layout.
    EXPECT_EQ(outer->members[0].type.type, build.Type("N::Outer::Inner"));
}

// Inherited members are found through the base scope the definition sets.
TEST(StructLayout, InheritedMembersResolveThroughTheBase)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class A { int health; } class B : A { int Twice() { return health * 2; } }\n"
                            "struct P { int x; } struct Q : P { int y = x; }"))
        << build.Messages();
    // Index 1 picks the use inside Twice; the first identifier of that name belongs to the
    // declaration.
    const AstNode* use = build.FindIdentifier("health", 1);
    ASSERT_NE(use, nullptr);
    ASSERT_NE(use->target, nullptr);
    // The target is the declaration in A, and its position is the offset in the object: health
    // comes right after the 16 bytes of object. In the struct pair below, x is the first member of
    // a base without a base of its own, hence 0.
    EXPECT_EQ(use->target->codePosition, 16);
    const AstNode* x = build.FindIdentifier("x", 1);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->target, nullptr);
    EXPECT_EQ(x->target->codePosition, 0);
}

// The message is written as line:column: text, both counted from 1, without the newline that the
// tests append before comparing.
struct DiagnosticRow {
    const char* source;
    const char* message;
};

// Each stops the types pass (or resolution) with the message at its place.
const DiagnosticRow kCheckDiagnostics[] = {
    {"struct alignas(3) S { int a; }", "1:16: alignment specifier must be power of two"},
    {"int n; struct alignas(n) S { int a; }", "1:23: alignas requires constant integer expression"},
    {"class A { } struct S : A { int a; }", "1:22: invalid base type"},
    {"struct P { } class C : P { }", "1:22: invalid base type"},
    {"struct S { S inner; }", "1:19: recursive member"},
    {"struct T { S s; } struct S { T t; }", "1:1: recursive type definition"},
    {"struct S { int& r; }", "1:18: members cannot be references"},
    {"struct S { void v; }", "1:18: invalid member type"},
    {"final struct B { } struct S : B { }", "1:29: cannot derive from final base"},
    {"native struct S { int a; }", "1:8: native class not found: S"},
    {"struct S { native int a; }", "1:23: native member without native struct/class"},
    {"struct P { } native struct S : P { }", "1:21: native struct/class cannot derive from script struct/class"},
    {"struct E { } struct S { E e; }", "1:27: illegal member type"},
    {"class alignas(32) C { }", "1:1: classes cannot be aligned to more than 16 bytes"},
    {"class A { state class S { int m; } }", "1:32: state class cannot define new members"},
};

// The whole message text is compared, so a row also fails if a second diagnostic follows the
// first. Two kinds of recursion are told apart in the table: a struct that holds itself directly
// is reported at the member, while a circle through two structs is reported at the first
// definition.
TEST(StructDiagnostics, TheTypesPassReportsAndStops)
{
    for (const DiagnosticRow& row : kCheckDiagnostics) {
        SCOPED_TRACE(row.source);
        DefinitionBuild build;
        EXPECT_FALSE(build.Check(row.source));
        EXPECT_EQ(build.Messages(), std::string(row.message) + "\n");
    }
}

// The build succeeds, and the message carries the prefix w4 that the errors above do not have. The
// layout is that of a public base: y follows the 4 bytes of B.
TEST(StructDiagnostics, PrivateInheritanceOnlyWarns)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("struct B { int x; } struct S : private B { int y; }")) << build.Messages();
    EXPECT_EQ(build.Messages(), "w4 1:30: private/protected inheritance not supported\n");
    EXPECT_EQ(build.Type("S")->members[0].offset, 4);
}

TEST(StructDiagnostics, DerivingFromItselfIsARecursiveDefinition)
{
    DefinitionBuild build;
    EXPECT_FALSE(build.Check("struct S : S { int a; }"));
    // Just the phrase is searched for, so the position and further messages are left open.
    EXPECT_NE(build.Messages().find("recursive type definition"), std::string::npos) << build.Messages();
}

// A cycle of bases is refused when the bases are set, so that no look-up
// through them runs in a circle; the types pass reports it.
TEST(StructDiagnostics, BasesInACycleAreARecursiveDefinition)
{
    DefinitionBuild build;
    EXPECT_FALSE(build.Check("struct A : B { int a; } struct B : A { int b; }"));
    EXPECT_NE(build.Messages().find("recursive type definition"), std::string::npos) << build.Messages();
    // The second source uses a name that no scope declares, so the look-up has to go through the
    // whole chain of bases before it can give up. Getting the unresolved symbol message at all
    // shows that the search ended.
    DefinitionBuild lookUp;
    EXPECT_FALSE(lookUp.Check("struct A : B { int f() { return missing; } } struct B : A { int b; }"));
    EXPECT_NE(lookUp.Messages().find("unresolved symbol [[AST_IDENT] missing]"), std::string::npos)
        << lookUp.Messages();
}

TEST(StructDiagnostics, NativeMembersMustBeRegistered)
{
    DefinitionBuild build;
    // The class has to be in the tables before Check, or the definition would already fail with
    // native class not found. No field is registered, so depth is the part that is missing.
    build.compiler.tables.RegisterClass(String("Box"), 8, 4, nullptr, nullptr);
    EXPECT_FALSE(build.Check("native struct Box { native int depth; }"));
    EXPECT_EQ(build.Messages(), "1:32: native member not found: depth\n");
}

TEST(StructDiagnostics, NativeDefinitionsTakeTheRegisteredLayout)
{
    DefinitionBuild build;
    // The two numbers are the size and the alignment of the native class; the expectations on the
    // alignment and on the first script member read them back.
    const int32_t index = build.compiler.tables.RegisterClass(String("Box"), 24, 8, nullptr, nullptr);
    // The value stored under the field's name is its byte offset. It is taken as given: width
    // lands at 12 although it is the first member declared.
    build.compiler.tables.nativeClasses[index].fields.FindOrAdd(String("width")).Value() = 12;
    ASSERT_TRUE(build.Check("native struct Box { native int width; int extra; }")) << build.Messages();
    const DataType* box = build.Type("Box");
    EXPECT_EQ(box->alignment, 8);
    ASSERT_EQ(box->members.count, 2);
    EXPECT_EQ(box->members[0].offset, 12);
    // The native member's type carries QualBorrowed, the flag that the class test above requires
    // to be clear on a script member.
    EXPECT_NE(box->members[0].type.qualifiers & QualBorrowed, 0u);
    EXPECT_EQ(box->members[1].offset, 24) << "script members follow the native part";
    // extra starts at the registered size 24 and ends at 28, which rounds up to 32 at alignment 8.
    EXPECT_EQ(box->size, 32);
}

}  // namespace

namespace {

// The column shows which part was refused. A bad argument is reported at that argument, such as 49
// for the second one, a wrong return type at the type, and a missing static or a wrong argument
// count at the first argument.
const DiagnosticRow kCopyDiagnostics[] = {
    {"struct S { string s; static void __copy(S& dst, S src) { } }", "1:49: argument to __copy must be a reference"},
    {"struct S { string s; void __copy(S& dst, S& src) { } }", "1:34: __copy must be a static method"},
    {"struct S { string s; static void __copy(S& dst) { } }", "1:41: __copy must take exactly two arguments (dst, src)"},
    {"struct S { string s; static int __copy(S& dst, S& src) { return 0; } }", "1:29: __copy must return void"},
    {"struct S { string s; static void __copy(S& dst, int& src) { } }", "1:49: invalid argument type to __copy"},
};

// These rows go through Prepare, unlike the table above, which expects Check to fail.
TEST(StructDiagnostics, AUserCopyFunctionIsStaticVoidAndTakesTwoReferences)
{
    for (const DiagnosticRow& row : kCopyDiagnostics) {
        SCOPED_TRACE(row.source);
        DefinitionBuild build;
        EXPECT_FALSE(build.Prepare(row.source));
        EXPECT_EQ(build.Messages(), std::string(row.message) + "\n");
    }
}

TEST(StructPreparation, ValuesThatNeedItGetTheirSpecialFunctions)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Prepare("struct P { int x; } struct S { string s; } class A { string name; }")) << build.Messages();
    // Special functions are registered under a $ name made of their purpose and the type's name,
    // so a look-up by key tells whether one was generated.
    const auto has = [&build](const char* name) { return build.compiler.functions.Contains(String(name)); };
    // P holds just an int and gets neither a constructor nor a destructor. The string in S calls
    // for a destructor and a copy. Classes get a constructor even without such members, as object
    // shows.
    EXPECT_FALSE(has("$dtor$P"));
    EXPECT_FALSE(has("$ctor$P"));
    EXPECT_TRUE(has("$dtor$S"));
    EXPECT_TRUE(has("$copy$S"));
    EXPECT_TRUE(has("$ctor$A"));
    EXPECT_TRUE(has("$dtor$A"));
    EXPECT_TRUE(has("$ctor$object"));
    // The type stores where the constructor's code starts, not an index into the function map.
    EXPECT_EQ(build.Type("A")->constructorFunction, build.compiler.functions.FindValue(String("$ctor$A"))->codePosition);
    // Pointers to classes share the destructors of their kind.
    EXPECT_GE(build.compiler.pointerHelpers[0], 0);
    EXPECT_GE(build.compiler.pointerHelpers[2], 0);
}

// A method named like its class becomes the constructor node, and the one with the tilde the
// destructor node. An __init method in a struct is not recorded as a constructor.
TEST(StructPreparation, UserConstructorAndDestructorAreRecorded)
{
    DefinitionBuild build;
    ASSERT_TRUE(build.Check("class A { A() { } ~A() { } } struct S { void __init() { } }")) << build.Messages();
    EXPECT_EQ(build.Type("A")->constructorNode, build.FindFunction("A"));
    EXPECT_EQ(build.Type("A")->destructorNode, build.FindFunction("~A"));
    EXPECT_EQ(build.Type("S")->constructorNode, nullptr);
}

}  // namespace

namespace {

TEST(StructPreparation, AUserCopyFunctionIsTheTypesCopy)
{
    ScriptTest::BuiltScript script;
    ASSERT_TRUE(script.Build("struct S { string s; int copies; static void __copy(S& dst, S& src) { } }"))
        << script.Messages();
    const DataType* type = nullptr;
    // The name alone would not be enough of a filter, as the list holds types of every kind; the
    // kind is compared too.
    for (const DataType* candidate : script.Compiler().types)
        if (candidate->kind == DataType::KindStruct && candidate->name == "S")
            type = candidate;
    ASSERT_NE(type, nullptr);
    // The copy slot points at the user's own function. The destructor is still generated for the
    // string member; -1 is the value that means none.
    EXPECT_EQ(type->copyFunction, script.FunctionStart("S::__copy"));
    EXPECT_NE(type->destructorFunction, -1);
}

}  // namespace

namespace {

// sizeof folds to a constant, so each function just pushes a number. S gives 12, its end at 9
// rounded up to alignment 4, and the empty E gives 1, so its minimum size must be in place before
// the fold.
TEST(StructLayout, SizeofReadsTheLaidOutSize)
{
    ScriptTest::BuiltScript script;
    ASSERT_TRUE(script.Build("struct S { byte a; int b; byte c; } struct E { }\n"
                             "int f() { return sizeof(S); } int g() { return sizeof(E); }"))
        << script.Messages();
    EXPECT_EQ(script.Listing("f"), "chkstk 9; push_iconst 12; lstore32 2; ret 0");
    EXPECT_EQ(script.Listing("g"), "chkstk 9; push_iconst 1; lstore32 2; ret 0");
}

}  // namespace

namespace {

// sizeof prepares the definition while folding; the pass later finds it done.
TEST(StructPreparation, ADefinitionPreparedBySizeofIsPreparedOnce)
{
    ScriptTest::BuiltScript script;
    ASSERT_TRUE(script.Build(std::string(ScriptTest::DefinitionBuild::kObjectSource) +
                             "struct S { string s; static void __copy(S& dst, S& src) { } }\n"
                             "class A { int x; void Tick() { } }\n"
                             "int f() { return sizeof(S) + sizeof(A); }"))
        << script.Messages();
    // S is one string of 4 bytes and A is 16 bytes of object plus an int, 20 in all; the sum 24 is
    // folded into a single push.
    EXPECT_EQ(script.Listing("f"), "chkstk 9; push_iconst 24; lstore32 2; ret 0");
    const int32_t copyStart = script.FunctionStart("S::__copy");
    ASSERT_GE(copyStart, 0);
    int32_t copies = 0;
    int32_t constructors = 0;
    // The copy is counted by code position rather than by name, so a second entry under another
    // key that leads to the same code would be noticed. The constructor is counted by its key.
    for (const auto& entry : script.Compiler().functions) {
        copies += entry.value.codePosition == copyStart ? 1 : 0;
        constructors += entry.key == "$ctor$A" ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(constructors, 1);
    for (const DataType* type : script.Compiler().types)
        if (type->kind == DataType::KindStruct && type->name == "S") {
            EXPECT_EQ(type->copyFunction, copyStart);
        }
    // Each table adds two entries to the array, so two classes give four. Preparing A a second
    // time would show up here as an extra pair.
    EXPECT_EQ(script.Compiler().vtableRanges.count, 2 * 2) << "one table each for object and A";
}

}  // namespace
