// Diagnostics: one table of sources with the messages they give, in the
// default formats with line and column.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::RecordingParser;

// One source with the complete text it must report, so a row pins the number and order of messages
// as well as their wording.
struct MessageRow {
    const char* source;
    const char* messages;                  // every message, one per line
    // Kept apart from the messages because a warning does not fail the parse: the shadowing rows
    // report something and still give a tree.
    bool parses;
};

// Lines and columns count from 1: in `  int x;` the name is at column 7. The column may lie past
// the start of the offending name, as with the second Foo(), which begins at 3 and is reported at
// 7. A number given by #line belongs to the line after it, so 2147483647 is the line of `int x;`
// and the next line is the one that wraps. Shadowing warnings carry two positions, the earlier
// declaration first and the new one second.
const MessageRow kMessageRows[] = {
    {"void f() {\n  int x;\n  int x;\n}", "Error: illegal redefinition of `x' at line 3 near col 7 in file f.script\n",
     false},
    {"void f(int x) {\n  int x;\n}",
     "Warning (6): declaration of x shadows a previous variable at line 1 in f.script at line 2 near col 7 in file "
     "f.script\n",
     true},
    {"int g;\nvoid f() {\n  int g;\n}",
     "Warning (6): declaration of g shadows a previous variable at line 1 in f.script at line 3 near col 7 in file "
     "f.script\n",
     true},
    {"void g() {}\nvoid f() {\n  int g;\n}", "", true},
    {"void f() {\n  for (int i; i < 3; i++) {}\n}", "Error: expected `=' at line 2 near col 13 in file f.script\n",
     false},
    {"#pragma once", "Error: unknown directive: `pragma' at line 1 near col 2 in file f.script\n", false},
    {"#line\nint x;", "Error: line number expected at line 2 near col 1 in file f.script\n", false},
    // Line numbers past the int range wrap as 32-bit ints do.
    {"#line 2147483648\nint x y;", "Error: expected `,` at line -2147483648 near col 7 in file f.script\n", false},
    {"#line 2147483647\nint x;\nint y z;", "Error: expected `,` at line -2147483648 near col 7 in file f.script\n",
     false},
    {"# 5", "Error: directive must start with an identifier at line 1 near col 3 in file f.script\n", false},
    {"void f() {\n  switch (x) { }\n}", "Error: empty switch body at line 2 near col 16 in file f.script\n", false},
    {"void f() {\n  switch (x) { f(); case 1: }\n}", "Error: no case specified at line 2 near col 16 in file f.script\n",
     false},
    {"void f() {\n  switch (x) { default: default: }\n}",
     "Error: default case already specified at line 2 near col 25 in file f.script\n", false},
    {"class A : B;\nendclass\nendclass", "Error: no class open at line 3 near col 1 in file f.script\n", false},
    {"class A { endclass }", "Error: no class open at line 1 near col 11 in file f.script\n", false},
    {"struct S {\n  S operator+(S a, S b) { }\n}",
     "Error: operators can only be static member functions at line 2 near col 27 in file f.script\n", false},
    {"class C {\n  static C operator+(C a, C b) { }\n}",
     "Error: operators only allowed inside structs at line 2 near col 20 in file f.script\n", false},
    {"struct S {\n  static S operator.(S a) { }\n}", "Error: invalid operator at line 2 near col 20 in file f.script\n",
     false},
    {"struct S {\n  static int operator+;\n}",
     "Error: operators can only be functions at line 2 near col 23 in file f.script\n", false},
    {"class Foo {\n  static Foo() {}\n}", "Error: static ctor/dtor not supoorted at line 2 near col 10 in file f.script\n",
     false},
    {"class Foo {\n  Foo(int x) {}\n}", "Error: unexpected args for ctor at line 2 near col 6 in file f.script\n", false},
    {"class Foo {\n  Bar() {}\n}", "Error: invalid constructor name at line 2 near col 10 in file f.script\n", false},
    {"class Foo {\n  int Foo() {}\n}", "Error: invalid ctor/dtor return type at line 2 near col 14 in file f.script\n",
     false},
    {"class Foo {\n  Foo() {}\n  Foo() {}\n}", "Error: illegal redefinition of `Foo' at line 3 near col 7 in file f.script\n",
     false},
    {"class Foo {\n  class Inner {}\n  int Inner;\n}",
     "Error: illegal redefinition of `Inner' at line 3 near col 7 in file f.script\n", false},
    {"void f();", "Error: expected `{' at line 1 near col 9 in file f.script\n", false},
    {"raw weak Foo p;", "Error: raw and weak are mutually exclusive at line 1 near col 5 in file f.script\n", false},
    {"void f() {\n  return - ;\n}", "Error: expected unary op target at line 2 near col 12 in file f.script\n", false},
    {"void f() {\n  return cast int;\n}", "Error: expected unary op target at line 2 near col 18 in file f.script\n",
     false},
    {"void f() {\n  return -int;\n}", "Error: expected unary op target at line 2 near col 11 in file f.script\n", false},
    {"class List<T, T> {}", "Error: template argument names must be unique at line 1 near col 15 in file f.script\n",
     false},
    {"enum class { X }", "Error: enum class must have a name at line 1 near col 12 in file f.script\n", false},
    {"void f() {\n  break;\n}", "Error: illegal break at line 2 near col 3 in file f.script\n", false},
    {"void f() {\n  switch (x) { case 1: continue; }\n}", "Error: illegal continue at line 2 near col 24 in file f.script\n",
     false},
    {"void f() {\n  int a[3], b;\n}",
     "Error: cannot chain c-style array decl due to parsing restriction at line 2 near col 11 in file f.script\n", false},
    {"namespace a {\nint x;", "Error: expected `}` to close namespace at line 2 near col 7 in file f.script\n", false},
    {"}", "Error: unexpected token at line 1 near col 1 in file f.script\n", false},
    {"->", "Error: unexpected token at line 1 near col 1 in file f.script\n", false},
    {"void f() {\n  L:\n  L:\n}", "Error: illegal redefinition of `L' at line 3 near col 3 in file f.script\n", false},
    {"void f(int a,) {}", "Error: expected argument at line 1 near col 14 in file f.script\n", false},
    {"void f(void x) {}", "Error: invalid void type at line 1 near col 13 in file f.script\n", false},
    {"void f() {\n  return f(1, 2", "Error: expected `)` at line 2 near col 16 in file f.script\n", false},
    {"void f() {\n  return a ? b;\n}", "Error: expected `:` at line 2 near col 15 in file f.script\n", false},
    {"void f() {\n  return a === b;\n}", "Error: unexpected token at line 2 near col 12 in file f.script\n", false},
    {"array<int&> a;", "Error: arrays of references not allowed at line 1 near col 10 in file f.script\n", false},
    {"array<int>> x;", "Error: expected identifier or `::` at line 1 near col 10 in file f.script\n", false},
    {"void f() {\n  if (x) defer f();\n}", "Error: unexpected token at line 2 near col 10 in file f.script\n", false},
    {"void f() {\n  typedef int T;\n}", "Error: unexpected token at line 2 near col 3 in file f.script\n", false},
    {"class C {\n  public:\n}", "Error: unexpected token at line 2 near col 9 in file f.script\n", false},
    {"import 5", "Error: expected string or name literal at line 1 near col 8 in file f.script\n", false},
    {"namespace 5 {}", "Error: expected identifier at line 1 near col 11 in file f.script\n", false},
    {"void f() {\n  goto 5;\n}", "Error: identifier expected at line 2 near col 8 in file f.script\n", false},
    {"class C {\n  default x 1;\n}", "Error: expected default assignment at line 2 near col 13 in file f.script\n",
     false},
    {"void f() {\n  do f(); g();\n}", "Error: expected `while' at line 2 near col 11 in file f.script\n", false},
    {"void f() {\n  int c = 1, ;\n}", "Error: expected identifier at line 2 near col 14 in file f.script\n", false},
    {"int x y;", "Error: expected `,` at line 1 near col 7 in file f.script\n", false},
    {"void f(int a b) {}", "Error: expected `,` or `)` at line 1 near col 14 in file f.script\n", false},
    {"void f() {\n  return cast(int& ) y;\n}", "Error: cannot cast to reference type at line 2 near col 20 in file f.script\n",
     false},
    {"void f() {\n  return \"abc\n}", "Error: newline in string constant at line 2 near col 10 in file f.script\n", false},
};

// The checks are EXPECTs, so one failing row does not hide the others, and the source is printed
// with each to tell which row it was.
TEST(ScriptDiagnostics, EachFaultGivesItsMessageAtItsPosition)
{
    for (const MessageRow& row : kMessageRows) {
        // A new recorder for each row, so that messages are compared for one source alone.
        RecordingParser recorder;
        // The name passed here is the one that shows up in the expected texts.
        AstPtr program = recorder.Parse(row.source, "f.script");
        // The whole text is compared, so an extra message fails the row too. The row with an empty
        // text shows that a local variable named like a global function is accepted without a
        // warning.
        EXPECT_EQ(recorder.Messages(), row.messages) << row.source;
        EXPECT_EQ(program != nullptr, row.parses) << row.source;
    }
}

// No error is reported from inside a trial parse, while a shadowing
// warning is.
TEST(ScriptDiagnostics, TrialParsesReportWarningsButNoErrors)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("int y;\nvoid f() {\n  y = a < b;\n  int y = 0;\n}", "f.script");
    ASSERT_TRUE(program) << recorder.Messages();
    EXPECT_TRUE(recorder.errors.empty());
    // Exactly one is required, so reporting the same shadowing twice would fail. The ASSERT also
    // guards the index below.
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0],
              "Warning (6): declaration of y shadows a previous variable at line 1 in f.script at line 4 near col 7 in "
              "file f.script");
}

TEST(ScriptDiagnostics, ARedefinitionDuringATrialIsSilent)
{
    RecordingParser recorder;
    // The second line is first tried as a declaration of x (a redefinition),
    // then parsed as the expression it is.
    AstPtr program = recorder.Parse("void f() {\n  int x;\n  int x + 1;\n}", "f.script");
    EXPECT_FALSE(program);
    // Comparing the full text shows that the message comes once. A second report from the trial
    // reading would add another line.
    EXPECT_EQ(recorder.Messages(), "Error: illegal redefinition of `x' at line 3 near col 7 in file f.script\n")
        << "only from the final, non-speculative reading";
}

TEST(ScriptDiagnostics, SeventyNestedParenthesesReachTheRecursionLimit)
{
    // The two depths lie on either side of the limit: 50 must parse and 80 must not. The exact
    // limit is not pinned, so it can move between them without touching this test.
    for (int depth : {50, 80}) {
        RecordingParser recorder;
        // The parentheses are balanced at both depths, which leaves nesting as the only possible
        // reason for a failure.
        std::string source = "void f() { x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }";
        AstPtr program = recorder.Parse(source, "f.script");
        if (depth == 50) {
            EXPECT_TRUE(program) << recorder.Messages();
        } else {
            EXPECT_FALSE(program);
            // An ASSERT, because the next check reads errors[0].
            ASSERT_FALSE(recorder.errors.empty());
            // Only the wording is searched for, since the column depends on how deep the parser
            // was when it stopped.
            EXPECT_NE(recorder.errors[0].find("maximum recursion depth reached"), std::string::npos)
                << recorder.errors[0];
        }
    }
}

TEST(ScriptDiagnostics, DefaultReceiversFormatLineBeforeColumn)
{
    std::vector<std::string> lines;
    // The lambda holds `lines` by reference, so the callback must be removed before this function
    // returns.
    LogCallback callback = LogCallback::FromLambda([&lines](const String& line) { lines.push_back(line.CStr()); });
    Log::Get()->AddCallback(callback);
    FormatCompileError(String("bad thing"), SourceLocation{5, 12, String("a.script")});
    // The last argument is the warning's number, printed in brackets after the word Warning.
    FormatCompileWarning(String("odd thing"), SourceLocation{3, 7, String("b.script")}, 2);
    // A plain parser is used instead of a RecordingParser, so its error takes the default route to
    // the log.
    ScriptParser parser;
    // The length of 5 covers the text without its terminating zero, so the input ends right after
    // `x`.
    MemoryStream stream = MemoryStream::FromBuffer("int x", 5);
    parser.ParseUnit(stream, String("c.script"), nullptr);
    // This comes before the ASSERT below, which returns from the test when it fails and would
    // leave the log with a callback into a destroyed vector.
    Log::Get()->RemoveCallback(callback);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error: bad thing at line 12 near col 5 in file a.script");
    EXPECT_EQ(lines[1], "Warning (2): odd thing at line 7 near col 3 in file b.script");
    // The input has five characters, so the missing comma is reported at column 6, one past the
    // end.
    EXPECT_EQ(lines[2], "Error: expected `,` at line 1 near col 6 in file c.script");
}

TEST(ScriptDiagnostics, AClosedStreamIsReported)
{
    RecordingParser recorder;
    // Reporting no capabilities at all is enough to make the parser treat the stream as not open.
    struct ClosedStream : Stream {
        uint32_t GetCaps() const override { return 0; }
    } closed;
    EXPECT_FALSE(recorder.parser.ParseFile(closed, String("gone.script"), nullptr));
    EXPECT_EQ(recorder.Messages(), "Error: Stream not open: gone.script at line 0 near col 0 in file gone.script\n");
}

}  // namespace
