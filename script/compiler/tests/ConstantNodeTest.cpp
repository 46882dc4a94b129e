// Literal constants: conversion between kinds with the precision warning,
// the code that pushes each kind, and truth values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The expected messages start with 7:3, so the second member prints ahead of the first. Using two
// different numbers makes a swapped position fail the comparison.
const SourceLocation kConstantWhere{3, 7, String("c.script")};

// The 32-bit pattern lands in the low half and the high half stays zero, which is the layout the
// rows use for float constants: 1.5f becomes 0x3fc00000.
uint64_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }
uint64_t DoubleBits(double value) { return std::bit_cast<uint64_t>(value); }

// Builds an unattached node whose payload is given as raw bits, so float and double values must go
// through FloatBits or DoubleBits first. The kind has to be one of the cases below, because the
// value is written through the node after the switch. A string literal gets its text separately,
// through the name of its AstText. The caller takes over the node, in a ConstantInTree or an
// AstPtr.
AstNode* MakeConstant(uint16_t kind, uint64_t value)
{
    AstNode* node = nullptr;
    switch (kind) {
    case AST_CONST_BOOL: node = NewAstNode<AstConstBool>(kind, kConstantWhere); break;
    case AST_CONST_CHAR: node = NewAstNode<AstConstChar>(kind, kConstantWhere); break;
    case AST_CONST_INT: node = NewAstNode<AstConstInt>(kind, kConstantWhere); break;
    case AST_CONST_UINT: node = NewAstNode<AstConstUInt>(kind, kConstantWhere); break;
    case AST_CONST_LONG: node = NewAstNode<AstConstLong>(kind, kConstantWhere); break;
    case AST_CONST_ULONG: node = NewAstNode<AstConstULong>(kind, kConstantWhere); break;
    case AST_CONST_FLOAT: node = NewAstNode<AstConstFloat>(kind, kConstantWhere); break;
    case AST_CONST_DOUBLE: node = NewAstNode<AstConstDouble>(kind, kConstantWhere); break;
    case AST_CONST_NULL: node = NewAstNode<AstConstNull>(kind, kConstantWhere); break;
    case AST_STRING_LIT: node = NewAstNode<AstStringLit>(kind, kConstantWhere); break;
    default: break;
    }
    node->value = value;
    return node;
}

// A constant under an expression statement, as folding finds it.
struct ConstantInTree {
    // The constant now belongs to the tree under holder, so a test must not delete it or its
    // replacement itself.
    explicit ConstantInTree(AstNode* constant) { holder->AddChild(constant); }
    ~ConstantInTree() { delete holder; }
    // Looks the child up at the time of the call instead of remembering the constant. A conversion
    // puts its result in the child's place, so a second call starts from the result of the first.
    AstNode* Converted(int32_t kind, ScriptCompiler& compiler)
    {
        return holder->Child(0)->ConvertConstant(kind, compiler);
    }
    // The default initializer runs before the constructor body, so the holder already exists when
    // AddChild is called on it.
    AstNode* holder = NewAstNode<AstLeaf>(AST_EXPR, kConstantWhere);
};

// Both values are raw bits as MakeConstant takes them. resultKind is kept apart from target
// because the two need not match: narrow integer targets give an AST_CONST_INT node.
struct ConstantConversionRow {
    const char* what;
    uint16_t kind;
    uint64_t value;
    int32_t target;
    uint16_t resultKind;
    uint64_t resultValue;
    bool warns;
};

// The int -1 as a 32-bit pattern with the high half zero. Read as 64 bits it is 4294967295, so a
// conversion has to sign-extend the low half; the ulong row checks this by expecting all 64 bits
// set.
constexpr uint64_t kMinusOne = 0xffffffffu;

// A warning is expected when the number changes: 300 is 0x12c, whose low byte 0x2c is 44, and
// 16777217 is 2^24 + 1, which a float rounds to 2^24. Exceptions are -1 to uint or ulong and the
// NaN rows, which stay silent, as do conversions to bool, where any non-zero value gives 1.
// Out-of-range results are fixed too: 3e9 to int gives 0x80000000, and -3.9 to uint truncates to
// -3, then wraps to 4294967293. The 2^40 rows have a zero low word, so they catch code that looks
// at 32 bits alone.
const ConstantConversionRow kConstantConversionRows[] = {
    {"300 to byte", AST_CONST_INT, 300, DataType::KindByte, AST_CONST_INT, 44, true},
    {"200 to byte", AST_CONST_INT, 200, DataType::KindByte, AST_CONST_INT, 200, false},
    {"-1 to sbyte", AST_CONST_INT, kMinusOne, DataType::KindSByte, AST_CONST_INT, kMinusOne, false},
    {"-1 to uint", AST_CONST_INT, kMinusOne, DataType::KindUInt, AST_CONST_UINT, 4294967295u, false},
    {"-1 to ushort", AST_CONST_INT, kMinusOne, DataType::KindUShort, AST_CONST_INT, 65535, true},
    {"16777217 to float", AST_CONST_INT, 16777217, DataType::KindFloat, AST_CONST_FLOAT, FloatBits(16777216.0f), true},
    {"16777216 to float", AST_CONST_INT, 16777216, DataType::KindFloat, AST_CONST_FLOAT, FloatBits(16777216.0f), false},
    {"0.5 to int", AST_CONST_DOUBLE, DoubleBits(0.5), DataType::KindInt, AST_CONST_INT, 0, true},
    {"2.0 to int", AST_CONST_DOUBLE, DoubleBits(2.0), DataType::KindInt, AST_CONST_INT, 2, false},
    {"-2.5f to int", AST_CONST_FLOAT, FloatBits(-2.5f), DataType::KindInt, AST_CONST_INT, 0xfffffffeu, true},
    {"7 to bool", AST_CONST_INT, 7, DataType::KindBool, AST_CONST_BOOL, 1, false},
    {"0.25 to bool", AST_CONST_DOUBLE, DoubleBits(0.25), DataType::KindBool, AST_CONST_BOOL, 1, false},
    {"0 long to bool", AST_CONST_LONG, 0, DataType::KindBool, AST_CONST_BOOL, 0, false},
    {"2^40 long to bool", AST_CONST_LONG, uint64_t(1) << 40, DataType::KindBool, AST_CONST_BOOL, 1, false},
    {"double NaN to float", AST_CONST_DOUBLE, DoubleBits(std::numeric_limits<double>::quiet_NaN()),
     DataType::KindFloat, AST_CONST_FLOAT, FloatBits(std::numeric_limits<float>::quiet_NaN()), false},
    {"float NaN to int", AST_CONST_FLOAT, FloatBits(std::numeric_limits<float>::quiet_NaN()), DataType::KindInt,
     AST_CONST_INT, 0x80000000u, false},
    {"3e9 to int", AST_CONST_DOUBLE, DoubleBits(3e9), DataType::KindInt, AST_CONST_INT, 0x80000000u, true},
    {"1e300 to float", AST_CONST_DOUBLE, DoubleBits(1e300), DataType::KindFloat, AST_CONST_FLOAT,
     FloatBits(std::numeric_limits<float>::infinity()), true},
    {"-3.9 to uint as the VM", AST_CONST_DOUBLE, DoubleBits(-3.9), DataType::KindUInt, AST_CONST_UINT, 4294967293u, true},
    {"1e30 to long as the VM", AST_CONST_DOUBLE, DoubleBits(1e30), DataType::KindLong, AST_CONST_LONG,
     uint64_t(1) << 63, true},
    {"-1 to ulong", AST_CONST_INT, kMinusOne, DataType::KindULong, AST_CONST_ULONG, ~uint64_t(0), false},
    {"2^40 to int", AST_CONST_LONG, uint64_t(1) << 40, DataType::KindInt, AST_CONST_INT, 0, true},
    {"4294967295u to float", AST_CONST_UINT, 4294967295u, DataType::KindFloat, AST_CONST_FLOAT,
     FloatBits(4294967296.0f), true},
    {"'A' to int", AST_CONST_CHAR, 65, DataType::KindInt, AST_CONST_INT, 65, false},
    {"null to int", AST_CONST_NULL, 0, DataType::KindInt, AST_CONST_INT, 0, false},
};

TEST(ConstantConversion, ValuesAndPrecisionWarnings)
{
    for (const ConstantConversionRow& row : kConstantConversionRows) {
        SCOPED_TRACE(row.what);
        // A fresh engine for each row keeps the warning and error counts below limited to that
        // row's conversion.
        TestEngine engine;
        ConstantInTree tree(MakeConstant(row.kind, row.value));
        AstNode* converted = tree.Converted(row.target, engine.Compiler());
        ASSERT_NE(converted, nullptr);
        // The result must have taken the old constant's place in the tree, with the link right in
        // both directions, and not merely be returned.
        EXPECT_EQ(tree.holder->Child(0), converted);
        EXPECT_EQ(converted->parent, tree.holder);
        EXPECT_EQ(converted->kind, row.resultKind);
        // For 32-bit kinds the high half of value is ignored, so -2 stored as 0xfffffffe or
        // sign-extended to 64 bits both match. The 64-bit kinds are compared in full.
        const uint64_t mask = row.resultKind == AST_CONST_LONG || row.resultKind == AST_CONST_ULONG ||
                                      row.resultKind == AST_CONST_DOUBLE
                                  ? ~uint64_t(0)
                                  : 0xffffffffu;
        // A NaN has many bit patterns, and narrowing one from double need not give the pattern of
        // quiet_NaN<float>, so these rows test for being NaN instead of for equal bits.
        if (row.resultKind == AST_CONST_FLOAT && std::isnan(std::bit_cast<float>(uint32_t(row.resultValue))))
            EXPECT_TRUE(std::isnan(std::bit_cast<float>(uint32_t(converted->value))));
        else
            EXPECT_EQ(converted->value & mask, row.resultValue);
        EXPECT_TRUE(converted->HasFlags(NodeResolved));
        EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
        // This is an ASSERT because the next check indexes warnings[0], which needs the entry to
        // exist.
        ASSERT_EQ(engine.warnings.size(), row.warns ? 1u : 0u) << engine.Messages();
        if (row.warns) {
            EXPECT_EQ(engine.warnings[0], "w2 7:3: conversion loses precision");
        }
    }
}

// Converting to byte cuts the value to the byte range but leaves an int node, so code that asks
// for the type afterwards sees const int and not byte.
TEST(ConstantConversion, NarrowTargetsAreIntTyped)
{
    TestEngine engine;
    ConstantInTree tree(MakeConstant(AST_CONST_INT, 300));
    AstNode* converted = tree.Converted(DataType::KindByte, engine.Compiler());
    QualType type;
    converted->GetResultType(type, engine.Compiler());
    EXPECT_EQ(type.Kind(), DataType::KindInt);
    EXPECT_TRUE(type.IsConst());
}

// When there is nothing to convert, the same pointer comes back. A string literal asked to become
// an int is also returned as it is and without an error, so a caller cannot take a non-null result
// as proof that the target kind was reached.
TEST(ConstantConversion, SameKindAndNonConstantsStayThemselves)
{
    TestEngine engine;
    ConstantInTree ints(MakeConstant(AST_CONST_INT, 5));
    AstNode* original = ints.holder->Child(0);
    EXPECT_EQ(ints.Converted(DataType::KindInt, engine.Compiler()), original);

    ConstantInTree text(MakeConstant(AST_STRING_LIT, 0));
    AstNode* literal = text.holder->Child(0);
    EXPECT_EQ(text.Converted(DataType::KindInt, engine.Compiler()), literal);
    EXPECT_TRUE(engine.errors.empty());
}

// For pointer-like targets null needs no new form, so the node itself is returned. A string target
// is different: the node is replaced by a string literal.
TEST(ConstantConversion, NullKeepsPointersAndBecomesTheEmptyString)
{
    for (int32_t kind : {DataType::KindRawPtr, DataType::KindWeakPtr, DataType::KindStrongPtr,
                         DataType::KindFunctionPtr, DataType::KindDelegate}) {
        TestEngine engine;
        ConstantInTree tree(MakeConstant(AST_CONST_NULL, 0));
        AstNode* null = tree.holder->Child(0);
        EXPECT_EQ(tree.Converted(kind, engine.Compiler()), null) << kind;
    }
    TestEngine engine;
    ConstantInTree tree(MakeConstant(AST_CONST_NULL, 0));
    AstNode* text = tree.Converted(DataType::KindString, engine.Compiler());
    // The kind is asserted first because the static_cast below is valid only for a node that
    // really is an AstText.
    ASSERT_EQ(text->kind, AST_STRING_LIT);
    EXPECT_TRUE(static_cast<AstText*>(text)->name.IsEmpty());
}

// text is compared as bytes, so a character outside ASCII is written in its UTF-8 form.
struct ConstantTextRow {
    uint16_t kind;
    uint64_t value;
    const char* text;
};

// The char 0xe9 becomes the two bytes c3 a9, while char 0 gives no text at all. A bool prints as a
// digit, and float and double print with six decimals. The long and ulong rows go beyond 32 bits,
// so printing just the low word would fail them.
const ConstantTextRow kConstantTextRows[] = {
    {AST_CONST_INT, 42, "42"},
    {AST_CONST_INT, kMinusOne, "-1"},
    {AST_CONST_UINT, 4294967295u, "4294967295"},
    {AST_CONST_LONG, uint64_t(-5000000000ll), "-5000000000"},
    {AST_CONST_ULONG, ~uint64_t(0), "18446744073709551615"},
    {AST_CONST_BOOL, 1, "1"},
    {AST_CONST_CHAR, 0xe9, "\xc3\xa9"},
    {AST_CONST_CHAR, 0, ""},
    {AST_CONST_FLOAT, FloatBits(1.5f), "1.500000"},
    {AST_CONST_DOUBLE, DoubleBits(-0.25), "-0.250000"},
};

TEST(ConstantConversion, ToStringFormsTheText)
{
    for (const ConstantTextRow& row : kConstantTextRows) {
        TestEngine engine;
        ConstantInTree tree(MakeConstant(row.kind, row.value));
        AstNode* text = tree.Converted(DataType::KindString, engine.Compiler());
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->kind, AST_STRING_LIT);
        EXPECT_STREQ(static_cast<AstText*>(text)->name.CStr(), row.text);
        // Forming text is not counted as losing precision, even for float and double with their
        // fixed number of decimals.
        EXPECT_TRUE(engine.warnings.empty());
    }
}

// Goes from string to name and back in one tree, so the second conversion works on the node the
// first one left there. The name literal keeps the index of its Name in value, and the text must
// be recoverable from that index alone.
TEST(ConstantConversion, StringAndNameLiteralsTradePlaces)
{
    TestEngine engine;
    ConstantInTree tree(MakeConstant(AST_STRING_LIT, 0));
    // MakeConstant sets just the numeric value, so the text is put in here before the conversion
    // reads it.
    static_cast<AstText*>(tree.holder->Child(0))->name = String("walk");
    AstNode* name = tree.Converted(DataType::KindNameType, engine.Compiler());
    ASSERT_EQ(name->kind, AST_NAME_LIT);
    EXPECT_EQ(uint32_t(name->value), Name::FromString(String("walk")).Index());
    AstNode* back = tree.Converted(DataType::KindString, engine.Compiler());
    ASSERT_EQ(back->kind, AST_STRING_LIT);
    EXPECT_STREQ(static_cast<AstText*>(back)->name.CStr(), "walk");
}

// An impossible target gives nullptr together with one error. This differs from the string literal
// above, which comes back unchanged and silent. The message names the source as const int because
// a constant's own type carries the const qualifier.
TEST(ConstantConversion, KindsWithoutConstantFormAreErrors)
{
    TestEngine engine;
    ConstantInTree tree(MakeConstant(AST_CONST_INT, 1));
    EXPECT_EQ(tree.Converted(DataType::KindStruct, engine.Compiler()), nullptr);
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "7:3: cannot convert constant from const int to struct");
}

// listing is the code the node emits, with instructions parted by semicolons. Where a value does
// not fit in the instruction, the operand is an index into a pool and not the value.
struct ConstantCodeRow {
    const char* what;
    uint16_t kind;
    uint64_t value;
    const char* listing;
};

// Small whole numbers travel inside the instruction and the rest go to a pool, whose first entry
// has index 0. The split for int lies at 2^23: 8388607 is pushed directly, while 8388608 and
// -8388608 are pooled. The uint 2^31 is judged by its signed reading, -2147483648, and so is
// pooled as well. A long of -5 is pushed as an int and then widened by a call, while 2^40 is
// fetched from its pool.
const ConstantCodeRow kConstantCodeRows[] = {
    {"float whole", AST_CONST_FLOAT, FloatBits(3.0f), "push_fconst 3"},
    {"float fraction", AST_CONST_FLOAT, FloatBits(3.5f), "pushc_fconst 0"},
    {"double whole", AST_CONST_DOUBLE, DoubleBits(3.0), "push_dconst 3"},
    {"long small", AST_CONST_LONG, uint64_t(-5ll), "push_iconst -5; bcall \"*PUSH_LCONST\""},
    {"long 2^40", AST_CONST_LONG, uint64_t(1) << 40, "push_iconst 0; bcall \"*PUSHC_LCONST\""},
    {"int 8388607", AST_CONST_INT, 8388607, "push_iconst 8388607"},
    {"int 8388608", AST_CONST_INT, 8388608, "pushc_iconst 0"},
    {"int -8388608", AST_CONST_INT, uint32_t(-8388608), "pushc_iconst 0"},
    {"uint 2^31 as its signed reading", AST_CONST_UINT, 0x80000000u, "pushc_iconst 0"},
    {"bool", AST_CONST_BOOL, 1, "push_iconst 1"},
    {"null", AST_CONST_NULL, 0, "pushz_raw 1"},
    {"string", AST_STRING_LIT, 0, "push_iconst 0; bcall \"*LPUSHSTR_CONST\""},
};

TEST(ConstantCode, EachKindPushesItsValueAndType)
{
    for (const ConstantCodeRow& row : kConstantCodeRows) {
        SCOPED_TRACE(row.what);
        TestEngine engine;
        ScriptCompiler& compiler = engine.Compiler();
        // Taken before the node emits anything, so the listing leaves out code that the compiler
        // already holds.
        const int32_t start = compiler.CodeSize();
        AstPtr node(MakeConstant(row.kind, row.value));
        ASSERT_TRUE(node->GenerateCode(compiler));
        EXPECT_EQ(ListCode(compiler, start), row.listing);
        // Whatever its width, a pushed constant adds one entry to the type stack, and that entry
        // must equal the type the node reports for itself. Later conversions read the type from
        // there.
        ASSERT_EQ(compiler.LocalCount(), 1);
        QualType type;
        node->GetResultType(type, compiler);
        EXPECT_TRUE(compiler.localTypes[0].Equals(type));
    }
}

// The float and long constants are emitted into one compiler, yet both sit at index 0, since each
// pool counts its own entries.
TEST(ConstantCode, PooledValuesLandInTheirTables)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstPtr fraction(MakeConstant(AST_CONST_FLOAT, FloatBits(3.5f)));
    AstPtr wide(MakeConstant(AST_CONST_LONG, uint64_t(1) << 40));
    ASSERT_TRUE(fraction->GenerateCode(compiler));
    ASSERT_TRUE(wide->GenerateCode(compiler));
    ASSERT_EQ(compiler.tables.floatPool.count, 1);
    EXPECT_EQ(compiler.tables.floatPool[0], 3.5f);
    ASSERT_EQ(compiler.tables.longPool.count, 1);
    // 2^40 is 256 times 2^32, so its low word is 0 and its high word 256.
    EXPECT_EQ(compiler.tables.longPool[0].low, 0u);
    EXPECT_EQ(compiler.tables.longPool[0].high, 256u);
}

// With a first argument of 0 the request is refused with an error; with 1 the literal's address is
// pushed and the local is typed as a reference.
TEST(ConstantCode, StringLiteralAddressForConstReferencesOnly)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstPtr text(MakeConstant(AST_STRING_LIT, 0));
    static_cast<AstText*>(text.get())->name = String("hi");
    // Recorded before the refused call as well, so the listing below also proves that the refusal
    // left no code behind.
    const int32_t start = compiler.CodeSize();
    EXPECT_FALSE(text->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(engine.errors.size(), 1u);
    ASSERT_TRUE(text->GenerateStore(compiler, 1, 0));
    EXPECT_EQ(ListCode(compiler, start), "push_iconst 0; bcall \"*APUSHSTR_CONST\"");
    EXPECT_TRUE(compiler.localTypes[0].IsReference());
    EXPECT_STREQ(compiler.tables.stringPool[0].CStr(), "hi");
}

// truth is 1 or 0 where the kind has a truth value, and -1 where it gives neither, as for char and
// null.
struct ConstantTruthRow {
    const char* what;
    uint16_t kind;
    uint64_t value;
    int32_t truth;
};

// The rows aim at shortcuts that would go wrong. -0.0 has its sign bit set, so testing raw bits
// for zero would call it true. The uint 2^31 is negative when read as signed, and 1 << 32 has a
// zero low word, yet both must be true. The char row has non-zero bits and still gives -1, so the
// kind decides before the value does.
const ConstantTruthRow kConstantTruthRows[] = {
    {"char -1", AST_CONST_CHAR, kMinusOne, -1},
    {"double 0.0", AST_CONST_DOUBLE, DoubleBits(0.0), 0},
    {"double -0.0", AST_CONST_DOUBLE, DoubleBits(-0.0), 0},
    {"float 0.5", AST_CONST_FLOAT, FloatBits(0.5f), 1},
    {"int 0", AST_CONST_INT, 0, 0},
    {"uint 2^31", AST_CONST_UINT, 0x80000000u, 1},
    {"long high word only", AST_CONST_LONG, uint64_t(1) << 32, 1},
    {"null", AST_CONST_NULL, 0, -1},
    {"empty string", AST_STRING_LIT, 0, 0},
};

TEST(ConstantTruth, ByTheKindOfTheType)
{
    TestEngine engine;
    for (const ConstantTruthRow& row : kConstantTruthRows) {
        AstPtr node(MakeConstant(row.kind, row.value));
        EXPECT_EQ(node->ConstantTruth(engine.Compiler()), row.truth) << row.what;
    }
    // The table carries no text, so a literal with text is built by hand to show the true case.
    AstPtr text(MakeConstant(AST_STRING_LIT, 0));
    static_cast<AstText*>(text.get())->name = String("x");
    EXPECT_EQ(text->ConstantTruth(engine.Compiler()), 1);
}

// Constants of one kind hand out the same type node, so a change made through one of them would
// show in the others. It is already marked resolved and can be used without a resolving pass.
TEST(ConstantTypes, SharedTypeNodesAreResolvedKeywords)
{
    AstPtr node(MakeConstant(AST_CONST_UINT, 1));
    AstNode* typeNode = node->GetTypeNode();
    ASSERT_NE(typeNode, nullptr);
    EXPECT_EQ(typeNode->kind, AST_TYPE_UINT);
    EXPECT_TRUE(typeNode->HasFlags(NodeResolved));
    AstPtr other(MakeConstant(AST_CONST_UINT, 2));
    EXPECT_EQ(other->GetTypeNode(), typeNode);
    // Null has no keyword to point to, so it has no type node, and its type must be asked for
    // through GetResultType. Borrowed marks it as holding no reference to release.
    AstPtr null(MakeConstant(AST_CONST_NULL, 0));
    EXPECT_EQ(null->GetTypeNode(), nullptr);
    TestEngine engine;
    QualType type;
    null->GetResultType(type, engine.Compiler());
    EXPECT_EQ(type.Kind(), DataType::KindNull);
    EXPECT_EQ(type.qualifiers, uint64_t(QualConst | QualBorrowed));
}

}  // namespace
