// Assignments and increments of struct values compiled from source: copies
// by size or through the type's copy function, and the struct's own operator
// functions called in their place.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/CodeWords.h"
#include "script/compiler/tests/BuiltScript.h"

namespace {

using ScriptTest::BuiltScript;

const char* const kStructOperatorSource =
    "struct V {\n"
    "  int a;\n"
    "  static void operator +=(V& v, int k) { v.a = v.a + k; }\n"
    "  static void operator ++(V& v) { v.a = v.a + 1; }\n"
    "}\n";

// A plain struct is copied by its size from the source's location; one with
// a string member through its $copy$, both addresses popped after.
TEST(StructAssignmentSource, AStructIsCopiedFromWhereItLies)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("struct P { int a; int b; }\n"
                             "struct N { int a; string s; }\n"
                             "void f(P p, P q) { p = q; }\n"
                             "void g(N n, N o) { n = o; }\n"))
        << script.Messages();
    EXPECT_NE(script.Listing("f").find("lpushadr 3; lpushadr 2; pcopy 8"), std::string::npos) << script.Listing("f");
    const std::string copied = script.Listing("g");
    EXPECT_NE(copied.find("lpushadr 3; lpushadr 2; call "), std::string::npos) << copied;
    EXPECT_NE(copied.find("; pop 2"), std::string::npos) << copied;
    const ScriptCompiler& compiler = script.Compiler();
    int32_t call = script.FunctionStart("g");
    while (call < compiler.code.count && !Is(compiler.code[call], VmOp::call))
        ++call;
    ASSERT_LT(call, compiler.code.count);
    EXPECT_EQ(call + 1 + OperandOf(compiler.code[call]), script.FunctionStart("$copy$N"));
}

TEST(StructAssignmentSource, ACompoundTargetAndAStepCallTheStructsOperators)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build(std::string(kStructOperatorSource) + "void f(V v, int x) { v += x; ++v; v++; }\n"))
        << script.Messages();
    const std::string code = script.Listing("f");
    // v += x: x, then v's address for the reference, then the call.
    EXPECT_NE(code.find("lpush32 2; lpushadr 2; call "), std::string::npos) << code;
    // ++v and v++ both call the "++" function with v's address.
    size_t calls = 0;
    for (size_t at = code.find("lpushadr 1; call "); at != std::string::npos; at = code.find("lpushadr 1; call ", at + 1))
        ++calls;
    EXPECT_EQ(calls, 2u) << code;
}

TEST(StructAssignmentSource, AStructWithoutTheOperatorRefusesIt)
{
    const char* const statements[] = {"v -= x;", "--v;", "v--;"};
    for (const char* statement : statements) {
        BuiltScript script;
        EXPECT_FALSE(script.Build(std::string(kStructOperatorSource) + "void f(V v, int x) { " + statement + " }\n"))
            << statement;
        EXPECT_NE(script.Messages().find("matching operator not found!"), std::string::npos)
            << statement << ": " << script.Messages();
    }
}

// An assignment yields a value, not a location: used where a location is
// needed it is refused with the message of the construct that asked.
TEST(AssignmentSource, AnAssignmentWhereALocationIsNeededIsRefused)
{
    const struct {
        const char* statement;
        const char* message;
    } rows[] = {
        {"(a += 2) += 3;", "4:6: unsupported construct"},
        {"Bump(a += 1);", "4:10: unsupported construct"},
        {"a <-> (b -= 1);", "4:12: unsupported construct"},
        {"(p = q).x = 1;", "4:6: refs for assignment not supported"},
        {"b = (a <-> b);", "4:10: swap operator must be a standalone expression"},
    };
    const std::string prelude = "struct P { int x; }\nvoid Bump(int& r) { r += 1; }\n";
    for (const auto& row : rows) {
        BuiltScript script;
        EXPECT_FALSE(script.Build(prelude + "void f(int a, int b, P p, P q) {\n  " + row.statement + "\n}\n"))
            << row.statement;
        EXPECT_NE(script.Messages().find(row.message), std::string::npos) << row.statement << ": " << script.Messages();
    }
}

}  // namespace
