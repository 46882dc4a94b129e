// Special member functions of DataType records built in the test, read back
// as listings. Running them waits for the interpreter.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/CompilerBits.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The listing of the generated function of that name, up to the next
// function start.
std::string Function(const ScriptCompiler& compiler, const char* name)
{
    const FunctionEntry* entry = const_cast<ScriptCompiler&>(compiler).functions.FindValue(String(name));
    if (!entry)
        return "<none>";
    // Starts from the end of all code and shrinks to the nearest later function start, so the
    // order of the table does not matter. With starts 0, 12 and 30 and 40 instructions in all, the
    // function at 12 is listed up to 30.
    int32_t end = compiler.code.count;
    for (const auto& other : compiler.functions)
        if (other.value.codePosition > entry->codePosition && other.value.codePosition < end)
            end = other.value.codePosition;
    return ListCode(compiler, entry->codePosition, end);
}

bool Has(const ScriptCompiler& compiler, const char* name)
{
    return const_cast<ScriptCompiler&>(compiler).functions.Contains(String(name));
}

DataType::Member MemberOf(const char* name, DataType* type, int32_t offset, uint64_t qualifiers = 0)
{
    return DataType::Member{String(name), nullptr, QualType(type, qualifiers), offset};
}

// No layout is computed: the size given here and the offsets given to MemberOf are taken as they
// are and have to agree.
DataType Aggregate(int32_t kind, const char* name, int32_t size)
{
    DataType type;
    type.kind = kind;
    type.name = name;
    type.size = size;
    type.alignment = 4;
    return type;
}

// The parameter is the compiler mode, 2 or 0. Slot operands in mode 0 are one lower than in mode
// 2, so S(2) gives 2 or 1 and one expected listing serves both. engine must stay declared before
// compiler, which is initialised from it.
class SpecialFunctions : public ::testing::TestWithParam<int32_t> {
protected:
    SpecialFunctions() : engine(GetParam()) {}
    DataType* B(int32_t kind) { return engine.Compiler().BuiltinType(kind); }
    // The operand an interpreter-mode slot number has in this mode.
    std::string S(int32_t interpreterSlot) { return std::to_string(interpreterSlot - (GetParam() == 0 ? 1 : 0)); }

    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
};

TEST_P(SpecialFunctions, StructWithAStringCopiesInRunsAroundIt)
{
    DataType record = Aggregate(DataType::KindStruct, "Rec", 16);
    record.members.Add(MemberOf("a", B(DataType::KindInt), 0));
    record.members.Add(MemberOf("b", B(DataType::KindInt), 4));
    record.members.Add(MemberOf("s", B(DataType::KindString), 8));
    record.members.Add(MemberOf("c", B(DataType::KindInt), 12));
    // A string member needs destroying but no constructing, so later no constructor may appear in
    // the function table.
    EXPECT_FALSE(DataType::NeedsConstruction(QualType(&record)));
    ASSERT_TRUE(DataType::NeedsDestruction(QualType(&record)));
    ASSERT_TRUE(record.GenerateDestructors(compiler));
    EXPECT_FALSE(Has(compiler, "$ctor$Rec"));
    // The same operand reaches two different arguments. Slots count from the top of the stack, so
    // after the first push the argument that was in slot 1 is in slot 2.
    const std::string p = "lpushptr " + S(2);
    // Plain members next to each other are copied in one block: a and b as 8 bytes, then the
    // string at 8 by its own call, then c as 4 bytes at 12.
    EXPECT_EQ(Function(compiler, "$copy$Rec"),
              p + "; " + p + "; pcopy 8; " + p + "; aadd_iconst 8; " + p + "; aadd_iconst 8; bcall \"*PCOPYSTR\"; " + p +
                  "; aadd_iconst 12; " + p + "; aadd_iconst 12; pcopy 4; ret 0");
    EXPECT_EQ(Function(compiler, "$dtor$Rec"), "lpushptr " + S(1) + "; aadd_iconst 8; bcall \"*PDELSTR_NP\"; ret 1");
    EXPECT_EQ(record.copyFunction, compiler.functions.FindValue(String("$copy$Rec"))->codePosition);
    if (GetParam() == 2) {
        // The call is the twelfth instruction, index 11. Call and branch operands count from the
        // following instruction, hence the extra -1. By the same rule ibnz_p -13 at index 15 goes
        // back to index 3, the start of the loop, past the test for a zero count.
        const int32_t call = record.arrayCopyFunction + 11;
        EXPECT_EQ(Function(compiler, "$vcopy$Rec"),
                  "lpush32 1; ibnz_p 1; ret 0; lpushptr 3; lpush32 2; iadd_iconst -1; aadd 16; lpushptr 3; lpush32 3; "
                  "iadd_iconst -1; aadd 16; call " + std::to_string(record.copyFunction - call - 1) +
                      "; pop 2; liadd_iconst a:1 b:1 c:-1; lpush32 1; ibnz_p -13; ret 0");
    }
    // The array forms come from the same request as the single ones.
    EXPECT_GE(record.arrayDestructorFunction, 0);
    EXPECT_GE(record.arrayCopyFunction, 0);

    // A second request generates nothing.
    const int32_t size = compiler.CodeSize();
    EXPECT_TRUE(record.GenerateDestructors(compiler));
    EXPECT_EQ(compiler.CodeSize(), size);
}

TEST_P(SpecialFunctions, ArrayDestructorWalksFromTheLastElement)
{
    DataType record = Aggregate(DataType::KindStruct, "Str", 4);
    record.members.Add(MemberOf("s", B(DataType::KindString), 0));
    ASSERT_TRUE(record.GenerateDestructors(compiler));
    const int32_t dtor = record.destructorFunction;
    const int32_t vdtor = record.arrayDestructorFunction;
    const std::string listing = Function(compiler, "$vdtor$Str");
    const std::string r = S(1);
    const std::string r1 = S(2);
    // Both modes compute the last element's address, in a different order. For three elements of 4
    // bytes, mode 0 takes base + 12 - 4 and mode 2 base + (3 - 1) * 4, both base + 8. Each way
    // takes four instructions, so the call is at index 7 either way.
    const std::string expectedLoop = GetParam() == 0
                                         ? "lpushptr " + r1 + "; lpush32 " + r1 + "; aadd 4; aadd_iconst -4"
                                         : "lpushptr " + r1 + "; lpush32 " + r1 + "; iadd_iconst -1; aadd 4";
    const int32_t call = vdtor + 7;
    // A zero count falls through to the first return. Otherwise each round destroys one element
    // and lowers the count, and ibnz_p -9 at index 11 goes back to index 3.
    const std::string expected = "lpush32 " + r + "; ibnz_p 1; ret 0; " + expectedLoop + "; call " +
                                 std::to_string(dtor - call - 1) + "; pop 1; liadd_iconst a:" + r + " b:" + r +
                                 " c:-1; lpush32 " + r + "; ibnz_p -9; ret 0";
    EXPECT_EQ(listing, expected);
}

TEST_P(SpecialFunctions, MemberConstructorsWalkTheAddress)
{
    DataType inner = Aggregate(DataType::KindStruct, "Inner", 4);
    // The inner type claims a constructor at code position 0, so none is generated for it and the
    // calls below must aim at 0.
    inner.constructorFunction = 0;
    DataType atZero = Aggregate(DataType::KindStruct, "AtZero", 8);
    // The qualifier on the member is what asks for its constructor to be called.
    atZero.members.Add(MemberOf("i", &inner, 0, QualNeedsConstruction));
    atZero.members.Add(MemberOf("n", B(DataType::KindInt), 4));
    ASSERT_TRUE(atZero.GenerateConstructors(compiler));
    const int32_t atZeroCall = atZero.constructorFunction + 1;
    // A member at offset 0 has the address of the whole object. The address left by its
    // constructor can therefore be returned directly, without a pop and another push.
    EXPECT_EQ(Function(compiler, "$ctor$AtZero"),
              "lpushptr " + S(1) + "; call " + std::to_string(0 - atZeroCall - 1) + "; ret 1");

    DataType later = Aggregate(DataType::KindStruct, "Later", 16);
    later.members.Add(MemberOf("n", B(DataType::KindInt), 0));
    later.members.Add(MemberOf("i", &inner, 8, QualNeedsConstruction));
    ASSERT_TRUE(later.GenerateConstructors(compiler));
    const int32_t laterCall = later.constructorFunction + 2;
    // Here the inner constructor leaves the address of the member at 8, so it is popped and the
    // object's own address is pushed again as the result.
    EXPECT_EQ(Function(compiler, "$ctor$Later"), "lpushptr " + S(1) + "; aadd_iconst 8; call " +
                                                     std::to_string(0 - laterCall - 1) + "; pop 1; lpushptr " + S(1) +
                                                     "; ret 1");
    if (GetParam() == 2) {
        const int32_t vctor = later.arrayConstructorFunction;
        // Construction runs forwards, unlike destruction: an index starts at 0 and goes up while
        // the count goes down. The branch at index 11 returns to index 4, after the push of the
        // index, so the index is not reset in each round.
        EXPECT_EQ(Function(compiler, "$vctor$Later"),
                  "lpush32 1; ibnz_p 1; ret 0; push_iconst 0; lpushptr 3; laadd a:16 c:1; call " +
                      std::to_string(later.constructorFunction - (vctor + 6) - 1) +
                      "; pop 1; liadd_iconst a:0 b:0 c:1; liadd_iconst a:2 b:2 c:-1; lpush32 2; ibnz_p -8; ret 1");
    }
}

TEST_P(SpecialFunctions, PointerTypesShareTheirDestructorsByKind)
{
    DataType a = Aggregate(DataType::KindClass, "A", 16);
    DataType b = Aggregate(DataType::KindClass, "B", 16);
    DataType strongA = Aggregate(DataType::KindStrongPtr, "^A", 4);
    strongA.element = QualType(&a);
    DataType strongB = Aggregate(DataType::KindStrongPtr, "^B", 4);
    strongB.element = QualType(&b);
    DataType weakA = Aggregate(DataType::KindWeakPtr, "w^A", 4);
    weakA.element = QualType(&a);
    DataType weakB = Aggregate(DataType::KindWeakPtr, "w^B", 4);
    weakB.element = QualType(&b);
    // The order matters: ^A and w^A come first in their kinds, so the shared destructors are
    // entered under their names and ^B gets none.
    for (DataType* pointer : {&strongA, &strongB, &weakA, &weakB})
        ASSERT_TRUE(pointer->GenerateDestructors(compiler)) << pointer->name.CStr();
    EXPECT_EQ(strongA.destructorFunction, strongB.destructorFunction);
    EXPECT_EQ(strongA.arrayDestructorFunction, strongB.arrayDestructorFunction);
    EXPECT_EQ(weakA.destructorFunction, weakB.destructorFunction);
    EXPECT_NE(weakA.destructorFunction, strongA.destructorFunction);
    // Copy functions cannot be shared, because each carries the name index of its own class as a
    // constant.
    EXPECT_NE(strongA.copyFunction, strongB.copyFunction);
    // The shared positions are kept in the compiler, the strong destructor in entry 0 and the weak
    // array destructor in entry 3.
    EXPECT_EQ(compiler.pointerHelpers[0], strongA.destructorFunction);
    EXPECT_EQ(compiler.pointerHelpers[3], weakA.arrayDestructorFunction);
    EXPECT_FALSE(Has(compiler, "$dtor$^B"));
    EXPECT_EQ(Function(compiler, "$dtor$w^A"), "lpushptr " + S(1) +
                                                   "; lpushptr 0; ploadptr_imm 0; bcall \"*DEC_WEAK\"; lswapptr; "
                                                   "pstoreptr_imm 0; ret 0");
    const int32_t strongDtor = strongA.destructorFunction;
    // A nonzero result of *DEC_STRONG jumps from index 4 to index 12, past the virtual call and
    // *STRONG_ZERO. Both ways meet at lswapptr, so the pointer is written back in either case.
    EXPECT_EQ(Function(compiler, "$dtor$^A"), "lpushptr " + S(1) +
                                                  "; lpushptr 0; ploadptr_imm 0; bcall \"*DEC_STRONG\"; ibnz_p 7; "
                                                  "pushthis; loadthis_imm 1; pushthis; vcall 0; popthis; popthis; "
                                                  "bcall \"*STRONG_ZERO\"; lswapptr; pstoreptr_imm 0; ret 0");
    const int32_t copyB = strongB.copyFunction;
    // The index of a name is assigned at run time, so it is looked up instead of written as a
    // number. It belongs to the class B, not to the pointer type ^B.
    const std::string nameB = std::to_string(Name::FromString("B").Index());
    // The new value goes through *FIX_ADD_STRONG first, and only then is the shared destructor
    // called, from index 4, before the store.
    EXPECT_EQ(Function(compiler, "$copy$^B"), "lpushptr " + S(2) + "; push_iconst " + nameB +
                                                  "; bcall \"*FIX_ADD_STRONG\"; lpushptr " + S(2) + "; call " +
                                                  std::to_string(strongDtor - (copyB + 4) - 1) +
                                                  "; pstoreptr_imm 0; ret 0");
}

TEST_P(SpecialFunctions, ClassesGetConstructorAndDestructorOnly)
{
    const int32_t vtable = compiler.tables.AllocGlobal(QualType(B(DataType::KindDouble)));
    DataType object = Aggregate(DataType::KindClass, "Thing", 16);
    // The table offset lies 4 past the start of the allocated global, so a listing that used the
    // bare start would not match.
    object.vtableOffset = vtable + 4;
    ASSERT_TRUE(object.GenerateConstructors(compiler));
    ASSERT_TRUE(object.GenerateDestructors(compiler));
    const std::string vt = "gloadadr " + std::to_string(vtable + 4);
    // The object is pushed twice, first from slot 1 as the result and then from slot 3, since two
    // pushes have moved it down by two. The table address is stored at offset 4 of the object.
    EXPECT_EQ(Function(compiler, "$ctor$Thing"),
              "lpushptr " + S(1) + "; " + vt + "; lpushptr " + S(3) + "; pstoreptr_imm 4; ret 1");
    EXPECT_EQ(Function(compiler, "$dtor$Thing"),
              vt + "; lpushptr " + S(2) + "; pstoreptr_imm 4; lpushptr " + S(1) + "; ret 1");
    // Classes get no array and no copy functions, in contrast to the structs above.
    for (const char* name : {"$vctor$Thing", "$vdtor$Thing", "$copy$Thing", "$vcopy$Thing"})
        EXPECT_FALSE(Has(compiler, name)) << name;
}

TEST_P(SpecialFunctions, RootObjectCountsItsInstancesAndDerivedClassesTailJump)
{
    DataType root = Aggregate(DataType::KindClass, "object", 16);
    root.vtableOffset = 0;
    DataType derived = Aggregate(DataType::KindClass, "Derived", 20);
    derived.base = QualType(&root);
    derived.vtableOffset = 0;
    // Only the derived destructor is requested; the base's must be generated along with it, since
    // the derived one ends in a jump there.
    ASSERT_TRUE(derived.GenerateDestructors(compiler));
    ASSERT_TRUE(root.destructorFunction >= 0);
    EXPECT_EQ(Function(compiler, "$dtor$object"),
              "gloadadr 0; lpushptr " + S(2) + "; pstoreptr_imm 4; lpushptr " + S(1) +
                  "; bcall \"*DECOBJCOUNTER\"; ret 1");
    // The closing br is at index 5. The pop before it brings the stack back to its depth on entry,
    // so the root destructor finds the object in its usual slot and its return goes straight to
    // the caller of the derived one.
    const int32_t jump = derived.destructorFunction + 5;
    EXPECT_EQ(Function(compiler, "$dtor$Derived"), "gloadadr 0; lpushptr " + S(2) + "; pstoreptr_imm 4; lpushptr " +
                                                       S(1) + "; pop 1; br " +
                                                       std::to_string(root.destructorFunction - jump - 1));
    ASSERT_TRUE(root.GenerateConstructors(compiler));
    // The instance counter is raised before the object is touched, whereas the destructor lowers
    // it last.
    EXPECT_EQ(Function(compiler, "$ctor$object"),
              "bcall \"*INCOBJCOUNTER\"; lpushptr " + S(1) + "; gloadadr 0; lpushptr " + S(3) + "; pstoreptr_imm 4; ret 1");
}

TEST_P(SpecialFunctions, StaticArrayOfStrings)
{
    DataType strings = Aggregate(DataType::KindStaticArray, "[3](string)", 12);
    strings.element = QualType(B(DataType::KindString));
    strings.elementCount = 3;
    ASSERT_TRUE(strings.GenerateDestructors(compiler));
    // No loop is generated for an array of strings: a single builtin call receives the element
    // count as a constant.
    EXPECT_EQ(Function(compiler, "$dtor$[3](string)"),
              "lpushptr " + S(1) + "; push_iconst 3; bcall \"*VDELSTR\"; ret 0");
    EXPECT_EQ(Function(compiler, "$copy$[3](string)"),
              "lpushptr " + S(2) + "; lpushptr " + S(2) + "; push_iconst 3; bcall \"*VCOPYSTR\"; ret 0");
}

TEST_P(SpecialFunctions, NativeStructsAndUserFunctions)
{
    DataType native = Aggregate(DataType::KindStruct, "Native", 8);
    native.aggregateFlags = QualNative;
    native.typeIndex = 40;
    // The bodies are empty because the tests read only the generated code and never run it.
    native.nativeConstruct = [](void*) {};
    native.nativeDestroy = [](void*) {};
    ASSERT_TRUE(native.GenerateConstructors(compiler));
    // The type index 40 is passed as a constant next to the object, and one builtin call stands in
    // for construction member by member.
    EXPECT_EQ(Function(compiler, "$ctor$Native"), "lpushptr " + S(1) + "; push_iconst 40; bcall \"*NATIVE_CTOR\"; ret 1");
    ASSERT_TRUE(native.GenerateDestructors(compiler));
    EXPECT_EQ(Function(compiler, "$dtor$Native"),
              "lpushptr " + S(1) + "; push_iconst 40; bcall \"*NATIVE_DTOR\"; ret 1");
}

// Every test runs once per mode; the checks under GetParam() == 2 take part only in the first of
// the two runs.
INSTANTIATE_TEST_SUITE_P(Modes, SpecialFunctions, ::testing::Values(2, 0));

}  // namespace
