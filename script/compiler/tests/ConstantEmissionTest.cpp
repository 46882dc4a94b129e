// Constants and memory access: immediate or pooled operands, split global
// offsets, and the standard call sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The mode goes to TestEngine, emit runs once on a fresh compiler, and listing is all the code it
// adds.
struct ConstantRow {
    const char* what;
    int32_t mode;
    std::function<void(ScriptCompiler&)> emit;
    const char* listing;
};

// An operand of a pushc word is a pool index, so 8388608, one past the largest immediate, lists as
// pushc_iconst 0. Negative zero is pooled because a whole-number operand would lose its sign. A
// long that fits an int is pushed as one and widened; 1 << 31 needs the long pool. Global offsets
// beyond the operand are split into a low part and a multiple of 65536: 9437196 is 144 * 65536 +
// 12, hence gloadadr 12 and aaddh_iconst 144, followed by an access at 0.
const std::vector<ConstantRow> kConstantRows = {
    {"int fits", 2, [](ScriptCompiler& c) { c.EmitPushInt(8388607); }, "push_iconst 8388607"},
    {"negative int fits", 2, [](ScriptCompiler& c) { c.EmitPushInt(-8388607); }, "push_iconst -8388607"},
    {"int pooled", 2, [](ScriptCompiler& c) { c.EmitPushInt(8388608); }, "pushc_iconst 0"},
    {"float whole", 2, [](ScriptCompiler& c) { c.EmitPushFloat(2.0f); }, "push_fconst 2"},
    {"float whole under the JIT", 0, [](ScriptCompiler& c) { c.EmitPushFloat(2.0f); }, "push_fconst 2"},
    {"float fraction", 2, [](ScriptCompiler& c) { c.EmitPushFloat(2.5f); }, "pushc_fconst 0"},
    {"float negative zero", 2, [](ScriptCompiler& c) { c.EmitPushFloat(-0.0f); }, "pushc_fconst 0"},
    {"float negative whole", 2, [](ScriptCompiler& c) { c.EmitPushFloat(-3.0f); }, "pushc_fconst 0"},
    {"float too large", 2, [](ScriptCompiler& c) { c.EmitPushFloat(16777216.0f); }, "pushc_fconst 0"},
    {"float NaN", 2, [](ScriptCompiler& c) { c.EmitPushFloat(std::numeric_limits<float>::quiet_NaN()); },
     "pushc_fconst 0"},
    {"double whole", 2, [](ScriptCompiler& c) { c.EmitPushDouble(2.0); }, "push_dconst 2"},
    {"double fraction", 2, [](ScriptCompiler& c) { c.EmitPushDouble(2.5); }, "pushc_dconst 0"},
    {"double negative zero", 2, [](ScriptCompiler& c) { c.EmitPushDouble(-0.0); }, "pushc_dconst 0"},
    {"long short form", 2, [](ScriptCompiler& c) { c.EmitPushLong(-1); }, "push_iconst -1; bcall \"*PUSH_LCONST\""},
    {"long pool form", 2, [](ScriptCompiler& c) { c.EmitPushLong(int64_t(1) << 31); },
     "push_iconst 0; bcall \"*PUSHC_LCONST\""},
    {"ulong short form", 2, [](ScriptCompiler& c) { c.EmitPushULong(0x7fffffff); },
     "pushc_iconst 0; bcall \"*PUSH_LCONST\""},
    {"ulong pool form", 2, [](ScriptCompiler& c) { c.EmitPushULong(0x80000000u); },
     "push_iconst 0; bcall \"*PUSHC_LCONST\""},
    {"global store split", 2, [](ScriptCompiler& c) { c.EmitWithOperand(VmWord(VmOp::gstore32), 9437184); },
     "gloadadr 0; aaddh_iconst 144; pstore32_imm 0"},
    {"global load split keeps the low part", 2,
     [](ScriptCompiler& c) { c.EmitGlobalAccess(VmWord(VmOp::gload64d), 9437184 + 12); },
     "gloadadr 12; aaddh_iconst 144; pload64d_imm 0"},
    {"global float store split", 0, [](ScriptCompiler& c) { c.EmitGlobalAccess(VmWord(VmOp::gstore32f_np), 8388608); },
     "gloadadr 0; aaddh_iconst 128; pstore32f_imm_np 0"},
    {"global address split", 2, [](ScriptCompiler& c) { c.EmitWithOperand(VmWord(VmOp::gloadadr), 8388610); },
     "gloadadr 2; aaddh_iconst 128"},
    {"global access fits", 2, [](ScriptCompiler& c) { c.EmitWithOperand(VmWord(VmOp::gload8u), 8388607); },
     "gload8u 8388607"},
    {"builtin with operand", 2, [](ScriptCompiler& c) { c.EmitWithOperand(VmWord(VmOp::bcall, 71), 16); },
     "push_iconst 16; bcall \"*GSTORE64\""},
    {"string in slot 0", 2, [](ScriptCompiler& c) { c.EmitDeleteLocalString(0); }, "bcall \"*LDELSTR0\""},
    {"string in slot 1", 2, [](ScriptCompiler& c) { c.EmitDeleteLocalString(1); }, "bcall \"*LDELSTR1\""},
    {"string in slot 5", 2, [](ScriptCompiler& c) { c.EmitDeleteLocalString(5); },
     "push_iconst 5; bcall \"*LDELSTR\""},
    {"name", 2, [](ScriptCompiler& c) { c.EmitPushName(Name::FromIndex(7)); }, "push_iconst 7"},
    {"name beyond the operand", 2, [](ScriptCompiler& c) { c.EmitPushName(Name::FromIndex(0x800000)); },
     "push_iconst 0; bcall \"*LPUSHNAME_CONST\""},
    {"strong reference", 2,
     [](ScriptCompiler& c) { c.EmitAddRef(QualType(c.BuiltinType(DataType::KindStrongPtr))); },
     "bcall \"*ADD_STRONG\""},
    {"weak reference", 2, [](ScriptCompiler& c) { c.EmitAddRef(QualType(c.BuiltinType(DataType::KindWeakPtr))); },
     "bcall \"*ADD_WEAK\""},
    {"raw pointer", 2, [](ScriptCompiler& c) { c.EmitAddRef(QualType(c.BuiltinType(DataType::KindRawPtr))); }, ""},
};

// Listings start at 2 because a new compiler already holds two words. The last two checks show
// that falling back to a pool or a split is normal and not reported as a failure.
TEST(ConstantEmission, EveryFormGivesItsListing)
{
    for (const ConstantRow& row : kConstantRows) {
        TestEngine engine(row.mode);
        row.emit(engine.Compiler());
        EXPECT_EQ(ListCode(engine.Compiler(), 2), row.listing) << row.what;
        EXPECT_EQ(engine.Messages(), "") << row.what;
        EXPECT_EQ(engine.Compiler().codeFailed, 0) << row.what;
    }
}

TEST(ConstantEmission, PooledValuesLandInTheirPools)
{
    TestEngine interpreter(2);
    ScriptCompiler& c = interpreter.Compiler();
    c.EmitPushFloat(2.0f);
    // In this mode a whole float travels in the word itself and leaves the pool empty.
    EXPECT_EQ(c.tables.floatPool.count, 0);
    c.EmitPushFloat(-0.0f);
    c.EmitPushFloat(0.0f);
    ASSERT_EQ(c.tables.floatPool.count, 1);
    // Negative and positive zero compare equal, so only the sign bit shows which one was stored.
    EXPECT_TRUE(std::signbit(c.tables.floatPool[0]));
    EXPECT_EQ(ListCode(c, 2), "push_fconst 2; pushc_fconst 0; push_fconst 0");
    // One below the smallest immediate in the table above, -8388607, and therefore pooled.
    c.EmitPushInt(-8388608);
    EXPECT_EQ(c.tables.intPool[0], -8388608);

    // With the JIT a whole number is put in the pool as well, although the table above shows the
    // same push_fconst 2 for both modes.
    TestEngine jit(0);
    jit.Compiler().EmitPushFloat(2.0f);
    jit.Compiler().EmitPushDouble(3.0);
    ASSERT_EQ(jit.Compiler().tables.floatPool.count, 1);
    EXPECT_EQ(jit.Compiler().tables.floatPool[0], 2.0f);
    ASSERT_EQ(jit.Compiler().tables.doublePool.count, 1);
    EXPECT_EQ(jit.Compiler().tables.doublePool[0], 3.0);
}

// Both values lie one step outside the operand's range, and these opcodes have no split form as
// global accesses do. The call returns false and emits nothing; codeFailed is 1 after two
// failures, while each one adds its own message.
TEST(ConstantEmission, AnOperandThatWouldWrapIsACompileError)
{
    TestEngine engine;
    ScriptCompiler& c = engine.Compiler();
    // The column comes first in SourceLocation, so 7, 3 is printed as 3:7.
    c.AddLineInfo(SourceLocation{7, 3, String("a.script")});
    EXPECT_FALSE(c.EmitWithOperand(VmWord(VmOp::lpush32), 8388608));
    EXPECT_FALSE(c.EmitWithOperand(VmWord(VmOp::push_iconst), -8388609));
    EXPECT_EQ(ListCode(c, 2), "");
    EXPECT_EQ(c.codeFailed, 1);
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_EQ(engine.errors[0], "3:7: operand 8388608 out of range for lpush32");
}

// The calls check that construction and destruction push an address, call the function and pop the
// address again. They return true even when the type needs no code.
TEST(ConstantEmission, ConstructorsAndDestructorsAreCalledInPlace)
{
    TestEngine engine;
    ScriptCompiler& c = engine.Compiler();
    DataType type;
    type.kind = DataType::KindStruct;
    type.size = 8;
    type.alignment = 4;
    type.constructorFunction = 2;
    type.destructorFunction = 3;
    // Two one-word functions at positions 2 and 3 serve as constructor and destructor. Call
    // operands are relative to the next word: the first call is at 5, so 6 - 4 leads to 2, and the
    // last is at 11, so 12 - 9 leads to 3.
    c.Emit(VmWord(VmOp::ret));
    c.MarkLabel(false);
    c.Emit(VmWord(VmOp::ret, 1));
    const int32_t start = c.CodeSize();
    EXPECT_TRUE(c.EmitConstructLocal(QualType(&type)));
    // A reference constructs nothing, so the listing goes straight from the first pop to gloadadr.
    EXPECT_TRUE(c.EmitConstructLocal(QualType(&type, QualReference)));
    EXPECT_TRUE(c.EmitConstructGlobal(QualType(&type), 16));
    // The offset is in bytes and the operand in 4-byte slots, so 8 becomes lpushadr 2. The string
    // below gets the same 2, and the int adds no words.
    EXPECT_TRUE(c.EmitDestroyLocal(&type, 8));
    EXPECT_TRUE(c.EmitDestroyLocal(c.BuiltinType(DataType::KindString), 8));
    EXPECT_TRUE(c.EmitDestroyLocal(c.BuiltinType(DataType::KindInt), 8));
    EXPECT_EQ(ListCode(c, start),
              "lpushadr 0; call -4; pop 1; gloadadr 16; call -7; pop 1; lpushadr 2; call -9; pop 1; "
              "push_iconst 2; bcall \"*LDELSTR\"");
    // A struct without a constructor adds no code: the size stays at the 11 words listed above.
    DataType plain;
    plain.kind = DataType::KindStruct;
    EXPECT_TRUE(c.EmitConstructLocal(QualType(&plain)));
    EXPECT_EQ(c.CodeSize(), start + 11);
}

// The conversion looks at the newest local. With an int on top it succeeds without emitting
// anything; only an array reference leads to the native call.
TEST(ConstantEmission, ArrayReferenceBecomesDynamicArrayThroughTheNative)
{
    TestEngine engine;
    ScriptCompiler& c = engine.Compiler();
    DataType dynamicArray;
    dynamicArray.kind = DataType::KindDynamicArray;
    dynamicArray.element = QualType(c.BuiltinType(DataType::KindInt));
    DataType arrayRef;
    arrayRef.kind = DataType::KindArrayRef;
    arrayRef.element = dynamicArray.element;
    c.AllocLocal(QualType(c.BuiltinType(DataType::KindInt)));
    EXPECT_TRUE(c.EmitArrayRefToDynamic(QualType(&dynamicArray)));
    EXPECT_EQ(ListCode(c, 2), "");
    c.AllocLocal(QualType(&arrayRef));
    EXPECT_TRUE(c.EmitArrayRefToDynamic(QualType(&dynamicArray)));
    // The native is told the element type by its index, which is read here rather than written as
    // a fixed number.
    const int32_t intId = c.BuiltinType(DataType::KindInt)->typeIndex;
    EXPECT_EQ(ListCode(c, 2), "push_iconst " + std::to_string(intId) + "; ncall \"__da_fromaref\"");
}

// With profiling off there is no hook. Inside an inline body both the enter and the exit are
// dropped, so g leaves no trace and the last exit pairs with the enter of f. Both push string 0,
// and no name stays open at the end.
TEST(ConstantEmission, ProfileHooksOnlyWhenProfilingOutsideInlineBodies)
{
    TestEngine engine;
    ScriptCompiler& c = engine.Compiler();
    c.EmitProfileEnter("f");
    EXPECT_EQ(ListCode(c, 2), "");
    c.profiling = 1;
    c.EmitProfileEnter("f");
    c.inlineDepth = 1;
    c.EmitProfileEnter("g");
    c.EmitProfileExit();
    c.inlineDepth = 0;
    c.EmitProfileExit();
    EXPECT_EQ(ListCode(c, 2), "push_iconst 0; bcall \"*PROF_ENTER\"; push_iconst 0; bcall \"*PROF_EXIT\"");
    EXPECT_TRUE(c.profileNames.IsEmpty());
    EXPECT_EQ(c.tables.stringPool[0], "f");
}

// For a bcall the builtin's number decides whether the result is a boolean, so 34 and 35 differ.
// BranchForType turns an int branch into that of the given type and keeps it for int; br has no
// typed form, and halt is the answer for that.
TEST(ConstantEmission, WordPredicates)
{
    EXPECT_TRUE(IsCallOpcode(VmOp::call));
    EXPECT_TRUE(IsCallOpcode(VmOp::nvcall));
    EXPECT_FALSE(IsCallOpcode(VmOp::ret));
    EXPECT_TRUE(IsBooleanWord(VmWord(VmOp::bcall, 34)));
    EXPECT_FALSE(IsBooleanWord(VmWord(VmOp::bcall, 35)));
    EXPECT_TRUE(IsBooleanWord(VmWord(VmOp::pcmpz)));
    EXPECT_TRUE(IsBooleanWord(VmWord(VmOp::dcmpge)));
    EXPECT_FALSE(IsBooleanWord(VmWord(VmOp::dcmpz)));
    EXPECT_EQ(BranchForType(DataType::KindFloat, VmOp::ibz_p), VmOp::fbz_p);
    EXPECT_EQ(BranchForType(DataType::KindDouble, VmOp::ibnz_p), VmOp::dbnz_p);
    EXPECT_EQ(BranchForType(DataType::KindInt, VmOp::ibnz_p), VmOp::ibnz_p);
    EXPECT_EQ(BranchForType(DataType::KindInt, VmOp::br), VmOp::halt);
}

}  // namespace
