// Every element type of the language in a dynamic array handed to
// array-reference parameters: read, written through, returned, and turned
// back into an array; the caller's array must see the write, and a normal
// end leaves no String block and no script object alive. Elements that need
// a destructor (strings, structs holding one, class references, nested
// arrays) are the ones a view must not destroy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/LiveBytes.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Builds one script program per element type from a shared template, runs it in three modes and
// compares the printed text with a prediction made from the same row. A row supplies the type, its
// view type, four value expressions and the text each value prints. ArrayRefElementProgram puts
// the row into the template, and ArrayRefElementOutput follows the template's statements to pick
// the expected lines. The two must be changed together, since the output function repeats the
// program's order of writes and prints by hand. A separate test at the end measures the bytes kept
// by arrays passed by value.
struct ArrayRefElementRow {
    const char* label;
    const char* type;                 // the element type as written
    const char* view;                 // its array-reference type
    const char* values[4];            // four distinct values, as expressions
    const char* show;                 // a statement that prints x
    const char* shown[4];             // what it prints for each value
};

// The value and shown columns are paired by index, and the texts differ where printing changes the
// form: the float 3.0 prints as 3, and 4000000000u loses its suffix. A delegate has no printable
// value, so its statement calls x and the bound Target prints its own number. The nested row
// prints size and both elements, so Ints(2) gives 2 [2 3].
const ArrayRefElementRow kArrayRefElementRows[] = {
    {"bool", "bool", "bool[]", {"true", "false", "true", "false"}, "printf(\"%d\\n\", x);", {"1", "0", "1", "0"}},
    {"byte", "byte", "byte[]", {"200", "7", "255", "1"}, "printf(\"%d\\n\", x);", {"200", "7", "255", "1"}},
    {"sbyte", "sbyte", "sbyte[]", {"-3", "7", "-128", "127"}, "printf(\"%d\\n\", x);", {"-3", "7", "-128", "127"}},
    {"short",
     "short",
     "short[]",
     {"-2", "300", "-32768", "32767"},
     "printf(\"%d\\n\", x);",
     {"-2", "300", "-32768", "32767"}},
    {"ushort", "ushort", "ushort[]", {"40000", "2", "65535", "9"}, "printf(\"%d\\n\", x);", {"40000", "2", "65535", "9"}},
    {"int",
     "int",
     "int[]",
     {"-5", "70000", "2147483647", "9"},
     "printf(\"%d\\n\", x);",
     {"-5", "70000", "2147483647", "9"}},
    {"uint",
     "uint",
     "uint[]",
     {"4000000000u", "1u", "2147483648u", "3u"},
     "printf(\"%u\\n\", x);",
     {"4000000000", "1", "2147483648", "3"}},
    {"long",
     "long",
     "long[]",
     {"1099511627776L", "-1L", "4294967296L", "5L"},
     "printf(\"%ld\\n\", x);",
     {"1099511627776", "-1", "4294967296", "5"}},
    {"float",
     "float",
     "float[]",
     {"2.5", "-1798.25", "0.5", "3.0"},
     "printf(\"%f\\n\", x);",
     {"2.5", "-1798.25", "0.5", "3"}},
    {"double",
     "double",
     "double[]",
     {"2.5d", "-1798.25d", "0.1d", "3.0d"},
     "printf(\"%lf\\n\", x);",
     {"2.5", "-1798.25", "0.1", "3"}},
    {"string",
     "string",
     "string[]",
     {"\"one\"", "\"two\"", "\"three\"", "\"four\""},
     "printf(\"%s\\n\", x);",
     {"one", "two", "three", "four"}},
    {"name",
     "name",
     "name[]",
     {"'one'", "'two'", "'three'", "'four'"},
     "printf(\"%n\\n\", x);",
     {"one", "two", "three", "four"}},
    {"struct",
     "Pair",
     "Pair[]",
     {"Pair{\"a\", 1}", "Pair{\"b\", 2}", "Pair{\"c\", 3}", "Pair{\"d\", 4}"},
     "printf(\"%s %d\\n\", x.s, x.n);",
     {"a 1", "b 2", "c 3", "d 4"}},
    {"class",
     "Box",
     "Box[]",
     {"MakeBox(1)", "MakeBox(2)", "MakeBox(3)", "MakeBox(4)"},
     "printf(\"box %d\\n\", x.n);",
     {"box 1", "box 2", "box 3", "box 4"}},
    {"delegate",
     "void delegate()",
     "void delegate()[]",
     {"first.Me()", "second.Me()", "third.Me()", "fourth.Me()"},
     "x();",
     {"hit 1", "hit 2", "hit 3", "hit 4"}},
    {"nested array",
     "array<int>",
     "array_view<array<int>>",
     {"Ints(1)", "Ints(2)", "Ints(3)", "Ints(4)"},
     "printf(\"%d [%d %d]\\n\", x.size, x[0], x[1]);",
     {"2 [1 2]", "2 [2 3]", "2 [3 4]", "2 [4 5]"}},
};

// Each search resumes behind the text just inserted, so a replacement that contains the searched
// word is not expanded again. The searched text must not be empty, because an empty match is found
// at each new position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The program of one row: ELEM stands for the element type, VIEW for its
// array reference, V0 to V3 for its values, SHOW for the statement that
// prints x.
std::string ArrayRefElementProgram(const ArrayRefElementRow& row)
{
    std::string source =
        "native __format void printf(string format, ...);\n"
        "struct Pair { string s; int n; }\n"
        "class Box { int n; }\n"
        "class Target\n"
        "{\n"
        "    int n;\n"
        "    void Hit() { printf(\"hit %d\\n\", n); }\n"
        "    void delegate() Me() { return Hit; }\n"
        "}\n"
        "Box MakeBox(int n) { Box b = new Box; b.n = n; return b; }\n"
        "Target MakeTarget(int n) { Target t = new Target; t.n = n; return t; }\n"
        "array<int> Ints(int n) { array<int> r; r.push(n); r.push(n + 1); return r; }\n"
        "Target first = MakeTarget(1);\n"
        "Target second = MakeTarget(2);\n"
        "Target third = MakeTarget(3);\n"
        "Target fourth = MakeTarget(4);\n"
        "void Show(ELEM x) { SHOW }\n"
        "int Count(VIEW v) { return v.size; }\n"
        "ELEM Read(VIEW v, int i) { return v[i]; }\n"
        "void Write(VIEW v, int i, ELEM x) { v[i] = x; }\n"
        "VIEW Echo(VIEW v) { return v; }\n"
        "void main()\n"
        "{\n"
        "    array<ELEM> a;\n"
        "    a.push(V0);\n"
        "    a.push(V1);\n"
        "    a.push(V2);\n"
        "    printf(\"count %d\\n\", Count(a));\n"
        "    Show(Read(a, 0));\n"
        "    Write(a, 1, V3);\n"
        "    Show(a[1]);\n"
        "    VIEW back = Echo(a);\n"
        "    printf(\"back %d\\n\", back.size);\n"
        "    Show(back[2]);\n"
        "    Write(back, 0, V2);\n"
        "    Show(a[0]);\n"
        "    array<ELEM> copy = Echo(a);\n"
        "    printf(\"copy %d\\n\", copy.size);\n"
        "    Show(copy[1]);\n"
        "    printf(\"end %d\\n\", a.size);\n"
        "}\n";
    // The placeholders match by case, so the script's own Show and v stay as they are. No row's
    // text contains a placeholder, so the order of the passes does not affect the result. In the
    // int row, a.push(V1) becomes a.push(70000) and VIEW Echo(VIEW v) becomes int[] Echo(int[] v).
    source = ReplaceAll(source, "SHOW", row.show);
    for (int32_t i = 0; i < 4; ++i)
        source = ReplaceAll(source, "V" + std::to_string(i), row.values[i]);
    return ReplaceAll(ReplaceAll(source, "VIEW", row.view), "ELEM", row.type);
}

// The array starts as V0 V1 V2. Writing V3 through the first view makes it V0 V3 V2, and writing
// V2 through the returned view makes it V2 V3 V2. The shown elements are thus V0, V3, V2, V2 and,
// from the copy, V3. For int that is -5, 9, 2147483647, 2147483647 and 9. V1 is not expected
// anywhere, so a lost first write appears as its text.
std::string ArrayRefElementOutput(const ArrayRefElementRow& row)
{
    const auto line = [](const char* text) { return std::string(text) + "\n"; };
    return "count 3\n" + line(row.shown[0]) + line(row.shown[3]) + "back 3\n" + line(row.shown[2]) +
           line(row.shown[2]) + "copy 3\n" + line(row.shown[3]) + "end 3\n";
}

struct ArrayRefElementCase {
    // Points into kArrayRefElementRows, which has static storage, so the case can be copied freely
    // and stays valid until the tests run.
    const ArrayRefElementRow* row;
    int32_t mode;
};

class ArrayRefElementRun : public ::testing::TestWithParam<ArrayRefElementCase> {};

TEST_P(ArrayRefElementRun, TheViewReadsWritesAndReturnsTheCallersElements)
{
    const ArrayRefElementRow& row = *GetParam().row;
    const std::string source = ArrayRefElementProgram(row);
    ScriptSourceRun run(GetParam().mode);
    // A failed compile ends the test here, as there would be no program to run; the message
    // carries the generated source because it appears nowhere else in full.
    ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages << source;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.output, ArrayRefElementOutput(row)) << source;
    // The script's globals hold four Target objects, so a count of zero requires these to be
    // released as well as the temporaries and the arrays' elements.
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

std::vector<ArrayRefElementCase> ArrayRefElementCases()
{
    std::vector<ArrayRefElementCase> cases;
    // The row must be bound by reference: the case stores its address, and a copy made by the loop
    // would be gone after each pass. Sixteen rows in three modes give 48 cases.
    for (const ArrayRefElementRow& row : kArrayRefElementRows)
        for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug, ScriptEngine::kModeDebugCodeFastLoop})
            cases.push_back({&row, mode});
    return cases;
}

// GoogleTest accepts letters, digits and underscores in a parameter name and needs each name to be
// unique. The space in the label "nested array" therefore becomes an underscore, and the mode
// number separates the runs of one row.
std::string ArrayRefElementCaseName(const ::testing::TestParamInfo<ArrayRefElementCase>& info)
{
    std::string name;
    for (const char* c = info.param.row->label; *c; ++c)
        name += *c == ' ' ? '_' : *c;
    return name + "_mode" + std::to_string(info.param.mode);
}

INSTANTIATE_TEST_SUITE_P(Elements, ArrayRefElementRun, ::testing::ValuesIn(ArrayRefElementCases()),
                         ArrayRefElementCaseName);

}  // namespace

// An array passed by value from a variable reaches the callee as a copy
// made from a view of it; the caller owns that copy and frees it after the
// call, also where its elements need no destructor.
TEST(ArrayArgumentCopies, AreFreedAfterTheCall)
{
    // Pass makes three copies per round: a flat array, an array of arrays, and an inner array
    // reached through an index. The callees are empty, so nothing but the passing of the argument
    // allocates.
    const std::string source =
        "array<int> kept;\n"
        "array<array<int>> nested;\n"
        "void Take(array<int> x) { }\n"
        "void TakeNested(array<array<int>> x) { }\n"
        "void Fill() { kept.push(1); kept.push(2); nested.push(kept); }\n"
        "void Pass() { for (int i = 0; i < 100; i++) { Take(kept); TakeNested(nested); Take(nested[0]); } }\n";
    for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages;
        ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
        // Fill has to run before the measurement. It gives nested the element that nested[0]
        // reads, and its own allocations, which live on in the globals, stay out of the byte
        // count.
        ASSERT_EQ(run.Call("Fill"), VmResult::Halted) << run.vmErrors;
        // One hundred rounds multiply a leak in a single call. The lambda drops the result of the
        // call, so a run that stops early is noticed through vmErrors on the next line.
        EXPECT_EQ(LiveBytesKeptBy([&run] { run.Call("Pass"); }), 0) << "mode " << mode;
        EXPECT_EQ(run.vmErrors, "");
        // The globals still own their arrays after Pass, so their destructors run after the bytes
        // have been compared.
        EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    }
}
