// Differential runs under register pressure: seeded random functions with
// eight int parameters, ten int locals, float and double locals and a local
// int array; deep mixed expressions that keep more values live than there
// are registers, conditional expressions and short-circuit tests in the
// middle of an expression (labels with values on the stack), calls with
// eight arguments made of expressions and nested calls, chained and
// compound assignments. Built in mode 0 and in mode 1 they must print the
// same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/vm/tests/JitDifferentialSupport.h"

namespace {

// Generates script source by recursion over strings and hands each finished program to a
// differential check. Program writes the helper functions, then the bodies from Function, then a
// main that calls each generated function once. Bodies are lists of Statement results, which draw
// on Int, Float, Double and Condition, and these call one another. Every choice comes from the
// single random_ member, so an added or removed draw changes the text that follows it. The
// expression methods must keep to the parameter order of the helpers H8, HF and HG.
constexpr int32_t kPressureBatches = 30;
constexpr int32_t kPressureFunctionsPerBatch = 40;
constexpr int32_t kPressureIntLocals = 10;

class PressureGenerator {
public:
    // The unsigned product wraps, and the large factor puts neighbouring seeds far apart: seed 1
    // starts from 2246822526, seed 2 from 198677749.
    explicit PressureGenerator(uint32_t seed) : random_(seed * 2246822519u + 7) {}

    std::string Program(int32_t functions)
    {
        // H8 gives most parameters a different weight, so an argument passed in the wrong place
        // tends to show: a lone 1 in a yields 1, in b it yields -3.
        std::string text =
            "native __format void printf(string format, ...);\n"
            "int H8(int a, int b, int c, int d, int e, int f, int g, int h) {\n"
            "    return a - b * 3 + (c ^ d) - (e & 1023) + f * 5 - (g | h);\n}\n"
            "double HF(float x, double y, int k) { return x * 2 - y + k; }\n"
            "float HG(double y, float x) { return x - y * 0.5; }\n";
        for (int32_t k = 0; k < functions; ++k)
            text += Function(k);
        text += "void main() {\n    float zf = 0; double zd = 0;\n";
        static const char* const ints[] = {"0", "1", "-1", "7", "-13", "2147483647", "-2147483647 - 1", "65535", "256"};
        // zf is a variable holding 0, so zf / zf passes a NaN that is written as a division rather
        // than as a literal; zd / zd does the same for doubles.
        static const char* const floats[] = {"0.0", "-2.5", "1e30", "zf / zf", "3.25e-5", "1e9"};
        static const char* const doubles[] = {"0.0", "1.5", "-7.75", "zd / zd", "1e300", "4294967296.5"};
        for (int32_t k = 0; k < functions; ++k) {
            text += "    p" + std::to_string(k) + "(";
            for (int32_t i = 0; i < 8; ++i)
                text += std::string(random_.Pick(ints)) + ", ";
            text += std::string(random_.Pick(floats)) + ", " + random_.Pick(doubles) + ");\n";
        }
        return text + "}\n";
    }

private:
    std::string Function(int32_t k)
    {
        std::string text = "void p" + std::to_string(k) +
                           "(int a, int b, int c, int d, int e, int f, int g, int h, float x, double y) {\n"
                           "    int v0 = a; int v1 = b; int v2 = c; int v3 = d; int v4 = e;\n"
                           "    int v5 = f; int v6 = g; int v7 = h; int v8 = a ^ h; int v9 = b - g;\n"
                           "    float f0 = x; float f1 = x * 2; double d0 = y; double d1 = y - 1;\n"
                           "    int r[8];\n"
                           "    for (int q = 0; q < 8; q++) r[q] = q * 11 - c;\n";
        const int32_t statements = 5 + random_.Below(8);
        for (int32_t i = 0; i < statements; ++i)
            text += "    " + Statement(2) + "\n";
        // The closing printf shows the whole state of the function: 18 ints, two floats and two
        // doubles. Nine and 17 significant digits are enough to tell any two different floats or
        // doubles apart, so a difference in the last bit still changes the text. Conversions and
        // arguments must stay equal in number and order.
        text += "    printf(\"";
        for (int32_t i = 0; i < kPressureIntLocals + 8; ++i)
            text += "%d ";
        text += "%.9g %.9g %.17lg %.17lg\\n\"";
        for (int32_t i = 0; i < kPressureIntLocals; ++i)
            text += ", v" + std::to_string(i);
        for (int32_t i = 0; i < 8; ++i)
            text += ", r[" + std::to_string(i) + "]";
        return text + ", f0, f1, d0, d1);\n}\n";
    }

    std::string IntLocal() { return "v" + std::to_string(random_.Below(kPressureIntLocals)); }

    std::string Statement(int32_t depth)
    {
        // At depth 0 the draw stops at case 7, which leaves out the statements that contain other
        // statements; this bounds the nesting of blocks.
        switch (random_.Below(depth > 0 ? 12 : 8)) {
        case 0:
        case 1:
            return IntLocal() + " = " + Int(4) + ";";
        case 2: {
            static const char* const ops[] = {"+=", "-=", "^=", "|=", "&=", "*="};
            return IntLocal() + " " + random_.Pick(ops) + " " + Int(3) + ";";
        }
        case 3:
            return IntLocal() + " = " + IntLocal() + " = " + Int(3) + ";";
        case 4:
            // The mask keeps the index within r's eight elements even for a negative value: -1 & 7
            // is 7.
            return "r[(" + Int(2) + ") & 7] " + (random_.Below(2) ? "+=" : "=") + " " + Int(3) + ";";
        case 5:
            return std::string(random_.Below(2) ? "f0" : "f1") + " = " + Float(3) + ";";
        case 6:
            return std::string(random_.Below(2) ? "d0" : "d1") + " = " + Double(3) + ";";
        case 7:
            return IntLocal() + " = H8(" + Arguments() + ");";
        case 8:
        case 9:
            return "if (" + Condition(2) + ") { " + Statement(depth - 1) + " } else { " + Statement(depth - 1) + " }";
        case 10:
            // The loop ends after one to three passes because generated statements assign to v
            // locals, r and the f and d locals, but not to t.
            return "for (int t = 0; t < " + std::to_string(1 + random_.Below(3)) + "; t++) { " +
                   Statement(depth - 1) + " " + IntLocal() + " += t; }";
        default:
            // Nothing makes the condition turn false, so the break ends the loop after one pass at
            // most.
            return "while (" + IntLocal() + " > 0 && " + IntLocal() + " != 3) { " + Statement(depth - 1) + " break; }";
        }
    }

    std::string Arguments()
    {
        std::string text;
        for (int32_t i = 0; i < 8; ++i)
            text += (i ? ", " : "") + Int(2);
        return text;
    }

    std::string Condition(int32_t depth)
    {
        static const char* const relations[] = {"==", "!=", "<", "<=", ">", ">="};
        std::string text;
        switch (random_.Below(3)) {
        case 0:
            text = "(" + Float(1) + ") " + random_.Pick(relations) + " (" + Float(1) + ")";
            break;
        case 1:
            text = "(" + Double(1) + ") " + random_.Pick(relations) + " (" + Double(1) + ")";
            break;
        default:
            text = "(" + Int(depth) + ") " + random_.Pick(relations) + " (" + Int(depth) + ")";
            break;
        }
        // The joined text has no outer parentheses, so each caller has to put its own around it.
        // Condition(2) can chain up to three comparisons, Condition(0) gives just one.
        if (depth > 0 && random_.Below(3) == 0)
            return text + (random_.Below(2) ? " && " : " || ") + Condition(depth - 1);
        return text;
    }

    std::string Int(int32_t depth)
    {
        if (depth == 0 || random_.Below(4) == 0) {
            static const char* const leaves[] = {"a", "b", "h", "3", "-5", "1000003", "255", "r[2]", "r[7]"};
            switch (random_.Below(3)) {
            case 0:
                return random_.Pick(leaves);
            default:
                return IntLocal();
            }
        }
        // Both operands are drawn before the case is known; cases 5, 6 and 7 use p and drop q.
        const std::string p = Int(depth - 1);
        const std::string q = Int(depth - 1);
        switch (random_.Below(14)) {
        case 0:
            // Setting the lowest bit makes the divisor odd and therefore never zero: 0 becomes 1,
            // 6 becomes 7.
            return "(" + p + " / (" + q + " | 1))";
        case 1:
            // The mask keeps the shift count between 0 and 31 for a 32-bit int; -5 gives 27.
            return "(" + p + " << (" + q + " & 31))";
        case 2:
            return "(" + p + " >> (" + q + " & 31))";
        case 3:
            // The condition gets a fixed depth, not depth - 1, so Int(1) can reach Int(1) again
            // through it. Such chains end by drawing a leaf or another case, and more cases of
            // this kind would make the programs grow quickly.
            return "(" + Condition(1) + " ? " + p + " : " + q + ")";
        case 4:
            return "H8(" + p + ", " + q + ", " + Int(depth - 1) + ", v1, v2, " + Int(depth - 1) + ", c, v9)";
        case 5:
            return "r[(" + p + ") & 7]";
        case 6:
            // When p reads the same local, as in (v3 + v3++), the value read for p has to outlive
            // the increment.
            return "(" + p + " + " + IntLocal() + "++)";
        case 7:
            return "((" + Condition(1) + ") + " + p + ")";
        case 8:
            // The assignment writes a local in the middle of an expression, while p is still
            // waiting for its subtraction.
            return "(" + p + " - (" + IntLocal() + " = " + q + "))";
        case 9:
            return "(" + p + " * " + q + ")";
        default: {
            static const char* const ops[] = {"+", "-", "&", "|", "^"};
            return "(" + p + " " + random_.Pick(ops) + " " + q + ")";
        }
        }
    }

    std::string Float(int32_t depth)
    {
        if (depth == 0 || random_.Below(3) == 0) {
            static const char* const leaves[] = {"f0", "f1", "x", "1.5", "-0.25"};
            return random_.Pick(leaves);
        }
        switch (random_.Below(6)) {
        case 0:
            return "HG(" + Double(depth - 1) + ", " + Float(depth - 1) + ")";
        case 1:
            return "(" + Condition(0) + " ? " + Float(depth - 1) + " : " + Float(depth - 1) + ")";
        default: {
            static const char* const ops[] = {"+", "-", "*"};
            return "(" + Float(depth - 1) + " " + random_.Pick(ops) + " " + Float(depth - 1) + ")";
        }
        }
    }

    std::string Double(int32_t depth)
    {
        if (depth == 0 || random_.Below(3) == 0) {
            static const char* const leaves[] = {"d0", "d1", "y", "2.75", "-1e-3"};
            return random_.Pick(leaves);
        }
        switch (random_.Below(6)) {
        case 0:
            // One call mixes a float, a two-word double and an int, in the order of HF's
            // parameters.
            return "HF(" + Float(depth - 1) + ", " + Double(depth - 1) + ", " + Int(depth - 1) + ")";
        case 1:
            return "(" + Condition(0) + " ? " + Double(depth - 1) + " : " + Double(depth - 1) + ")";
        default: {
            static const char* const ops[] = {"+", "-", "*"};
            return "(" + Double(depth - 1) + " " + random_.Pick(ops) + " " + Double(depth - 1) + ")";
        }
        }
    }

    JitDiffRandom random_;
};

class JitPressureDifferential : public ::testing::TestWithParam<int32_t> {};

TEST_P(JitPressureDifferential, ModeZeroPrintsWhatModeOnePrints)
{
    PressureGenerator generator(uint32_t(GetParam()) + 1);
    // The prefix and the count match the names that Function writes, p0 to p39.
    ExpectJitPrintsWhatInterpreterPrints(generator.Program(kPressureFunctionsPerBatch), kPressureFunctionsPerBatch, "p");
}

// Parameters 0 to 29 become seeds 1 to 30, which makes 1200 generated functions in all.
INSTANTIATE_TEST_SUITE_P(Seeds, JitPressureDifferential, ::testing::Range(0, kPressureBatches));

}  // namespace
