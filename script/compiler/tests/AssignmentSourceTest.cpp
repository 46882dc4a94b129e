// Assignments and increments of struct targets compiled from source: the
// struct's own operator functions are called in their place.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/BuiltScript.h"

namespace {

using ScriptTest::BuiltScript;

const char* const kStructOperatorSource =
    "struct V {\n"
    "  int a;\n"
    "  static void operator +=(V& v, int k) { v.a = v.a + k; }\n"
    "  static void operator ++(V& v) { v.a = v.a + 1; }\n"
    "}\n";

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

}  // namespace
