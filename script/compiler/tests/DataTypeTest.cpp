// DataType and QualType: ids and ancestors, promotion, text, sizes, look-ups,
// containment, function types, and the compiler's builtin records.
#include <gtest/gtest.h>

#include <string>

#include "core/text/HashedName.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

// IsA returns a whole word, and only its low byte is the answer. The upper bits come from the id
// that was asked for, so a caller has to mask the result with 0xff before using it as yes or no.
TEST(DataType, IsAAnswersInTheLowByteAndKeepsTheUpperBits)
{
    // The ids 10, 20 and 30 let the look-ups below hit the first, the middle and the last
    // ancestor, while 25 falls into a gap between two of them.
    DataType type;
    type.ancestorIds.Add(10);
    type.ancestorIds.Add(20);
    type.ancestorIds.Add(30);
    EXPECT_EQ(type.IsA(20) & 0xff, 1u);
    EXPECT_EQ(type.IsA(25) & 0xff, 0u);
    // The low byte of this id is 0x20, which is 32 and not the ancestor 20. The id is not in the
    // list, so the low byte becomes 0 while 0x1234500 comes through unchanged.
    EXPECT_EQ(type.IsA(0x1234520) & ~0xffu, 0x1234500u);
    EXPECT_EQ(type.IsA(0x1234520) & 0xff, 0u);
    // These ids fit in the low byte, so nothing is left above it and the unmasked word is exactly
    // 1.
    EXPECT_EQ(type.IsA(30), 1u);
    EXPECT_EQ(type.IsA(10), 1u);
}

// PromoteKinds picks the common kind of two operands. The choice must not depend on their order,
// so each row is tried both ways round and the table lists a pair once.
TEST(DataType, PromoteKindsRows)
{
    struct Row {
        int32_t a, b, result;
    };
    // The result need not be one of the two operands: bool with char, like enum with bool, rises
    // to int. Null gives way to the other kind, and a strong pointer wins over a raw one. A struct
    // and an int have no common kind, which is reported as KindVoid.
    const Row rows[] = {
        {DataType::KindBool, DataType::KindChar, DataType::KindInt},
        {DataType::KindFloat, DataType::KindLong, DataType::KindFloat},
        {DataType::KindLong, DataType::KindDouble, DataType::KindDouble},
        {DataType::KindInt, DataType::KindNull, DataType::KindInt},
        {DataType::KindRawPtr, DataType::KindStrongPtr, DataType::KindStrongPtr},
        {DataType::KindString, DataType::KindInt, DataType::KindString},
        {DataType::KindStruct, DataType::KindInt, DataType::KindVoid},
        {DataType::KindEnum, DataType::KindBool, DataType::KindInt},
        {DataType::KindUInt, DataType::KindInt, DataType::KindUInt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DataType::PromoteKinds(row.a, row.b), row.result) << row.a << " " << row.b;
        EXPECT_EQ(DataType::PromoteKinds(row.b, row.a), row.result) << row.b << " " << row.a;
    }
}

// A small family of records owned by the test.
struct Types {
    ScriptCompiler compiler{false};
    DataType* Builtin(int32_t kind) { return compiler.BuiltinType(kind); }
    // Makes a named record. The size and alignment are simply what the test states, so they need
    // not agree with any members added later.
    DataType* Make(int32_t kind, const char* name, int32_t size = 4, int32_t alignment = 4)
    {
        DataType* type = new DataType;
        type->kind = kind;
        type->name = name;
        type->size = size;
        type->alignment = alignment;
        // Use the pointer that RegisterType returns, not the one passed in: for some kinds the
        // compiler answers with a record registered earlier under the same name.
        return compiler.RegisterType(type);
    }
    // Makes a type built on another one, such as an array or a pointer. The count matters for
    // static arrays and stays 0 for the rest.
    DataType* Derived(int32_t kind, const QualType& element, int32_t count = 0)
    {
        DataType* type = new DataType;
        type->kind = kind;
        type->element = element;
        type->elementCount = count;
        // The text is spelled from the kind, element and count, so those must be set first.
        // Registration then shares derived types by this name; a name taken too early would not
        // tell [4] from [6].
        type->name = type->TypeText();
        return compiler.RegisterType(type);
    }
};

TEST(DataType, TypeTextsSpellTheType)
{
    Types t;
    // The const belongs to the element and not to the array, so it is spelled inside the
    // parentheses.
    DataType* floats = t.Derived(DataType::KindStaticArray, QualType::MakeConst(t.Builtin(DataType::KindFloat)), 3);
    EXPECT_EQ(std::string(floats->TypeText().CStr()), "[3](const float)");
    DataType* refs = t.Derived(DataType::KindDynamicArray, QualType(t.Builtin(DataType::KindInt), QualReference));
    EXPECT_EQ(std::string(refs->TypeText().CStr()), "array<int&>");
    DataType* e = t.Make(DataType::KindEnum, "E");
    // This record is never registered. An int whose base is an enum stands for an item of that
    // enum, and its text names both: "int in E".
    DataType item;
    item.kind = DataType::KindInt;
    item.base = QualType(e);
    EXPECT_EQ(std::string(item.TypeText().CStr()), "int in E");
    DataType* weak = t.Derived(DataType::KindWeakPtr, QualType(t.Make(DataType::KindClass, "Actor")));
    EXPECT_EQ(std::string(weak->TypeText().CStr()), "weak Actor");
    EXPECT_EQ(std::string(t.Derived(DataType::KindArrayRef, QualType(t.Builtin(DataType::KindByte)))->TypeText().CStr()),
              "[](byte)");
    // On a function pointer const is written after the type, unlike the "const float" above.
    // QualMethod is set as well but leaves no trace in the text.
    QualType method(t.Builtin(DataType::KindFunctionPtr), QualConst | QualMethod);
    EXPECT_EQ(std::string(method.Text().CStr()), "function ptr const");
    // A kind outside the known range gets a fixed text, so a message can still be built from a bad
    // value.
    EXPECT_STREQ(DataType::KindName(99), "unknown");
}

TEST(DataType, SizesOfReferencesAndQueries)
{
    Types t;
    DataType* vec = t.Make(DataType::KindStruct, "Vec3", 12, 4);
    // A reference takes 4 bytes whatever it refers to: the same 12-byte record gives 4 with
    // QualReference and 12 without. Alignment follows the same rule, so a reference to a double is
    // aligned to 4 and not to 8.
    EXPECT_EQ(QualType(vec, QualReference).Size(), 4);
    EXPECT_EQ(QualType(vec).Size(), 12);
    EXPECT_EQ(QualType(t.Builtin(DataType::KindDouble), QualReference).Alignment(), 4);
    EXPECT_TRUE(QualType(t.Builtin(DataType::KindStrongPtr)).IsPointer());
    EXPECT_TRUE(QualType(t.Builtin(DataType::KindString)).IsSequence());
    EXPECT_TRUE(QualType(t.Builtin(DataType::KindULong)).IsLong());
    EXPECT_TRUE(QualType(t.Builtin(DataType::KindInt)).RequiresZeroFill() == false);
    // QualNoInit alone lets a struct go without zero fill. Adding QualNeedsDestruction brings the
    // fill back, and a raw pointer is filled even though it carries QualNoInit.
    EXPECT_TRUE(QualType(vec, QualNoInit).RequiresZeroFill() == false);
    EXPECT_TRUE(QualType(vec, QualNoInit | QualNeedsDestruction).RequiresZeroFill());
    EXPECT_TRUE(QualType(t.Builtin(DataType::KindRawPtr), QualNoInit).RequiresZeroFill());
}

TEST(DataType, FindMethodReachesTheBaseAndMissesUnknownNames)
{
    Types t;
    DataType* base = t.Make(DataType::KindClass, "Base");
    DataType* derived = t.Make(DataType::KindClass, "Derived");
    derived->base = QualType(base);
    // The sign of a method's value matters: a negative one names a virtual slot, here slot 3, and
    // a positive one such as 7 is not a slot. Zero is kept for "not found", so no method may have
    // the value 0.
    base->methods.FindOrAdd(String("Tick")).Value() = -3;
    derived->methods.FindOrAdd(String("Draw")).Value() = 7;
    HashedName tick("Tick");
    HashedName unknown("Nothing");
    // Derived has no Tick of its own, so the answer comes from the base record. The unknown name
    // runs through the same chain and ends with 0.
    EXPECT_EQ(derived->FindMethod(tick), -3);
    EXPECT_EQ(derived->FindMethod(unknown), 0);
    // The reverse look-up also climbs to the base, since only Base holds the value -3.
    EXPECT_EQ(std::string(derived->MethodName(-3).CStr()), "Tick");
    EXPECT_TRUE(derived->MethodName(0).IsEmpty());
    // The delegate value 7 is 2 * 3 + 1, so it is slot 3, which the method map holds as -3, and
    // the name is Tick. It is not Draw, although Draw's value in the map is also 7: the two
    // encodings must not be mixed.
    DataType::DelegateValue delegate{derived, 7};  // odd: virtual slot 3
    EXPECT_EQ(std::string(derived->MethodNameOfDelegate(delegate, t.compiler).CStr()), "Tick");
    // A delegate with a null first field has no method to name and gives an empty text.
    EXPECT_TRUE(derived->MethodNameOfDelegate({nullptr, 7}, t.compiler).IsEmpty());
    // The question is asked of the base and the candidate is passed in; swapping the two turns the
    // answer round.
    EXPECT_TRUE(base->IsBaseOf(derived));
    EXPECT_FALSE(derived->IsBaseOf(base));
}

TEST(DataType, ContainsFindsStorageInPlaceOnly)
{
    Types t;
    DataType* s = t.Make(DataType::KindStruct, "S", 0, 4);
    DataType* arrayOfS = t.Derived(DataType::KindStaticArray, QualType(s), 2);
    DataType* pointerToS = t.Derived(DataType::KindRawPtr, QualType(s));
    // An array stores its elements in place, so it contains S. A pointer only refers to S, which
    // is why a type may point to itself but not hold itself.
    EXPECT_TRUE(DataType::Contains(QualType(arrayOfS), s));
    EXPECT_FALSE(DataType::Contains(QualType(pointerToS), s));
    DataType* holder = t.Make(DataType::KindStruct, "Holder", 0, 4);
    // The pointer member comes first, so the search has to pass over it without giving up and go
    // on to the array in the next member.
    holder->members.Add(DataType::Member{String("p"), nullptr, QualType(pointerToS), 0});
    holder->members.Add(DataType::Member{String("a"), nullptr, QualType(arrayOfS), 4});
    EXPECT_TRUE(DataType::Contains(QualType(holder), s));
    // A recursive type that does not hold the wanted one ends the search.
    DataType* loop = t.Make(DataType::KindStruct, "Loop", 0, 4);
    DataType* loops = t.Derived(DataType::KindStaticArray, QualType(loop), 1);
    // This closes the circle: Loop holds an array whose element is Loop. Looking for S from here
    // would go round for ever if the search followed a type it is already inside.
    loop->members.Add(DataType::Member{String("l"), nullptr, QualType(loops), 0});
    EXPECT_FALSE(DataType::Contains(QualType(loop), s));
}

TEST(DataType, NeedsConstructionAndDestruction)
{
    Types t;
    EXPECT_TRUE(DataType::NeedsDestruction(QualType(t.Builtin(DataType::KindString))));
    // A borrowed string belongs to someone else, so the same type that is destroyed when owned is
    // left alone here.
    EXPECT_FALSE(DataType::NeedsDestruction(QualType(t.Builtin(DataType::KindString), QualBorrowed)));
    EXPECT_FALSE(DataType::NeedsDestruction(QualType(t.Builtin(DataType::KindInt))));
    DataType* holder = t.Make(DataType::KindStruct, "H", 4, 4);
    holder->members.Add(DataType::Member{String("s"), nullptr, QualType(t.Builtin(DataType::KindString)), 0});
    // A struct with no flag of its own still needs destruction because of its string member. That
    // member does not ask for construction, so the two answers are worked out separately.
    EXPECT_TRUE(DataType::NeedsDestruction(QualType(holder)));
    EXPECT_FALSE(DataType::NeedsConstruction(QualType(holder)));
    DataType* native = t.Make(DataType::KindStruct, "N", 4, 4);
    // The flag sits on the member's type and not on the struct N.
    native->members.Add(DataType::Member{String("x"), nullptr, QualType(holder, QualNeedsConstruction), 0});
    DataType* derived = t.Make(DataType::KindStruct, "D", 4, 4);
    derived->base = QualType(native);
    // D has no members, so the answer travels from D to its base N and on to the flagged member x.
    // A reference to D constructs nothing, hence false below.
    EXPECT_TRUE(DataType::NeedsConstruction(QualType(derived)));
    EXPECT_FALSE(DataType::NeedsConstruction(QualType(derived, QualReference)));
}

// The kind predicates over every kind: arithmetic is bool (1) to double
// (13), a struct is kind 22 only (a class is not).
TEST(DataType, ArithmeticAndStructPredicatesCoverTheirKindsOnly)
{
    Types t;
    for (int32_t kind = DataType::KindVoid; kind < DataType::KindCount; ++kind) {
        const QualType type(t.Builtin(kind));
        EXPECT_EQ(type.IsArithmetic(), kind >= DataType::KindBool && kind <= DataType::KindDouble) << kind;
        EXPECT_EQ(type.IsStruct(), kind == DataType::KindStruct) << kind;
    }
}

// Equals matches exactly; Compatible also lets a longer static array stand
// for a shorter one, and a static array for its element, but only at the
// outermost level, and never changes the const and reference bits.
TEST(DataType, CompatibleWidensStaticArraysWhereEqualsDoesNot)
{
    Types t;
    const QualType integer(t.Builtin(DataType::KindInt));
    const QualType four(t.Derived(DataType::KindStaticArray, integer, 4));
    const QualType six(t.Derived(DataType::KindStaticArray, integer, 6));
    const QualType fourAgain(t.Derived(DataType::KindStaticArray, integer, 4));
    const QualType nested(t.Derived(DataType::KindStaticArray, four, 2));
    const QualType nestedWide(t.Derived(DataType::KindStaticArray, six, 2));
    // In each row a is the wanted type and b the one offered. Wanting four ints, an offer of six
    // is Compatible, as the first four are there; wanting six, an offer of four is not.
    const struct {
        const char* what;
        QualType a;
        QualType b;
        bool equal;
        bool compatible;
    } rows[] = {
        {"same count", four, fourAgain, true, true},
        {"more elements", four, six, false, true},
        {"fewer elements", six, four, false, false},
        {"element from array", integer, four, false, true},
        {"array from element", four, integer, false, false},
        {"inner arrays exact", nested, nestedWide, false, false},
        {"const differs", QualType::MakeConst(integer.type), four, false, false},
        {"reference differs", QualType(integer.type, QualReference), integer, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.a.Equals(row.b), row.equal) << row.what;
        EXPECT_EQ(row.a.Compatible(row.b), row.compatible) << row.what;
    }
}

TEST(DataType, AssignabilityRules)
{
    Types t;
    DataType* base = t.Make(DataType::KindClass, "B");
    DataType* derived = t.Make(DataType::KindClass, "D");
    derived->base = QualType(base);
    DataType* toBase = t.Derived(DataType::KindStrongPtr, QualType(base));
    DataType* toDerived = t.Derived(DataType::KindStrongPtr, QualType(derived));
    // The target is the object of the call and the source is its argument. A pointer to the
    // derived class goes into a pointer to the base, but the other way is refused.
    EXPECT_TRUE(QualType(toBase).AcceptsFrom(QualType(toDerived), false, true));
    EXPECT_FALSE(QualType(toDerived).AcceptsFrom(QualType(toBase), false, true));
    // Null has no class to compare, so a strong pointer to Derived takes it.
    EXPECT_TRUE(QualType(toDerived).AcceptsFrom(QualType(t.Builtin(DataType::KindNull)), false, true));
    DataType* ints = t.Derived(DataType::KindDynamicArray, QualType(t.Builtin(DataType::KindInt)));
    DataType* constView = t.Derived(DataType::KindArrayRef, QualType::MakeConst(t.Builtin(DataType::KindInt)));
    DataType* view = t.Derived(DataType::KindArrayRef, QualType(t.Builtin(DataType::KindInt)));
    // A view of mutable ints must not be made from a const view, or the elements could be written
    // through it. Gaining const is fine, as the next check shows.
    EXPECT_FALSE(QualType(view).AcceptsFrom(QualType(constView), false, true));
    EXPECT_TRUE(QualType(constView).AcceptsFrom(QualType(ints), false, true));
    EXPECT_TRUE(QualType(ints).AcceptsFrom(QualType(view), false, true));
    EXPECT_TRUE(QualType(ints).Equals(QualType(t.Derived(DataType::KindDynamicArray, QualType(t.Builtin(DataType::KindInt))))));
}

TEST(DataType, RegisteringSharesDerivedTypesByName)
{
    Types t;
    DataType* first = t.Derived(DataType::KindDynamicArray, QualType(t.Builtin(DataType::KindInt)));
    DataType* second = t.Derived(DataType::KindDynamicArray, QualType(t.Builtin(DataType::KindInt)));
    // The second record has the same text as the first, so registration answers with the first and
    // both names point to one record.
    EXPECT_EQ(first, second);
    DataType* s1 = t.Make(DataType::KindStruct, "Same");
    DataType* s2 = t.Make(DataType::KindStruct, "Same");
    // Structs are not shared by name: two definitions called "Same" stay apart, each with its own
    // typeIndex. A look-up by name alone can therefore be ambiguous.
    EXPECT_NE(s1, s2);
    EXPECT_NE(s1->typeIndex, s2->typeIndex);
    // The typeIndex is the position in the compiler's type list, so the order of that list must
    // not change once indices have been handed out.
    EXPECT_EQ(t.compiler.types[s2->typeIndex], s2);
}

// A node whose result type the test sets.
class TypedNode : public AstNode {
public:
    static constexpr const char* kPoolName = "TypedNode";
    using PoolRecord = TypedNode;
    TypedNode(uint16_t kind, const QualType& type) : AstNode(kind, SourceLocation{0, 0, String()}), type_(type) {}
    // Fills the caller's object and returns a reference to that same object, so the reference
    // lives only as long as out does.
    QualType& GetResultType(QualType& out, ScriptCompiler&) override
    {
        out = type_;
        return out;
    }

private:
    QualType type_;
};

TEST(DataType, FunctionTypesAreNamedBySignature)
{
    Types t;
    TypedNode returnsInt(AST_TYPE_INT, QualType(t.Builtin(DataType::KindInt)));
    TypedNode returnsVoid(AST_TYPE_VOID, QualType(t.Builtin(DataType::KindVoid)));
    AstNode params(AST_ARG_LIST, SourceLocation{0, 0, String()});
    params.AddChild(NewAstNode<TypedNode>(AST_ARG, QualType(t.Builtin(DataType::KindInt))));
    params.AddChild(NewAstNode<TypedNode>(AST_ARG, QualType(t.Builtin(DataType::KindFloat))));
    AstNode owner(AST_FUNC, SourceLocation{0, 0, String()});
    // The name is put together from the result types of the return node and the parameter nodes.
    // The record is not registered here, so the test deletes it itself.
    DataType* function = DataType::MakeFunctionType(&owner, t.compiler, &returnsInt, &params, false);
    EXPECT_EQ(std::string(function->name.CStr()), "int function(int, float)");
    EXPECT_EQ(function->kind, DataType::KindFunctionPtr);
    EXPECT_EQ(function->size, 4);
    // For a function type this field holds the owner node that was passed in.
    EXPECT_EQ(function->destructorNode, &owner);
    EXPECT_EQ(function->parameters.count, 2);
    delete function;
    AstNode one(AST_ARG_LIST, SourceLocation{0, 0, String()});
    one.AddChild(NewAstNode<TypedNode>(AST_ARG, QualType(t.Builtin(DataType::KindInt))));
    // The last argument chooses a delegate, which takes 8 bytes where a function pointer takes 4.
    DataType* delegate = DataType::MakeFunctionType(nullptr, t.compiler, &returnsVoid, &one, true);
    EXPECT_EQ(std::string(delegate->name.CStr()), "void delegate(int)");
    EXPECT_EQ(delegate->kind, DataType::KindDelegate);
    EXPECT_EQ(delegate->size, 8);
    delete delegate;
    AstNode varargs(AST_ARG_LIST, SourceLocation{0, 0, String()});
    varargs.AddChild(NewAstNode<TypedNode>(AST_ARG, QualType(t.Builtin(DataType::KindString))));
    // The ellipsis node has an empty type; it is the node's kind that puts "..." into the text.
    varargs.AddChild(NewAstNode<TypedNode>(AST_ARG_ELLIPSIS, QualType()));
    // With no owner and no delegate flag, the text carries neither "function" nor "delegate"
    // before the parameters.
    DataType* plain = DataType::MakeFunctionType(nullptr, t.compiler, &returnsVoid, &varargs, false);
    EXPECT_EQ(std::string(plain->name.CStr()), "void(string, ...)");
    delete plain;
}

TEST(DataType, TheCompilerHoldsTheBuiltinRecords)
{
    ScriptCompiler compiler(false);
    struct Row {
        int32_t kind, alignment, size;
    };
    // Alignment stands before size in a row. The two differ only for kind 18, which is aligned to
    // 4 and takes 8 bytes.
    const Row rows[] = {
        {0, 0, 0},  {1, 1, 1},  {2, 1, 1},  {3, 1, 1},  {4, 2, 2},  {5, 2, 2},  {6, 4, 4},
        {7, 4, 4},  {8, 4, 4},  {9, 4, 4},  {10, 8, 8}, {11, 8, 8}, {12, 4, 4}, {13, 8, 8},
        {14, 4, 4}, {15, 4, 4}, {16, 4, 4}, {17, 4, 4}, {18, 4, 8}, {19, 4, 4}, {20, 4, 4},
        {21, 4, 4}, {22, 0, 0}, {23, 0, 0}, {24, 0, 0}, {25, 0, 0}, {26, 0, 0},
    };
    for (const Row& row : rows) {
        const DataType* type = compiler.BuiltinType(row.kind);
        EXPECT_EQ(type->kind, row.kind);
        EXPECT_EQ(type->alignment, row.alignment) << row.kind;
        EXPECT_EQ(type->size, row.size) << row.kind;
    }
    // Delegates and the three pointer kinds have no index of their own but share that of the
    // function pointer, so typeIndex alone cannot tell these kinds apart.
    const int32_t functionId = compiler.BuiltinType(DataType::KindFunctionPtr)->typeIndex;
    for (int32_t kind : {DataType::KindDelegate, DataType::KindRawPtr, DataType::KindStrongPtr, DataType::KindWeakPtr})
        EXPECT_EQ(compiler.BuiltinType(kind)->typeIndex, functionId) << kind;
    // An index of -1 means that the record is not in the type list. Together with the shared
    // index, this is why the list has 17 entries for 27 kinds.
    EXPECT_EQ(compiler.BuiltinType(DataType::KindVoid)->typeIndex, -1);
    EXPECT_EQ(compiler.BuiltinType(DataType::KindStruct)->typeIndex, -1);
    EXPECT_EQ(compiler.BuiltinType(DataType::KindString)->element.type, compiler.BuiltinType(DataType::KindChar));
    EXPECT_EQ(compiler.types.count, 17);
    EXPECT_EQ(compiler.BuiltinType(DataType::KindBool)->typeIndex, 0);
    const String name = compiler.Intern(StringView("Actor"));
    // This compares addresses and not characters: interning equal text twice has to give the same
    // buffer.
    EXPECT_EQ(compiler.Intern(StringView("Actor")).CStr(), name.CStr());
    DataType* actor = compiler.BuiltinType(DataType::KindClass);
    compiler.AddClass(name, actor);
    // The class is found because interning returns the very buffer it was added under. A fresh
    // String with equal characters has another buffer and finds nothing.
    EXPECT_EQ(compiler.FindClass(compiler.Intern(StringView("Actor"))), actor);
    EXPECT_EQ(compiler.FindClass(String("Actor")), nullptr) << "keyed by the interned text";
}

}  // namespace
