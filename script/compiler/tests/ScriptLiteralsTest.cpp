// Literal constants, builtin type nodes and the member aliases of strings
// and arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/StringBuilder.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::RecordingParser;

// One row of the integer table: text is pasted into a declaration, kind is the node kind expected
// back, and value is compared as raw 64 bits, so a negative int appears as its unsigned pattern.
struct LiteralRow {
    const char* text;
    uint16_t kind;
    uint64_t value;
};

// The rows sit on the borders where the kind changes. Without a suffix 4294967295 no longer counts
// as an int and becomes a long, while the u suffix keeps it at 32 bits; one more, 4294967296u,
// needs bit 32 and becomes a ulong.
const LiteralRow kIntegerRows[] = {
    {"2147483647", AST_CONST_INT, 0x7fffffff},
    {"2147483648", AST_CONST_INT, 0x80000000},           // int -2147483648: a minus turns it back
    {"4294967295", AST_CONST_LONG, 0xffffffff},
    {"4294967295u", AST_CONST_UINT, 0xffffffff},
    {"4294967296u", AST_CONST_ULONG, 0x100000000},
    {"1l", AST_CONST_LONG, 1},
    {"1ul", AST_CONST_ULONG, 1},
    {"true", AST_CONST_BOOL, 1},
    {"false", AST_CONST_BOOL, 0},
    {"u'A'", AST_CONST_CHAR, 65},
};

// Walks from the program to its first declaration list, past the type at child 0 to the declared
// variable, then past the variable's name to the initial value. Nothing is checked for null, so
// the source must begin with an initialised variable.
const AstNode* InitialValue(const AstNode* program)
{
    return program->Child(0)->Child(1)->Child(1);
}

TEST(ScriptLiterals, IntegerLiteralsTakeTheKindTheirValueAndSuffixGive)
{
    for (const LiteralRow& row : kIntegerRows) {
        // Every row declares x, so a new parser per row keeps the declarations and the recorded
        // messages of one row out of the next.
        RecordingParser recorder;
        AstPtr program = recorder.Parse(std::string("auto x = ") + row.text + ";");
        // A hard assertion, because InitialValue would follow a null program if the parse had
        // failed.
        ASSERT_TRUE(program) << row.text << recorder.Messages();
        const AstNode* literal = InitialValue(program.get());
        EXPECT_EQ(literal->kind, row.kind) << row.text;
        EXPECT_EQ(literal->value, row.value) << row.text;
        EXPECT_TRUE(literal->HasFlags(NodeResolved)) << row.text;
    }
}

TEST(ScriptLiterals, FloatingLiteralsAreFloatsUnlessMarkedDouble)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("auto a = 1.5; auto b = 0.1; auto c = 0.1d;");
    ASSERT_TRUE(program) << recorder.Messages();
    // The expected values are the bit patterns of the host's own constants, copied with memcpy
    // because reading a float through an integer pointer is undefined. 0.1 has no exact binary
    // form, so its float pattern 0x3dcccccd and its double pattern 0x3fb999999999999a show which
    // precision was used.
    float single = 0.1f;
    uint32_t singleBits;
    std::memcpy(&singleBits, &single, 4);
    double wide = 0.1;
    uint64_t wideBits;
    std::memcpy(&wideBits, &wide, 8);
    float one = 1.5f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    EXPECT_EQ(program->Child(0)->Child(1)->Child(1)->kind, AST_CONST_FLOAT);
    EXPECT_EQ(program->Child(0)->Child(1)->Child(1)->value, oneBits);
    // value is 64 bits wide and is compared with a 32-bit pattern, so the upper half must be zero
    // for a float.
    EXPECT_EQ(program->Child(1)->Child(1)->Child(1)->value, singleBits);
    EXPECT_EQ(program->Child(2)->Child(1)->Child(1)->kind, AST_CONST_DOUBLE);
    EXPECT_EQ(program->Child(2)->Child(1)->Child(1)->value, wideBits);
}

TEST(ScriptLiterals, ACharacterWithHighBitsWarnsAndKeepsItsLowWord)
{
    RecordingParser recorder;
    Token token(TokenUnicodeChar);
    // Above bit 31 this value holds 5 and below it 0x41. The upper part must be dropped with a
    // warning, leaving 65, the code of 'A'.
    token.value = 0x500000041ull;
    token.line = 3;
    token.column = 9;
    token.file = "c.script";
    AstPtr literal = recorder.parser.MakeLiteral(token);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->kind, AST_CONST_CHAR);
    EXPECT_EQ(literal->value, 0x41u);
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0], "Warning (7): integer constant overflow at line 3 near col 9 in file c.script");
}

TEST(ScriptLiterals, BuiltinTypeNodesAnswerThemselvesAndWriteTheirKeyword)
{
    const char* keywords[] = {"void", "bool", "byte", "sbyte", "short", "ushort", "char", "int",
                              "uint", "long", "ulong", "float", "double", "name", "string"};
    RecordingParser recorder;
    for (const char* keyword : keywords) {
        // One parser serves all the keywords, so each typedef gets its own name, such as T_int.
        AstPtr program = recorder.Parse(std::string("typedef ") + keyword + " T_" + keyword + ";");
        ASSERT_TRUE(program) << keyword << recorder.Messages();
        AstNode* type = program->Child(0)->Child(0);
        EXPECT_TRUE(type->IsTypeKeyword()) << keyword;
        // The same pointer must come back from both calls: a builtin type stands for itself, with
        // no further node to follow.
        EXPECT_EQ(type->GetTypeNode(), type) << keyword;
        EXPECT_EQ(type->GetTarget(), type) << keyword;
        EXPECT_TRUE(type->HasFlags(NodeResolved)) << keyword;
        StringBuilder text;
        EXPECT_TRUE(type->AppendTypeText(text));
        EXPECT_STREQ(text.CStr(), keyword);
        // Pointers are compared here: string has a member scope of its own, and the other keywords
        // share a single one.
        EXPECT_EQ(type->scope, std::string(keyword) == "string" ? recorder.parser.stringMembers
                                                                 : recorder.parser.valueTypeMembers);
    }
    // auto also answers itself as type node, but unlike the keywords above it is not marked
    // resolved after the parse.
    AstPtr program = recorder.Parse("typedef auto A;");
    ASSERT_TRUE(program);
    AstNode* automatic = program->Child(0)->Child(0);
    EXPECT_EQ(automatic->kind, AST_TYPE_AUTO);
    EXPECT_EQ(automatic->GetTypeNode(), automatic);
    EXPECT_FALSE(automatic->HasFlags(NodeResolved));
}

// FindValue gives a pointer to the stored node pointer, or null when the name is absent; this
// flattens both cases into one node pointer, so null means the scope has no such member.
const AstNode* Alias(SymbolScope* scope, const char* member)
{
    AstNode* const* found = scope->symbols.FindValue(String(member));
    return found ? *found : nullptr;
}

TEST(ScriptLiterals, MemberAliasesStandForTheIntrinsics)
{
    RecordingParser recorder;
    ScriptParser& parser = recorder.parser;
    const AstNode* add = Alias(parser.dynamicArrayMembers, "add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->kind, AST_NPROP_METHOD);
    EXPECT_EQ(static_cast<const AstText*>(add)->name, "__da_push");
    EXPECT_EQ(add->flags, 0x280);
    // Both names lead to the same node, not to equal copies, so a change made to one alias changes
    // the other.
    EXPECT_EQ(Alias(parser.dynamicArrayMembers, "push_back"), add);
    const AstNode* length = Alias(parser.stringMembers, "length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(static_cast<const AstText*>(length)->name, "__strlen");
    EXPECT_EQ(length->flags, 0);
    const AstNode* capacity = Alias(parser.dynamicArrayMembers, "capacity");
    ASSERT_NE(capacity, nullptr);
    EXPECT_EQ(capacity->kind, AST_NPROP);
    EXPECT_EQ(capacity->codePosition, 8);
    // capacity belongs to dynamic arrays alone; fixed arrays and array references must not offer
    // it.
    EXPECT_EQ(Alias(parser.staticArrayMembers, "capacity"), nullptr);
    EXPECT_EQ(Alias(parser.arrayRefMembers, "capacity"), nullptr);
    const AstNode* staticSize = Alias(parser.staticArrayMembers, "size");
    ASSERT_NE(staticSize, nullptr);
    // Unlike the dynamic and reference forms, whose size members carry position 4, the fixed
    // array's size carries -1.
    EXPECT_EQ(staticSize->codePosition, -1);
    EXPECT_EQ(Alias(parser.dynamicArrayMembers, "length")->codePosition, 4);
    EXPECT_EQ(Alias(parser.arrayRefMembers, "size")->codePosition, 4);
    EXPECT_EQ(static_cast<const AstText*>(Alias(parser.dynamicArrayMembers, "pop_heap"))->name, "__da_pop_heap");
    EXPECT_EQ(Alias(parser.dynamicArrayMembers, "pop_heap")->flags, 0x880);
    EXPECT_EQ(Alias(parser.arrayRefMembers, "slice")->flags, 0x1100);
    EXPECT_EQ(Alias(parser.arrayRefMembers, "push"), nullptr);
    EXPECT_TRUE(parser.valueTypeMembers->symbols.IsEmpty());
    // The alias points at the value type scope, just shown to be empty, so a member lookup
    // continued from the alias itself finds nothing.
    EXPECT_EQ(add->scope, parser.valueTypeMembers);
}

}  // namespace
