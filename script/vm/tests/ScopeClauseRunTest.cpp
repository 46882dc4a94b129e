// Every statement with a clause or a scope of its own (for, while, do,
// switch, nobreak, defer, nested blocks, goto out of a scope, a declaring
// condition), run in modes 1, 2 and 3: its code reads a parameter, locals
// declared before it and one declared inside it, before, inside and after
// the clause. A slot read from the wrong frame depth shows as a wrong
// number; a string local released twice or never shows in the leak count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Generates one small script per table row, runs it in three modes and compares the whole printed
// text. A row supplies a statement and the lines it should print; the program builder wraps the
// statement in a function between a pre and a post line, and the output builder wraps the expected
// lines the same way. Rows and modes are crossed into cases whose names come from the row label
// and the mode number. After the run, leak counts catch strings or objects that a scope exit
// failed to release.
struct ScopeClauseRow {
    const char* label;
    const char* statement;               // stands between "pre" and "post" in F
    const char* printed;                 // its lines, between those of pre and post
    bool returns = false;                // it leaves F: no post line
};

// In F(int p, string q): p is 7, q "q", before 11 and b "b" are declared
// before the statement. SHOW prints the four.
const ScopeClauseRow kScopeClauseRows[] = {
    {"for",
     "for (int i = 0; i < 2; i++) { int inside = 20 + i; string s = \"s\"; printf(\"in %d %s SHOW\\n\", inside, s, "
     "ARGS); }",
     "in 20 s 7 q 11 b\nin 21 s 7 q 11 b\n"},
    {"for nobreak",
     "for (int i = 0; i < 2; i++) { string s = \"s\"; } "
     "nobreak { int inside = 30; string t = \"t\"; printf(\"nb %d %s SHOW\\n\", inside, t, ARGS); }",
     "nb 30 t 7 q 11 b\n"},
    {"for break skips nobreak",
     "for (int i = 0; i < 5; i++) { string s = \"s\"; if (i == 1) break; printf(\"in %d SHOW\\n\", i, ARGS); } "
     "nobreak printf(\"never\\n\");",
     "in 0 7 q 11 b\n"},
    {"while nobreak",
     "int w = 0; while (w < 2) { string s = \"w\"; w++; } "
     "nobreak { string t = \"t\"; int inside = w * 10; printf(\"nb %d %s SHOW\\n\", inside, t, ARGS); }",
     "nb 20 t 7 q 11 b\n"},
    {"do nobreak",
     "int d = 2; do { int inside = d; string s = \"d\"; printf(\"in %d %s SHOW\\n\", inside, s, ARGS); d--; } "
     "while (d > 0); nobreak { int last = d + 40; printf(\"nb %d SHOW\\n\", last, ARGS); }",
     "in 2 d 7 q 11 b\nin 1 d 7 q 11 b\nnb 40 7 q 11 b\n"},
    {"declaring while",
     "int n = 2; while (int inside = n--) { string s = \"x\"; printf(\"in %d %s SHOW\\n\", inside, s, ARGS); }",
     "in 2 x 7 q 11 b\nin 1 x 7 q 11 b\n"},
    {"declaring if",
     "if (int inside = p + 1) { string s = \"i\"; printf(\"then %d %s SHOW\\n\", inside, s, ARGS); } "
     "else { printf(\"else\\n\"); }",
     "then 8 i 7 q 11 b\n"},
    {"switch",
     "switch (p) { case 3: printf(\"three\\n\"); break; case 7: { int inside = 70; string s = \"c\"; "
     "printf(\"case %d %s SHOW\\n\", inside, s, ARGS); break; } default: printf(\"default\\n\"); }",
     "case 70 c 7 q 11 b\n"},
    {"string switch",
     "switch (q) { case \"a\": printf(\"a\\n\"); break; case \"q\": { string s = \"sq\"; "
     "printf(\"case %s SHOW\\n\", s, ARGS); } default: { int inside = 5; printf(\"fall %d SHOW\\n\", inside, ARGS); } }",
     "case sq 7 q 11 b\nfall 5 7 q 11 b\n"},
    {"defer in a switch case",
     "switch (p) { case 7: { int inside = 2; defer printf(\"deferred %d SHOW\\n\", inside, ARGS); string s = \"w\"; "
     "if (p > 0) break; printf(\"not here\\n\"); } }",
     "deferred 2 7 q 11 b\n"},
    {"continue in do",
     "int d = 0; do { int inside = d; string s = \"c\"; d++; if (d < 2) continue; "
     "printf(\"last %d %s SHOW\\n\", inside, s, ARGS); } while (d < 2);",
     "last 1 c 7 q 11 b\n"},
    {"defer in nobreak",
     "for (int i = 0; i < 2; i++) { int x = i; } nobreak { int inside = 5; "
     "defer printf(\"deferred %d SHOW\\n\", inside, ARGS); string s = \"n\"; printf(\"nb %s\\n\", s); }",
     "nb n\ndeferred 5 7 q 11 b\n"},
    {"nested blocks",
     "{ int one = 1; string s1 = \"x\"; { int two = 2; { string s3 = \"z\"; int three = 3; "
     "printf(\"deep %d %d %d %s %s SHOW\\n\", one, two, three, s1, s3, ARGS); } printf(\"mid %d %d SHOW\\n\", one, "
     "two, ARGS); } printf(\"top %d %s SHOW\\n\", one, s1, ARGS); }",
     "deep 1 2 3 x z 7 q 11 b\nmid 1 2 7 q 11 b\ntop 1 x 7 q 11 b\n"},
    {"defer in a block",
     "{ int inside = 3; string s = \"d\"; defer printf(\"deferred %d %s SHOW\\n\", inside, s, ARGS); "
     "{ int more = 4; printf(\"in %d SHOW\\n\", more, ARGS); } }",
     "in 4 7 q 11 b\ndeferred 3 d 7 q 11 b\n"},
    {"defer through break",
     "for (int i = 0; i < 3; i++) { int inside = 10 + i; defer printf(\"deferred %d SHOW\\n\", inside, ARGS); "
     "{ int deeper = 99; string s = \"x\"; if (i == 1) break; } }",
     "deferred 10 7 q 11 b\ndeferred 11 7 q 11 b\n"},
    {"defer through continue",
     "for (int i = 0; i < 2; i++) { string s = \"c\"; int inside = 50 + i; "
     "defer printf(\"deferred %d %s SHOW\\n\", inside, s, ARGS); { int deeper = 1; string t = \"t\"; continue; } }",
     "deferred 50 c 7 q 11 b\ndeferred 51 c 7 q 11 b\n"},
    {"defer block through break",
     "while (true) { int inside = 6; defer { int own = 60; printf(\"deferred %d %d SHOW\\n\", inside, own, ARGS); } "
     "{ string s = \"x\"; int deeper = 2; break; } }",
     "deferred 6 60 7 q 11 b\n"},
    {"goto out of scopes",
     "{ int inside = 4; string s = \"g\"; { int deeper = 5; string t = \"h\"; if (p == 7) goto out; } "
     "printf(\"not here\\n\"); } out: printf(\"out SHOW\\n\", ARGS);",
     "out 7 q 11 b\n"},
    {"goto out of a loop with defer",
     "for (int i = 0; i < 3; i++) { int inside = 30 + i; defer printf(\"deferred %d SHOW\\n\", inside, ARGS); "
     "for (int j = 0; j < 3; j++) { string s = \"l\"; if (i == 1 && j == 1) goto done; } } done: "
     "printf(\"done SHOW\\n\", ARGS);",
     "deferred 30 7 q 11 b\ndeferred 31 7 q 11 b\ndone 7 q 11 b\n"},
    {"goto back",
     "int k = 0; again: { int inside = k * 5; string s = \"a\"; printf(\"round %d %s SHOW\\n\", inside, s, ARGS); "
     "k++; if (k < 2) goto again; }",
     "round 0 a 7 q 11 b\nround 5 a 7 q 11 b\n"},
    {"goto back over declarations in the labels block",
     "{ int k = 0; again: string s = \"a\"; int inside = k * 5; printf(\"round %d %s SHOW\\n\", inside, s, ARGS); "
     "k++; if (k < 3) goto again; }",
     "round 0 a 7 q 11 b\nround 5 a 7 q 11 b\nround 10 a 7 q 11 b\n"},
    {"goto back from a nested scope over declarations in the labels block",
     "{ int k = 0; again: string s = \"a\"; int inside = k * 5; { string t = \"t\"; "
     "printf(\"round %d %s%s SHOW\\n\", inside, s, t, ARGS); k++; if (k < 3) goto again; } }",
     "round 0 at 7 q 11 b\nround 5 at 7 q 11 b\nround 10 at 7 q 11 b\n"},
    {"break in nobreak leaves the outer loop",
     "for (int r = 0; r < 4; r++) { string s = \"r\"; for (int j = 0; j < 2; j++) { int inner = j; } "
     "nobreak { int inside = r; if (r == 1) break; printf(\"nb %d %s SHOW\\n\", inside, s, ARGS); } }",
     "nb 0 r 7 q 11 b\n"},
    {"nobreak in nobreak",
     "for (int i = 0; i < 1; i++) { int x = 1; } nobreak { int inside = 8; "
     "while (inside < 9) { string s = \"n\"; inside++; } nobreak printf(\"nn %d SHOW\\n\", inside, ARGS); }",
     "nn 9 7 q 11 b\n"},
    {"return from a nested scope",
     "{ int inside = 12; string s = \"r\"; defer printf(\"deferred %d %s SHOW\\n\", inside, s, ARGS); "
     "if (p == 7) { int deeper = 13; printf(\"leaving %d SHOW\\n\", deeper, ARGS); return; } }",
     "leaving 13 7 q 11 b\ndeferred 12 r 7 q 11 b\n",
     true},
};

// Replaces each occurrence of from, left to right. An empty from would match at every position, so
// callers must pass a non-empty word.
std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contained from would not
    // be expanded again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Builds the complete source for a row. SHOW and ARGS must appear together in a printf, SHOW last
// in the format and ARGS last in the argument list, so that the four conversions line up with the
// four values.
std::string ScopeClauseProgram(const ScopeClauseRow& row)
{
    // For example, a format of "in %d SHOW" with the arguments i, ARGS becomes "in %d %s %d %s %d"
    // minus nothing but the order: the row's own value first, then p, q, before and b.
    std::string statement = ReplaceAllText(row.statement, "SHOW", "%d %s %d %s");
    statement = ReplaceAllText(statement, "ARGS", "p, q, before, b");
    // The pre and post lines print the same four variables, so a statement that overwrites a slot
    // of its enclosing frame changes the post line even if its own output is right.
    return "native __format void printf(string format, ...);\n"
           "void F(int p, string q)\n"
           "{\n"
           "    int before = 11;\n"
           "    string b = \"b\";\n"
           "    printf(\"pre %d %s %d %s\\n\", p, q, before, b);\n"
           "    " +
           statement +
           "\n"
           "    printf(\"post %d %s %d %s\\n\", p, q, before, b);\n"
           "}\n"
           "void main() { F(7, \"q\"); printf(\"end\\n\"); }\n";
}

// The end line comes from main, after F has returned, so it is expected even for a row that
// returns early. Such a row yields pre, its own lines and end, with the post line left out.
std::string ScopeClauseOutput(const ScopeClauseRow& row)
{
    return std::string("pre 7 q 11 b\n") + row.printed + (row.returns ? "" : "post 7 q 11 b\n") + "end\n";
}

// Holds a pointer into the static row table, which outlives the registered tests, so the row is
// not copied for each mode.
struct ScopeClauseCase {
    const ScopeClauseRow* row;
    int32_t mode;
};

class ScopeClauseRun : public ::testing::TestWithParam<ScopeClauseCase> {};

// One run per case; the messages print the generated source, since the row alone does not show the
// expanded placeholders or the surrounding function.
TEST_P(ScopeClauseRun, EveryClauseReadsTheSlotsOfItsFrame)
{
    const ScopeClauseRow& row = *GetParam().row;
    const std::string source = ScopeClauseProgram(row);
    ScriptSourceRun run(GetParam().mode);
    // A script that does not build has nothing to run, so this stops the test before the output
    // checks can fail for a second, misleading reason.
    ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages << source;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.vmErrors, "");
    // Comparing the full text also checks order, such as a deferred line coming after the body's
    // lines and before the post line.
    EXPECT_EQ(run.output, ScopeClauseOutput(row)) << source;
    // Both counts are taken once main has halted, when the locals of F and of its inner scopes
    // should be gone whichever way the statement left them.
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

// Crosses each row with the three modes, keeping the modes of a row next to each other. A new row
// in the table therefore adds three cases without further registration.
std::vector<ScopeClauseCase> ScopeClauseCases()
{
    std::vector<ScopeClauseCase> cases;
    // The row must be bound by reference: the address stored below has to point into the table,
    // not at a loop copy that dies with the iteration.
    for (const ScopeClauseRow& row : kScopeClauseRows)
        for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug, ScriptEngine::kModeDebugCodeFastLoop})
            cases.push_back({&row, mode});
    return cases;
}

// Builds the test name from label and mode, for example "for nobreak" in mode 1 becomes
// for_nobreak_mode1. GoogleTest needs names that are unique within the suite, so two rows must not
// share a label.
std::string ScopeClauseCaseName(const ::testing::TestParamInfo<ScopeClauseCase>& info)
{
    std::string name;
    // Only spaces are replaced. Labels must otherwise keep to letters, digits and underscores,
    // because GoogleTest rejects other characters in a parameterized test name.
    for (const char* c = info.param.row->label; *c; ++c)
        name += *c == ' ' ? '_' : *c;
    return name + "_mode" + std::to_string(info.param.mode);
}

// The case list is built during static initialization; it reads a table of literals and constants
// from this same source, so the rows are ready by then.
INSTANTIATE_TEST_SUITE_P(Statements, ScopeClauseRun, ::testing::ValuesIn(ScopeClauseCases()), ScopeClauseCaseName);

}  // namespace
