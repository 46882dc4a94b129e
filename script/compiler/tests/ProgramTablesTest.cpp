// The compiler's program tables: the fixed first words, the type registry,
// global data, constant pools and native registration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/compiler/CompilerBits.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::TestEngine;

// Two functions only so that there are two pointers to register under one name; neither is called.
void NativeA(VmStack*) {}
void NativeB(VmStack*) {}

TEST(ProgramTables, NewCompilerHoldsHaltAndRetWithTheirJumpTargets)
{
    // Mode 0 is the only one of the four that leaves jitMode at 1; the rest of the starting state
    // is the same in each.
    for (int32_t mode : {0, 1, 2, 3}) {
        TestEngine engine(mode);
        ScriptCompiler& compiler = engine.Compiler();
        // The two words take positions 0 and 1, so 2 is the first free position. The second jump
        // target, the label barrier and globalCtorPos all hold that 2.
        EXPECT_EQ(ScriptTest::ListCode(compiler, 0), "halt; ret 0");
        ASSERT_EQ(compiler.jumpTargets.count, 2);
        EXPECT_EQ(compiler.jumpTargets[0], 1);
        EXPECT_EQ(compiler.jumpTargets[1], 2);
        EXPECT_EQ(compiler.labelBarrier, 2);
        EXPECT_EQ(compiler.globalCtorPos, 2);
        EXPECT_EQ(compiler.globalDtorPos, -1);
        EXPECT_EQ(compiler.jitMode, mode == 0 ? 1 : 0);
        EXPECT_EQ(compiler.SpecialName(0), "__init");
        EXPECT_EQ(compiler.SpecialName(1), "__copy");
    }
}

// Members are destroyed in the reverse order of their declaration, which
// (for members of one access) is the order of their addresses: the tables
// must lie below every other member of the compiler's state.
TEST(ProgramTables, TheTablesAreTheLastStateTheCompilerDestroys)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Takes its argument by reference, since a copy would give the address of the copy. The
    // addresses become integers because ordering pointers to separate members with < is not
    // something to rely on.
    const auto at = [](const auto& member) { return reinterpret_cast<uintptr_t>(&member); };
    const uintptr_t tables = at(compiler.tables);
    // The list is kept by hand: a member added to the compiler is only covered once it is named
    // here.
    const uintptr_t others[] = {at(compiler.functions),    at(compiler.code),         at(compiler.types),
                                at(compiler.typesByName),  at(compiler.classes),      at(compiler.names),
                                at(compiler.builtinTypes), at(compiler.localTypes),   at(compiler.namedNodes),
                                at(compiler.localDebugInfo), at(compiler.scopeStack), at(compiler.profileNames)};
    for (uintptr_t other : others)
        EXPECT_LT(tables, other);
}

TEST(ProgramTables, DerivedTypesShareOneRecordAggregatesDoNot)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Makes a new record on every call, so equal pointers from RegisterType can only mean that it
    // found the earlier type. The name is asked for last, after the kind and element it describes
    // are set.
    const auto dynamicArrayOfInt = [&compiler] {
        DataType* type = new DataType();
        type->kind = DataType::KindDynamicArray;
        type->element = QualType(compiler.BuiltinType(DataType::KindInt));
        type->name = type->TypeText();
        return type;
    };
    DataType* first = compiler.RegisterType(dynamicArrayOfInt());
    DataType* second = compiler.RegisterType(dynamicArrayOfInt());
    EXPECT_EQ(first, second);
    // typeIndex is the type's position in compiler.types.
    EXPECT_EQ(compiler.types[first->typeIndex], first);

    const auto structNamed = [](const char* name) {
        DataType* type = new DataType();
        type->kind = DataType::KindStruct;
        type->name = name;
        return type;
    };
    // Equal names don't merge structs: each registration stays a type of its own with its own
    // index.
    DataType* a = compiler.RegisterType(structNamed("S"));
    DataType* b = compiler.RegisterType(structNamed("S"));
    EXPECT_NE(a, b);
    EXPECT_NE(a->typeIndex, b->typeIndex);
}

TEST(ProgramTables, GlobalDataAlignsZeroFillsAndKeepsItsCeiling)
{
    TestEngine engine;
    NativeRegistry& tables = engine.Compiler().tables;
    ScriptCompiler& compiler = engine.Compiler();
    EXPECT_EQ(tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindByte))), 0);
    // The byte ends at 1, and the double needs alignment 8, so bytes 1 to 7 become padding and the
    // data ends at 8 + 8 = 16.
    EXPECT_EQ(tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindDouble))), 8);
    EXPECT_EQ(tables.maxAlignment, 8);
    EXPECT_EQ(tables.GlobalSize(), 16);
    for (int32_t i = 0; i < tables.GlobalSize(); ++i)
        EXPECT_EQ(tables.GlobalBase()[i], 0) << i;
    // The base is aligned to 16 even though the largest alignment asked for so far is 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tables.GlobalBase()) % 16, 0u);

    // A size-0 type takes the current end and allocates nothing.
    EXPECT_EQ(tables.AllocNamedGlobal(QualType(compiler.BuiltinType(DataType::KindVoid)), "nothing"), 16);
    EXPECT_EQ(tables.GlobalSize(), 16);
    // The name is recorded even though no bytes belong to it, so the next global allocated gets
    // the same offset, 16.
    EXPECT_EQ(tables.FindGlobal("nothing"), 16);

    // A reference takes 4 bytes aligned to 4.
    EXPECT_EQ(tables.AllocNamedGlobal(QualType(compiler.BuiltinType(DataType::KindDouble), QualReference), "r"), 16);
    // The reference costs 4 bytes, not the 8 of the double it refers to: 16 + 4 = 20.
    EXPECT_EQ(tables.GlobalSize(), 20);

    // Past 256 MiB: refused, nothing changed.
    DataType huge;
    huge.kind = DataType::KindStaticArray;
    huge.alignment = 4;
    // The data ends at 20, already a multiple of 4, so this size would end at the limit + 4, just
    // past the ceiling.
    huge.size = NativeRegistry::kGlobalDataLimit - 16;
    EXPECT_EQ(tables.AllocGlobal(QualType(&huge)), -1);
    EXPECT_EQ(tables.GlobalSize(), 20);
    // Aligning moves the end from 20 to 32 and also raises maxAlignment from 8 to 16, without
    // allocating a global.
    EXPECT_TRUE(tables.AlignGlobal(16));
    EXPECT_EQ(tables.GlobalSize(), 32);
    EXPECT_EQ(tables.maxAlignment, 16);
    EXPECT_EQ(tables.FindGlobal("absent"), -1);
}

TEST(ProgramTables, PoolsShareEqualValuesByBitPattern)
{
    TestEngine engine;
    NativeRegistry& tables = engine.Compiler().tables;
    EXPECT_EQ(tables.AddFloat(1.5f), tables.AddFloat(1.5f));
    EXPECT_EQ(tables.floatPool.count, 1);
    // Zero and minus zero compare equal as floats but differ in their sign bit. Merging them would
    // change a script's constant, so each gets an entry.
    EXPECT_NE(tables.AddFloat(0.0f), tables.AddFloat(-0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN is unequal to itself, so a search by == would add a new entry every time; comparing
    // bits finds the first one.
    EXPECT_EQ(tables.AddFloat(nan), tables.AddFloat(nan));
    // The entries are 1.5, 0.0, -0.0 and the NaN.
    EXPECT_EQ(tables.floatPool.count, 4);

    EXPECT_NE(tables.AddDouble(0.0), tables.AddDouble(-0.0));
    EXPECT_EQ(tables.AddDouble(2.25), tables.AddDouble(2.25));
    EXPECT_EQ(tables.doublePool.count, 3);

    EXPECT_EQ(tables.AddInt(8388608), tables.AddInt(8388608));
    const int32_t big = tables.AddLong(int64_t(1) << 40);
    EXPECT_EQ(tables.AddLong(int64_t(1) << 40), big);
    // A long is stored as two 32-bit halves: 1 << 40 leaves the low half 0 and puts 1 << 8 = 256
    // in the high half.
    EXPECT_EQ(tables.longPool[big].low, 0u);
    EXPECT_EQ(tables.longPool[big].high, 256u);
    EXPECT_EQ(tables.AddString("text"), tables.AddString(String("text")));
    EXPECT_EQ(tables.AddName(Name("Actor")), tables.AddName(Name("Actor")));
}

TEST(ProgramTables, NativeRegisteredTwiceKeepsItsFirstFunctionAndIndex)
{
    TestEngine engine;
    NativeRegistry& tables = engine.Compiler().tables;
    // A new compiler already holds 131 natives at indices 0 to 130, so the first one registered
    // here gets 131. Adding or moving a built-in native changes the numbers expected in this test.
    EXPECT_EQ(tables.functions.count, 131);
    EXPECT_EQ(tables.FindFunction("*LDELSTR1"), 4);
    EXPECT_EQ(tables.FindFunction("__da_fromaref"), 128);
    const int32_t first = tables.RegisterFunction("Test::A", &NativeA);
    EXPECT_EQ(first, 131);
    // The second call returns the old index and drops its own pointer, so NativeA stays in place.
    EXPECT_EQ(tables.RegisterFunction("Test::A", &NativeB), first);
    EXPECT_EQ(tables.functions[first], &NativeA);
    EXPECT_EQ(tables.FunctionNameAt(first), "Test::A");
    // An index outside the table gives an empty name, while an unknown name gives -1.
    EXPECT_EQ(tables.FunctionNameAt(999), "");
    EXPECT_EQ(tables.FindFunction("Test::Unknown"), -1);

    const int32_t cls = tables.RegisterClass("Native", 16, 4, nullptr, nullptr);
    EXPECT_EQ(tables.RegisterClass("Native", 32, 8, nullptr, nullptr), cls);
    // The second registration's size of 32 is ignored along with its alignment.
    EXPECT_EQ(tables.nativeClasses[cls].size, 16);
    EXPECT_EQ(tables.FindClass("Native"), cls);
    EXPECT_EQ(tables.FindClass("Other"), -1);
}

TEST(ProgramTables, StringGlobalsAreReleasedWithTheTablesUnlessCleared)
{
    String text = String::FromFormat("%s", "held by a global");
    {
        TestEngine engine;
        NativeRegistry& tables = engine.Compiler().tables;
        const int32_t offset = tables.AllocGlobal(QualType(engine.Compiler().BuiltinType(DataType::KindString)));
        // Builds a String in the raw global bytes that shares the buffer of text, which is why the
        // count rises to 2.
        new (tables.GlobalBase() + offset) String(text);
        // From here on the tables destroy this String when they go, which brings the count back to
        // 1 after the block.
        tables.AddStringGlobal(offset);
        EXPECT_EQ(text.RefCount(), 2);
    }
    EXPECT_EQ(text.RefCount(), 1);

    // Cleared (the runtime took them over): left alone.
    TestEngine engine;
    NativeRegistry& tables = engine.Compiler().tables;
    const int32_t offset = tables.AllocGlobal(QualType(engine.Compiler().BuiltinType(DataType::KindString)));
    String* global = new (tables.GlobalBase() + offset) String(text);
    tables.AddStringGlobal(offset);
    tables.ClearStringGlobals();
    EXPECT_TRUE(tables.stringGlobals.IsEmpty());
    // After the clear nobody else destroys this String, so the test does it, while the engine that
    // owns the memory is still alive.
    global->~String();
}

}  // namespace
