// Value conversions (every kind of cell of the table and the special pairs)
// and stores into globals.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "script/compiler/CompilerBits.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The types the rows use, registered in one compiler.
struct ConversionTypes {
    // Fills the descriptions by hand, without compiling any script, so sizes and names must agree
    // with what the listings expect. Order matters in places: the ints name is formed from its
    // element, which must be set before, and the two other int containers copy that element.
    explicit ConversionTypes(ScriptCompiler& c) : compiler(c)
    {
        color.kind = DataType::KindEnum;
        color.name = "Color";
        color.size = 4;
        color.alignment = 4;
        colorItem.kind = DataType::KindInt;
        colorItem.size = 4;
        colorItem.alignment = 4;
        // The item is a plain int whose base points at the enum. That link is what sets it apart
        // from any other int, which may not turn into Color implicitly.
        colorItem.base = QualType(&color);
        bytes.kind = DataType::KindArrayRef;
        // The element is const here and plain int in ints, so the two views differ in both element
        // type and constness.
        bytes.element = QualType(c.BuiltinType(DataType::KindByte), QualConst);
        bytes.name = "[](const byte)";
        bytes.size = 8;
        bytes.alignment = 4;
        ints.kind = DataType::KindArrayRef;
        ints.element = QualType(c.BuiltinType(DataType::KindInt));
        ints.size = 8;
        ints.alignment = 4;
        ints.name = ints.TypeText();
        intArray.kind = DataType::KindStaticArray;
        intArray.element = ints.element;
        intArray.elementCount = 3;
        // Three elements of 4 bytes. The count of 3 reappears as push_iconst 3 when the array is
        // turned into an array ref.
        intArray.size = 12;
        intArray.alignment = 4;
        intDynamic.kind = DataType::KindDynamicArray;
        intDynamic.element = ints.element;
        intDynamic.size = 12;
        intDynamic.alignment = 4;
        for (DataType* object : {&base, &derived}) {
            object->kind = DataType::KindClass;
            object->size = 16;
            object->alignment = 4;
        }
        base.name = "Base";
        derived.name = "Derived";
        // Makes Derived a subclass of Base, so derived to base needs no code while the other
        // direction needs a run-time check.
        derived.base = QualType(&base);
        MakePointer(strongBase, DataType::KindStrongPtr, &base);
        MakePointer(weakBase, DataType::KindWeakPtr, &base);
        MakePointer(strongDerived, DataType::KindStrongPtr, &derived);
        MakePointer(weakDerived, DataType::KindWeakPtr, &derived);
        MakePointer(rawDerived, DataType::KindRawPtr, &derived);
    }
    // Strong and weak pointers get different destructor functions, 2 and 3, so a listing shows
    // which one was called. A raw pointer gets none, as it owns nothing.
    void MakePointer(DataType& pointer, int32_t kind, DataType* target)
    {
        pointer.kind = kind;
        pointer.size = 4;
        pointer.alignment = 4;
        pointer.element = QualType(target);
        if (kind != DataType::KindRawPtr)
            pointer.destructorFunction = kind == DataType::KindStrongPtr ? 2 : 3;
    }
    DataType* B(int32_t kind) { return compiler.BuiltinType(kind); }

    ScriptCompiler& compiler;
    // These types point at one another by address, and the compiler is given their addresses too,
    // so the object must stay where it is while the compiler uses them. Copying it would leave the
    // copy pointing into the original.
    DataType color, colorItem, bytes, ints, intArray, intDynamic, base, derived;
    DataType strongBase, weakBase, strongDerived, weakDerived, rawDerived;
};

// The types are given as functions because they exist only once a row's compiler and
// ConversionTypes have been made. warn also separates implicit from explicit conversion: int to
// enum fails with it and succeeds without it.
struct ConversionRow {
    const char* what;
    std::function<QualType(ConversionTypes&)> from;
    std::function<DataType*(ConversionTypes&)> to;
    bool warn;
    const char* listing;
    const char* messages;
    // This is not always the target's kind. A failed conversion keeps the source kind, null to a
    // strong pointer stays null, and pointer to bool leaves the pointer's own kind.
    int32_t topKind;                  // kind of the type-stack top afterwards
};

QualType ConvType(DataType* type, uint64_t qualifiers = 0) { return QualType(type, qualifiers); }

const std::vector<ConversionRow> kConversionRows = {
    {"int to float, implicit", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindInt)); },
     [](ConversionTypes& t) { return t.B(DataType::KindFloat); }, true, "conv_itof",
     "w2 0:0: conversion may lose precision (int to float)\n", DataType::KindFloat},
    {"int to float, explicit", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindInt)); },
     [](ConversionTypes& t) { return t.B(DataType::KindFloat); }, false, "conv_itof", "", DataType::KindFloat},
    {"bool to float", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindBool)); },
     [](ConversionTypes& t) { return t.B(DataType::KindFloat); }, true, "conv_itof", "", DataType::KindFloat},
    {"uint to int", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindUInt)); },
     [](ConversionTypes& t) { return t.B(DataType::KindInt); }, true, "",
     "w2 0:0: conversion may lose precision (uint to int)\n", DataType::KindInt},
    {"int to uint", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindInt)); },
     [](ConversionTypes& t) { return t.B(DataType::KindUInt); }, true, "", "", DataType::KindUInt},
    {"byte to int", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindByte)); },
     [](ConversionTypes& t) { return t.B(DataType::KindInt); }, true, "", "", DataType::KindInt},
    {"float to string", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindFloat)); },
     [](ConversionTypes& t) { return t.B(DataType::KindString); }, true, "bcall \"*CONV_FTOS\"", "",
     DataType::KindString},
    {"string to bool", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindString)); },
     [](ConversionTypes& t) { return t.B(DataType::KindBool); }, true, "bcall \"*CONV_STOBOOL\"", "",
     DataType::KindBool},
    {"long to int", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindLong)); },
     [](ConversionTypes& t) { return t.B(DataType::KindInt); }, true, "bcall \"*CONV_LTOI\"",
     "w2 0:0: conversion may lose precision (long to int)\n", DataType::KindInt},
    {"uint to long", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindUInt)); },
     [](ConversionTypes& t) { return t.B(DataType::KindLong); }, true, "bcall \"*CONV_UITOL\"", "",
     DataType::KindLong},
    {"double to ulong", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindDouble)); },
     [](ConversionTypes& t) { return t.B(DataType::KindULong); }, false, "bcall \"*CONV_DTOUL\"", "",
     DataType::KindULong},
    {"string to name", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindString)); },
     [](ConversionTypes& t) { return t.B(DataType::KindNameType); }, true, "bcall \"*CONV_STON\"", "",
     DataType::KindNameType},
    {"string to int", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindString)); },
     [](ConversionTypes& t) { return t.B(DataType::KindInt); }, true, "",
     "0:0: cannot convert from string to int\n", DataType::KindString},
    {"bool to string", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindBool)); },
     [](ConversionTypes& t) { return t.B(DataType::KindString); }, true, "",
     "0:0: cannot convert from bool to string\n", DataType::KindBool},
    {"null to delegate", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindNull)); },
     [](ConversionTypes& t) { return t.B(DataType::KindDelegate); }, true, "pushz_raw 1", "", DataType::KindDelegate},
    {"null to strong", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindNull)); },
     [](ConversionTypes& t) { return &t.strongBase; }, true, "", "", DataType::KindNull},
    {"int to enum, explicit", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindInt)); },
     [](ConversionTypes& t) { return &t.color; }, false, "", "", DataType::KindEnum},
    {"int to enum, implicit", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindInt)); },
     [](ConversionTypes& t) { return &t.color; }, true, "", "0:0: cannot convert from int to Color\n",
     DataType::KindInt},
    {"enum item to its enum", [](ConversionTypes& t) { return ConvType(&t.colorItem); },
     [](ConversionTypes& t) { return &t.color; }, true, "", "", DataType::KindInt},
    {"enum to int", [](ConversionTypes& t) { return ConvType(&t.color); },
     [](ConversionTypes& t) { return t.B(DataType::KindInt); }, true, "", "", DataType::KindInt},
    {"byte view to string", [](ConversionTypes& t) { return ConvType(&t.bytes); },
     [](ConversionTypes& t) { return t.B(DataType::KindString); }, true, "bcall \"*CONV_AREF_TO_STR\"", "",
     DataType::KindString},
    {"string to byte view", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindString)); },
     [](ConversionTypes& t) { return &t.bytes; }, true, "bcall \"*CONV_STR_TO_AREF\"", "", DataType::KindArrayRef},
    {"function pointer to bool", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindFunctionPtr)); },
     [](ConversionTypes& t) { return t.B(DataType::KindBool); }, true, "conv_ptob", "", DataType::KindFunctionPtr},
    {"delegate to bool", [](ConversionTypes& t) { return ConvType(t.B(DataType::KindDelegate)); },
     [](ConversionTypes& t) { return t.B(DataType::KindBool); }, true, "pop 1; conv_ptob", "",
     DataType::KindDelegate},
    {"strong pointer to bool", [](ConversionTypes& t) { return ConvType(&t.strongBase); },
     [](ConversionTypes& t) { return t.B(DataType::KindBool); }, true,
     "pcmpnz; lpushadr 1; call -3; pop 1; lmove32 a:1 b:0; pop 1", "", DataType::KindStrongPtr},
    {"borrowed pointer to bool", [](ConversionTypes& t) { return ConvType(&t.strongBase, QualBorrowed); },
     [](ConversionTypes& t) { return t.B(DataType::KindBool); }, true, "pcmpnz; lmove32 a:1 b:0; pop 1", "",
     DataType::KindStrongPtr},
    {"derived to base, strong", [](ConversionTypes& t) { return ConvType(&t.strongDerived); },
     [](ConversionTypes& t) { return &t.strongBase; }, true, "", "", DataType::KindStrongPtr},
    {"strong to weak releases the reference", [](ConversionTypes& t) { return ConvType(&t.strongDerived); },
     [](ConversionTypes& t) { return &t.weakBase; }, true, "lpushadr 0; call -2; pop 1", "", DataType::KindWeakPtr},
    {"base to derived, checked at run time", [](ConversionTypes& t) { return ConvType(&t.strongBase); },
     [](ConversionTypes& t) { return &t.strongDerived; }, false,
     "push_iconst N; bcall \"*ISA_NOPOP\"; ibnz_p 4; lpushadr 0; call -5; pop 2; pushz_raw 1", "",
     DataType::KindStrongPtr},
    {"borrowed base to weak derived", [](ConversionTypes& t) { return ConvType(&t.weakBase, QualBorrowed); },
     [](ConversionTypes& t) { return &t.weakDerived; }, false, "push_iconst N; bcall \"*FIX_WEAK\"", "",
     DataType::KindWeakPtr},
    {"raw to strong", [](ConversionTypes& t) { return ConvType(&t.rawDerived); },
     [](ConversionTypes& t) { return &t.strongDerived; }, false, "", "", DataType::KindStrongPtr},
    {"static array to array ref", [](ConversionTypes& t) { return ConvType(&t.intArray, QualReference); },
     [](ConversionTypes& t) { return &t.ints; }, true, "lpushptr 0; push_iconst 3; lstore32 2", "",
     DataType::KindArrayRef},
    {"const view of mutable elements", [](ConversionTypes& t) { return ConvType(&t.ints); },
     [](ConversionTypes& t) { return &t.bytes; }, true, "", "0:0: cannot convert from [](int) to [](const byte)\n",
     DataType::KindArrayRef},
    {"array ref to dynamic array", [](ConversionTypes& t) { return ConvType(&t.ints); },
     [](ConversionTypes& t) { return &t.intDynamic; }, true, "push_iconst I; ncall \"__da_fromaref\"", "",
     DataType::KindDynamicArray},
};

TEST(Conversion, EveryRowOfTheTableAndTheSpecialPairs)
{
    for (const ConversionRow& row : kConversionRows) {
        // Each row has its own engine, so messages, code positions and the type stack start
        // afresh. The relative call operands in the listings depend on that.
        TestEngine engine;
        ScriptCompiler& compiler = engine.Compiler();
        ConversionTypes types(compiler);
        const QualType from = row.from(types);
        // Enters the source type on the type stack as if a value had just been pushed.
        // ConvertValue expects to find its operand there.
        compiler.AllocLocal(from);
        const int32_t start = compiler.CodeSize();
        // No node is passed, which is why the expected messages carry the position 0:0.
        const bool converted = compiler.ConvertValue(nullptr, from, row.to(types), row.warn);
        std::string expected = row.listing;
        for (const std::string mark : {"iconst N", "iconst I"}) {
            const int32_t value = mark == "iconst N" ? int32_t(Name::FromString(types.derived.name).Index())
                                                     : types.B(DataType::KindInt)->typeIndex;
            // Searches from the start after each replacement. The loop ends because the new text
            // has a number where the mark had its letter, so it cannot match again.
            for (size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
                expected.replace(at, mark.size(), "iconst " + std::to_string(value));
        }
        EXPECT_EQ(ListCode(compiler, start), expected) << row.what;
        EXPECT_EQ(engine.Messages(), row.messages) << row.what;
        // Success means that no error was reported. A precision warning does not turn the result
        // into false.
        EXPECT_EQ(converted, engine.errors.empty()) << row.what;
        // A conversion swaps the entry and never adds one, even for null to delegate, where an
        // extra slot is pushed.
        EXPECT_EQ(compiler.LocalCount(), 1) << row.what;
        EXPECT_EQ(compiler.localTypes.Last().Kind(), row.topKind) << row.what;
    }
}

// Going from strong to weak releases the reference in the emitted code, so the value must be
// marked borrowed or a later clean-up would release it again. Going from strong to strong keeps
// the reference, so the mark must stay off and the clean-up still has to happen.
TEST(Conversion, PointerLeftBorrowedWhenReleasedOrNotOwned)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ConversionTypes types(compiler);
    compiler.AllocLocal(QualType(&types.strongDerived));
    ASSERT_TRUE(compiler.ConvertValue(nullptr, compiler.localTypes.Last(), &types.weakBase, true));
    EXPECT_TRUE(compiler.localTypes.Last().qualifiers & QualBorrowed);
    EXPECT_EQ(compiler.localTypes.Last().type, &types.weakBase);
    // Removes the converted value, so that Last() refers to the new strong pointer in the second
    // half.
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(&types.strongDerived));
    ASSERT_TRUE(compiler.ConvertValue(nullptr, compiler.localTypes.Last(), &types.strongBase, true));
    EXPECT_FALSE(compiler.localTypes.Last().qualifiers & QualBorrowed);
}

// Short and enum share class 2, so they are treated alike when a conversion is looked up.
TEST(Conversion, ClassesAndCommonTypes)
{
    EXPECT_EQ(ConversionClass(DataType::KindBool), 0);
    EXPECT_EQ(ConversionClass(DataType::KindShort), 2);
    EXPECT_EQ(ConversionClass(DataType::KindEnum), 2);
    EXPECT_EQ(ConversionClass(DataType::KindNull), 10);
    EXPECT_EQ(ConversionClass(DataType::KindStruct), 11);
    TestEngine engine;
    ScriptCompiler& c = engine.Compiler();
    DataType* i = c.BuiltinType(DataType::KindInt);
    EXPECT_EQ(c.CommonType(i, i), i);
    EXPECT_EQ(c.CommonType(i, c.BuiltinType(DataType::KindFloat))->kind, DataType::KindFloat);
    // Byte and bool are different types, yet their common type is neither of them but int.
    // Comparing pointers shows that it is the compiler's own int and not a copy.
    EXPECT_EQ(c.CommonType(c.BuiltinType(DataType::KindByte), c.BuiltinType(DataType::KindBool)), i);
}

// offset is the byte position of the global. The empty listing goes with the rows that report an
// error, since a refused store must leave no code.
struct GlobalStoreRow {
    const char* what;
    std::function<const DataType*(ConversionTypes&)> type;
    int32_t offset;
    const char* listing;
    const char* messages;
};

// An offset that does not fit in the store is built in steps: 9437184 is 144 * 65536, so the high
// part 144 is added to the address and the store itself uses 0. The strong pointer is first copied
// into the global by function 1, where 1 - 4 gives call -3, and then the temporary is destroyed by
// function 2, where 2 - 7 gives call -5. Its final pop 2 drops the address and the pointer.
const std::vector<GlobalStoreRow> kGlobalStoreRows = {
    {"double", [](ConversionTypes& t) { return t.B(DataType::KindDouble); }, 16, "gstore64d 16", ""},
    {"bool", [](ConversionTypes& t) { return t.B(DataType::KindBool); }, 3, "gstore8 3", ""},
    {"short", [](ConversionTypes& t) { return t.B(DataType::KindShort); }, 2, "gstore16 2", ""},
    {"name", [](ConversionTypes& t) { return t.B(DataType::KindNameType); }, 4, "gstore32 4", ""},
    {"float", [](ConversionTypes& t) { return t.B(DataType::KindFloat); }, 4, "gstore32 4", ""},
    {"function pointer", [](ConversionTypes& t) { return t.B(DataType::KindFunctionPtr); }, 4, "gstoreptr 4", ""},
    {"int far away", [](ConversionTypes& t) { return t.B(DataType::KindInt); }, 9437184,
     "gloadadr 0; aaddh_iconst 144; pstore32_imm 0", ""},
    {"long", [](ConversionTypes& t) { return t.B(DataType::KindLong); }, 16, "push_iconst 16; bcall \"*GSTORE64\"",
     ""},
    {"long far away", [](ConversionTypes& t) { return t.B(DataType::KindULong); }, 9437184,
     "gloadadr 0; aaddh_iconst 144; bcall \"*PSTORE64_IMM0\"", ""},
    {"string", [](ConversionTypes& t) { return t.B(DataType::KindString); }, 8,
     "push_iconst 8; bcall \"*GSTRSTORE\"", ""},
    {"array ref", [](ConversionTypes& t) { return &t.ints; }, 8, "lpushadr 0; gloadadr 8; pcopy 8; pop 2", ""},
    {"strong pointer", [](ConversionTypes& t) { return &t.strongBase; }, 8,
     "gloadadr 8; call -3; pop 1; lpushadr 0; call -5; pop 2", ""},
    {"class", [](ConversionTypes& t) { return &t.base; }, 8, "", "0:0: unsupported type for global copy\n"},
    {"delegate", [](ConversionTypes& t) { return t.B(DataType::KindDelegate); }, 8, "",
     "0:0: unsupported type for global copy\n"},
};

TEST(Conversion, GlobalStoresByKind)
{
    for (const GlobalStoreRow& row : kGlobalStoreRows) {
        TestEngine engine;
        ScriptCompiler& compiler = engine.Compiler();
        ConversionTypes types(compiler);
        // MakePointer sets no copy function, so it is added here for the strong pointer row. The
        // index 1 differs from the destructor's 2, which lets the listing tell copy from destroy.
        types.strongBase.copyFunction = 1;
        const int32_t start = compiler.CodeSize();
        const bool stored = compiler.GenerateGlobalStore(nullptr, row.type(types), row.offset);
        EXPECT_EQ(ListCode(compiler, start), row.listing) << row.what;
        EXPECT_EQ(engine.Messages(), row.messages) << row.what;
        EXPECT_EQ(stored, engine.errors.empty()) << row.what;
    }
}

// Stores the same 10-byte layout twice, first as plain bytes and then through a copy function. Ten
// bytes take three stack words, so after pcopy, which uses up both addresses, pop 3 clears the
// value. The called function leaves its two addresses in place, so pop 5 clears those as well.
TEST(Conversion, StructGlobalsCopyThroughTheirCopyFunctionWhenTheyHaveOne)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    DataType plain;
    plain.kind = DataType::KindStruct;
    plain.size = 10;
    plain.alignment = 2;
    EXPECT_TRUE(compiler.GenerateGlobalStore(nullptr, &plain, 4));
    DataType withString = plain;
    // Index 0 is a real function, so having no copy function must be marked by some other value.
    // Testing copyFunction for non-zero would send this struct down the plain byte copy.
    withString.copyFunction = 0;
    EXPECT_TRUE(compiler.GenerateGlobalStore(nullptr, &withString, 4));
    // Lists both stores in one go from position 2, where the code begins. The call is the seventh
    // instruction, at position 8, so function 0 is reached by 0 - 9 = -9.
    EXPECT_EQ(ListCode(compiler, 2),
              "lpushadr 0; gloadadr 4; pcopy 10; pop 3; lpushadr 0; gloadadr 4; call -9; pop 5");
}

}  // namespace
