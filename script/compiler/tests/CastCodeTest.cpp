// Casts compiled from source: the conversion, the narrowing of an
// int-sized value to a smaller kind, constants folded to the target kind
// without a precision warning, and the refused forms.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/FunctionBodyCode.h"

namespace {

using ScriptTest::FunctionBodyCode;

struct CastRow {
    const char* what;
    const char* statements;       // after "int x = 300; float q = 1.5; "
    const char* code;             // the statements' words, before the locals are popped
};

// x sits at slot 1 under q.
const CastRow kCastRows[] = {
    {"byte keeps the low 8 bits", "cast byte x;", "lpush32 1; iand_iconst 255; pop 1"},
    {"sbyte sign-extends them", "cast sbyte x;", "lpush32 1; conv_itosb; pop 1"},
    {"short sign-extends 16", "cast short x;", "lpush32 1; conv_itos; pop 1"},
    {"ushort keeps 16", "cast ushort x;", "lpush32 1; iand_iconst 65535; pop 1"},
    {"an int kind needs no narrowing", "cast uint x;", "lpush32 1; pop 1"},
    {"a float is converted, then narrowed", "cast byte q;", "lpush32 0; conv_ftoi; iand_iconst 255; pop 1"},
    {"300 folds to 44", "cast byte 300;", "push_iconst 44; pop 1"},
    {"200 folds to -56", "cast sbyte 200;", "push_iconst -56; pop 1"},
    {"a constant in range stays as it is", "cast byte 7;", "push_iconst 7; pop 1"},
    {"a constant becomes a string", "cast string 5;",
     "push_iconst 0; bcall \"*LPUSHSTR_CONST\"; bcall \"*LDELSTR0\"; pop 1"},
};

TEST(CastCode, ConversionThenNarrowing)
{
    const std::string prefix = "push_iconst 300; pushc_fconst 0; ";
    for (const CastRow& row : kCastRows) {
        SCOPED_TRACE(row.what);
        FunctionBodyCode body;
        const std::string code =
            body.Generate(std::string("void f() { int x = 300; float q = 1.5; ") + row.statements + " x; q; }");
        ASSERT_TRUE(body.generated) << body.Messages();
        // An explicit cast asks for what it loses: no warning.
        EXPECT_EQ(body.Messages(), "");
        ASSERT_EQ(code.substr(0, prefix.size()), prefix);
        EXPECT_EQ(code.substr(prefix.size(), std::string(row.code).size()), row.code);
    }
}

TEST(CastCode, RefusedCasts)
{
    const struct {
        const char* source;
        const char* messages;
    } rows[] = {
        {"void f() { int x; cast int[2] x; }", "1:19: cannot cast to array type\n"},
        {"void f() { int x; cast array<int> x; }", "1:19: cannot cast to array type\n"},
        {"void f() { cast int g(); } void g() { }", "1:12: cast expression must return a value\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        FunctionBodyCode body;
        body.Generate(row.source);
        EXPECT_FALSE(body.generated);
        EXPECT_EQ(body.Messages(), row.messages);
    }
}

}  // namespace
