// Every operator that tests or converts a value (&&, ||, !, ?:, if, while,
// for, do, compound assignment, casts), with an operand of every numeric
// kind given as a variable, a literal, a call result, a struct or class
// member, an array element, a conditional and a parenthesised expression,
// in modes 1, 2 and 3. The
// values are chosen so that a test that reads the wrong word or the wrong
// width answers differently: a long and a double whose low word is 0, a
// float below 1, a byte above 127.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// One numeric kind: a non-zero value (as a literal of the kind) and what
// the converting operators give for it; for 0 they give 0, and 1 + 0.
struct ValueTestKind {
    const char* type;
    const char* literal;                 // of the kind itself
    const char* zero;
    const char* toByte;                  // cast byte
    const char* toShort;                 // cast short
    const char* toInt;                   // cast int
    const char* toLong;                  // cast long
    const char* toDouble;                // cast double
    const char* addToDouble;             // double d = 1; d += x
    const char* addToInt;                // int i = 1; i += x
    const char* addToOwn;                // T t = x; t += x (nullptr: not for this kind)
};

const ValueTestKind kValueTestKinds[] = {
    {"bool", "true", "false", "1", "1", "1", "1", "1", "2", "2", nullptr},
    {"byte", "cast byte 200", "cast byte 0", "200", "200", "200", "200", "200", "201", "201", "144"},
    {"sbyte", "cast sbyte -3", "cast sbyte 0", "253", "-3", "-3", "-3", "-3", "-2", "-2", "-6"},
    {"short", "cast short -2", "cast short 0", "254", "-2", "-2", "-2", "-2", "-1", "-1", "-4"},
    {"ushort", "cast ushort 40000", "cast ushort 0", "64", "-25536", "40000", "40000", "40000", "40001", "40001",
     "14464"},
    {"int", "512", "0", "0", "512", "512", "512", "512", "513", "513", "1024"},
    {"uint", "4000000000u", "0u", "0", "10240", "-294967296", "4000000000", "4000000000", "4000000001",
     "-294967295", "3705032704"},
    {"long", "4294967296L", "0L", "0", "0", "0", "4294967296", "4294967296", "4294967297", "1", "8589934592"},
    {"ulong", "4294967296ul", "0ul", "0", "0", "0", "4294967296", "4294967296", "4294967297", "1", "8589934592"},
    {"float", "0.5", "0.0", "0", "0", "0", "0", "0.5", "1.5", "1", "1"},
    {"double", "0.25d", "0.0d", "0", "0", "0", "0", "0.25", "1.25", "1", "0.5"},
};

// How the operand is written; X1 stands for the non-zero value, X0 for 0.
struct ValueTestForm {
    const char* label;
    const char* nonZero;
    const char* zero;
};

const ValueTestForm kValueTestForms[] = {
    {"variable", "one", "none"},
    {"literal", "LITERAL", "ZERO"},
    {"call", "One()", "None()"},
    {"member", "box.one", "box.none"},
    {"class member", "held.one", "held.none"},
    {"element", "list[0]", "list[1]"},
    {"conditional", "(yes ? one : none)", "(yes ? none : one)"},
    {"parenthesised", "(one)", "(none)"},
};

// Each operator once per value; %d of the truth or the converted value.
struct ValueTestOperator {
    const char* label;
    const char* statement;               // X is the operand
    bool truthOnly;                      // prints 1 for non-zero, else 0 (or the row's own)
    const char* whenTrue;
    const char* whenFalse;
};

const ValueTestOperator kValueTestOperators[] = {
    {"and", "printf(\"%d\\n\", X && yes);", true, "1", "0"},
    {"and right", "printf(\"%d\\n\", yes && X);", true, "1", "0"},
    {"or", "printf(\"%d\\n\", X || no);", true, "1", "0"},
    {"or right", "printf(\"%d\\n\", no || X);", true, "1", "0"},
    {"not", "printf(\"%d\\n\", !X);", true, "0", "1"},
    {"conditional", "printf(\"%d\\n\", X ? 1 : 2);", true, "1", "2"},
    {"if", "{ int r = 2; if (X) r = 1; printf(\"%d\\n\", r); }", true, "1", "2"},
    {"if else", "if (X) printf(\"1\\n\"); else printf(\"2\\n\");", true, "1", "2"},
    {"while", "{ int r = 2; while (X) { r = 1; break; } printf(\"%d\\n\", r); }", true, "1", "2"},
    {"for", "{ int r = 2; for (; X;) { r = 1; break; } printf(\"%d\\n\", r); }", true, "1", "2"},
    {"do", "{ int n = 0; do { n++; if (n == 2) break; } while (X); printf(\"%d\\n\", n); }", true, "2", "1"},
    {"cast bool", "printf(\"%d\\n\", cast bool X);", true, "1", "0"},
    {"cast byte", "printf(\"%d\\n\", cast byte X);", false, nullptr, "0"},
    {"cast short", "printf(\"%d\\n\", cast short X);", false, nullptr, "0"},
    {"cast int", "printf(\"%d\\n\", cast int X);", false, nullptr, "0"},
    {"cast long", "printf(\"%ld\\n\", cast long X);", false, nullptr, "0"},
    {"cast double", "printf(\"%lf\\n\", cast double X);", false, nullptr, "0"},
    {"add to double", "{ double d = 1.0d; d += X; printf(\"%lf\\n\", d); }", false, nullptr, "1"},
    {"add to int", "{ int i = 1; i += X; printf(\"%d\\n\", i); }", false, nullptr, "1"},
    {"add to own", "{ TYPE t = X; t += X; printf(\"%lf\\n\", cast double t); }", false, nullptr, "0"},
};

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const char* ConvertedValue(const ValueTestKind& kind, const ValueTestOperator& op)
{
    const std::string label = op.label;
    if (label == "cast byte")
        return kind.toByte;
    if (label == "cast short")
        return kind.toShort;
    if (label == "cast int")
        return kind.toInt;
    if (label == "cast long")
        return kind.toLong;
    if (label == "cast double")
        return kind.toDouble;
    if (label == "add to double")
        return kind.addToDouble;
    if (label == "add to int")
        return kind.addToInt;
    return kind.addToOwn;
}

bool AppliesTo(const ValueTestKind& kind, const ValueTestOperator& op)
{
    return op.truthOnly || ConvertedValue(kind, op) != nullptr;
}

// One program per kind: every form with every operator, on the non-zero
// value and on 0; each printed line is labelled in the expected text only.
struct ValueTestProgram {
    std::string source;
    std::vector<std::string> labels;     // per printed line: form, operator, value
    std::vector<std::string> lines;
};

ValueTestProgram MakeValueTestProgram(const ValueTestKind& kind)
{
    ValueTestProgram program;
    std::string body;
    for (const ValueTestForm& form : kValueTestForms) {
        for (const ValueTestOperator& op : kValueTestOperators) {
            if (!AppliesTo(kind, op))
                continue;
            for (int32_t nonZero = 1; nonZero >= 0; --nonZero) {
                std::string operand = nonZero ? form.nonZero : form.zero;
                operand = ReplaceEvery(ReplaceEvery(operand, "LITERAL", kind.literal), "ZERO", kind.zero);
                body += "    " + ReplaceEvery(ReplaceEvery(op.statement, "X", operand), "TYPE", kind.type) + "\n";
                program.labels.push_back(std::string(form.label) + " / " + op.label + " / " + operand);
                program.lines.push_back(op.truthOnly ? (nonZero ? op.whenTrue : op.whenFalse)
                                                     : (nonZero ? ConvertedValue(kind, op) : op.whenFalse));
            }
        }
    }
    const std::string type = kind.type;
    program.source = "native __format void printf(string format, ...);\n"
                     "struct Box { " + type + " one; " + type + " none; }\n"
                     "class Held { " + type + " one; " + type + " none; }\n" +
                     type + " One() { return " + kind.literal + "; }\n" +
                     type + " None() { return " + kind.zero + "; }\n"
                     "void main()\n"
                     "{\n"
                     "    bool yes = true;\n"
                     "    bool no = false;\n"
                     "    " + type + " one = " + kind.literal + ";\n"
                     "    " + type + " none = " + kind.zero + ";\n"
                     "    Box box;\n"
                     "    box.one = one;\n"
                     "    box.none = none;\n"
                     "    Held held = new Held;\n"
                     "    held.one = one;\n"
                     "    held.none = none;\n"
                     "    array<" + type + "> list;\n"
                     "    list.push(one);\n"
                     "    list.push(none);\n" +
                     body + "}\n";
    return program;
}

std::vector<std::string> SplitPrintedLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct ValueTestCase {
    const ValueTestKind* kind;
    int32_t mode;
};

class ValueTestRun : public ::testing::TestWithParam<ValueTestCase> {};

TEST_P(ValueTestRun, EveryOperatorTestsAndConvertsEveryFormOfTheValue)
{
    const ValueTestProgram program = MakeValueTestProgram(*GetParam().kind);
    ScriptSourceRun run(GetParam().mode);
    ASSERT_TRUE(run.CompileAndBuild(program.source)) << run.messages << program.source;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.vmErrors, "");
    const std::vector<std::string> printed = SplitPrintedLines(run.output);
    ASSERT_EQ(printed.size(), program.lines.size()) << run.output;
    for (size_t i = 0; i < printed.size(); ++i)
        EXPECT_EQ(printed[i], program.lines[i]) << program.labels[i];
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

std::vector<ValueTestCase> ValueTestCases()
{
    std::vector<ValueTestCase> cases;
    for (const ValueTestKind& kind : kValueTestKinds)
        for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug, ScriptEngine::kModeDebugCodeFastLoop})
            cases.push_back({&kind, mode});
    return cases;
}

std::string ValueTestCaseName(const ::testing::TestParamInfo<ValueTestCase>& info)
{
    return std::string(info.param.kind->type) + "_mode" + std::to_string(info.param.mode);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueTestRun, ::testing::ValuesIn(ValueTestCases()), ValueTestCaseName);

}  // namespace
