// Differential runs: seeded random script functions (int, uint, long, float
// and double locals; every arithmetic, bit, shift and comparison operator,
// shifts also by counts outside the operand's width; division by non-zero
// values only; NaN and infinities among the inputs;
// bounded loops, switches, local structs with byte and short fields, calls
// of a helper and of a virtual method) built in mode 0 and in mode 1 must
// print the same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/vm/tests/JitDifferentialSupport.h"

namespace {

// Each batch is one program and one test: 50 programs of 100 functions make 5000 random functions.
constexpr int32_t kJitDiffBatches = 50;
constexpr int32_t kJitDiffFunctionsPerBatch = 100;

// The type an expression is built for. It decides which leaves and operators may appear, so bit
// operators, shifts and % are never given floating operands.
enum class JitDiffType { Int, UInt, Long, Float, Double };

// Writes script source by recursive descent: a program holds functions, these hold statements, and
// statements hold conditions and expressions that end in leaves. All choices draw from one random
// stream, so a draw added or removed anywhere changes what is generated after it.
class JitDiffGenerator {
public:
    // The multiplication wraps and spreads neighbouring seeds far apart. The + 1 gives seed 0 the
    // state 1: a xorshift state of zero would return zero for ever.
    explicit JitDiffGenerator(uint32_t seed) : random_(seed * 2654435761u + 1) {}

    // Declares the helpers that the statements call, then the functions, then a main that calls
    // each function once with random arguments, in order, so that output line k belongs to
    // function k.
    std::string Program(int32_t functions)
    {
        std::string text =
            "native __format void printf(string format, ...);\n"
            "struct S { int x; byte b; short h; }\n"
            "class Shape { int Area(int v) { return v + 1; } }\n"
            "class Square : Shape { override int Area(int v) { return v * v - 3; } }\n"
            "Shape shape = new Square;\n"
            "int Helper(int x, int y) { return x * 3 - (y >> 2); }\n";
        for (int32_t k = 0; k < functions; ++k)
            text += Function(k);
        text += "void main() {\n    float zf = 0; double zd = 0;\n";
        for (int32_t k = 0; k < functions; ++k) {
            // The lowest int is written as a subtraction, because 2147483648 by itself does not
            // fit an int.
            static const char* const ints[] = {"0", "1", "-1", "7", "-13", "2147483647", "-2147483647 - 1", "100000", "65535"};
            // zf and zd are zero variables of main: dividing by them makes NaN and both infinities
            // while the script runs, without needing literals for them.
            static const char* const floats[] = {"0.0", "-0.0", "2.5", "-1e30", "zf / zf", "1 / zf", "-1 / zf", "3.25e-5", "1e9"};
            static const char* const doubles[] = {"0.0", "1.5", "-7.75", "zd / zd", "1 / zd", "-1 / zd", "1e300", "4294967296.5"};
            text += "    f" + std::to_string(k) + "(" + random_.Pick(ints) + ", " + random_.Pick(ints) + ", " +
                    random_.Pick(floats) + ", " + random_.Pick(doubles) + ");\n";
        }
        return text + "}\n";
    }

private:
    // Copies the arguments into locals of every type, lets random statements change these, and
    // prints them all at the end, so a wrong result in any local or struct field can reach the
    // output.
    std::string Function(int32_t k)
    {
        std::string text = "void f" + std::to_string(k) + "(int a, int b, float c, double d) {\n"
                           "    int i0 = a; int i1 = b; uint u0 = b; long l0 = a; float f0 = c; double d0 = d;\n"
                           "    S s; s.x = a; s.b = b; s.h = a;\n";
        // Between 4 and 10 statements.
        const int32_t statements = 4 + random_.Below(7);
        for (int32_t i = 0; i < statements; ++i)
            text += "    " + Statement(2) + "\n";
        // 9 digits tell any two floats apart and 17 any two doubles, so a difference in the last
        // bit still shows in the text.
        return text + "    printf(\"%d %d %u %ld %.9g %.17lg %d %d %d\\n\", i0, i1, u0, l0, f0, d0, s.x, s.b, s.h);\n}\n";
    }

    // depth is the nesting still allowed. At 0 only the ten simple choices are drawn, which ends
    // the recursion; starting from 2, compound statements nest at most two deep.
    std::string Statement(int32_t depth)
    {
        const int32_t choice = random_.Below(depth > 0 ? 16 : 10);
        switch (choice) {
        case 0:
        case 1:
            return std::string(random_.Below(2) ? "i0" : "i1") + " = " + Expression(JitDiffType::Int, 2) + ";";
        case 2:
            return "u0 = " + Expression(JitDiffType::UInt, 2) + ";";
        case 3:
            return "l0 = " + Expression(JitDiffType::Long, 2) + ";";
        case 4:
            return "f0 = " + Expression(JitDiffType::Float, 2) + ";";
        case 5:
            return "d0 = " + Expression(JitDiffType::Double, 2) + ";";
        case 6: {
            static const char* const fields[] = {"s.b", "s.h", "s.x"};
            return std::string(random_.Pick(fields)) + " = " + Expression(JitDiffType::Int, 1) + ";";
        }
        // Reads and updates the byte and short fields, so values cut to the narrow width on a
        // store are widened again on a load.
        case 7: {
            static const char* const reads[] = {"i0 = s.b + s.h;", "i1 = s.x - s.b;", "s.h += s.b;", "s.b++;"};
            return random_.Pick(reads);
        }
        case 8: {
            // Assignments between types, for the conversions that the typed expressions do not ask
            // for.
            static const char* const mixed[] = {"i0 = f0;", "f0 = i1;", "d0 = f0;", "f0 = d0;", "i1 = d0;",
                                                "u0 = f0;", "u0 = d0;", "d0 = u0;", "f0 = u0;", "l0 = i0 * i1;",
                                                "i0 = l0;", "d0 = l0;"};
            return random_.Pick(mixed);
        }
        case 9:
            // The mask keeps the argument within 0 to 1023, so the square in the overriding method
            // stays at or below 1046529.
            return random_.Below(2) ? "i0 = Helper(i0, i1);" : "i1 = shape.Area(i1 & 1023);";
        case 10:
        case 11:
            return "if (" + Condition() + ") { " + Statement(depth - 1) + " } else { " + Statement(depth - 1) + " }";
        case 12:
            // Runs 1 to 4 times. No generated statement assigns to an outer t, so the loop ends
            // whatever its body is; adding t to i0 makes the number of passes visible in the
            // output.
            return "for (int t = 0; t < " + std::to_string(1 + random_.Below(4)) + "; t++) { " + Statement(depth - 1) +
                   " i0 += t; }";
        case 13:
            // The braces give each loop its own w, so several can stand in one function. w is
            // counted up before the body and no other statement writes it.
            return "{ int w = 0; while (w < " + std::to_string(1 + random_.Below(3)) + ") { w++; " +
                   Statement(depth - 1) + " } }";
        default:
            // The mask limits the value to 0 to 3. Case 2 is left out on purpose of the pattern 0,
            // 1, 3, so a 2 falls in a gap between the cases and has to reach the default.
            return "switch (i0 & 3) { case 0: " + Statement(depth - 1) + " break; case 1: " + Statement(depth - 1) +
                   " break; case 3: " + Statement(depth - 1) + " break; default: u0 += 1; break; }";
        }
    }

    std::string Condition()
    {
        static const char* const relations[] = {"==", "!=", "<", "<=", ">", ">="};
        static const JitDiffType types[] = {JitDiffType::Int, JitDiffType::UInt, JitDiffType::Long, JitDiffType::Float,
                                            JitDiffType::Double};
        const JitDiffType type = random_.Pick(types);
        std::string text = "(" + Expression(type, 1) + ") " + random_.Pick(relations) + " (" + Expression(type, 1) + ")";
        // One draw in four appends a further condition, so chains can grow but end with certainty
        // in the long run. The negated form matters for NaN: !(x < y) is then true while x >= y is
        // false.
        switch (random_.Below(4)) {
        case 0:
            return text + " && " + Condition();
        case 1:
            return "!(" + text + ") || i0 > i1";
        default:
            return text;
        }
    }

    // Ends in a leaf at depth 0, and in one of three draws before that, which varies the size of
    // the trees.
    std::string Expression(JitDiffType type, int32_t depth)
    {
        if (depth == 0 || random_.Below(3) == 0)
            return Leaf(type);
        const std::string a = Expression(type, depth - 1);
        // Both operands are generated before the operator is drawn; the unary forms simply discard
        // b.
        const std::string b = Expression(type, depth - 1);
        const bool floating = type == JitDiffType::Float || type == JitDiffType::Double;
        if (floating) {
            static const char* const ops[] = {"+", "-", "*", "/"};
            if (random_.Below(6) == 0)
                return "-(" + a + ")";
            return "(" + a + " " + random_.Pick(ops) + " " + b + ")";
        }
        // Six of the fourteen draws fall to the default and its plain operators; each special form
        // gets one.
        switch (random_.Below(14)) {
        case 0:
            // Setting the lowest bit makes the divisor odd and therefore not zero: 0 becomes 1 and
            // -2 becomes -1.
            return "(" + a + " / (" + b + " | 1))";
        case 1:
            return "(" + a + " % (" + b + " | 1))";
        case 2:
            // The masked count stays within 0 to 31. For a long, counts of 32 and more come only
            // from the unmasked shifts below.
            return "(" + a + " << (" + b + " & 31))";
        case 3:
            return "(" + a + " >> (" + b + " & 31))";
        case 4:
            return "~(" + a + ")";
        case 5:
            return "-(" + a + ")";
        case 6:      // counts of any value: negative and past the width too
            return "(" + a + " << " + b + ")";
        case 7:
            return "(" + a + " >> " + b + ")";
        default: {
            static const char* const ops[] = {"+", "-", "*", "&", "|", "^"};
            return "(" + a + " " + random_.Pick(ops) + " " + b + ")";
        }
        }
    }

    // A name listed twice is drawn twice as often, which favours variables over constants.
    std::string Leaf(JitDiffType type)
    {
        switch (type) {
        case JitDiffType::Int: {
            static const char* const leaves[] = {"i0", "i1", "a", "b", "s.b", "s.h", "3", "-5", "1000003", "255"};
            return random_.Pick(leaves);
        }
        case JitDiffType::UInt: {
            // 4000000000 is above the int range, so treating it as signed would change a division,
            // a right shift or a comparison.
            static const char* const leaves[] = {"u0", "u0", "7u", "4000000000u", "1u"};
            return random_.Pick(leaves);
        }
        case JitDiffType::Long: {
            static const char* const leaves[] = {"l0", "l0", "3", "-9", "123456789"};
            return random_.Pick(leaves);
        }
        case JitDiffType::Float: {
            // 1e20 times itself passes the float range, so infinities also arise inside
            // expressions; 1e200 does the same for double.
            static const char* const leaves[] = {"f0", "c", "1.5", "-0.25", "3.0", "1e20"};
            return random_.Pick(leaves);
        }
        default: {
            static const char* const leaves[] = {"d0", "d", "2.75", "-1e-3", "7.0", "1e200"};
            return random_.Pick(leaves);
        }
        }
    }

    JitDiffRandom random_;
};

class JitDifferential : public ::testing::TestWithParam<int32_t> {};

TEST_P(JitDifferential, ModeZeroPrintsWhatModeOnePrints)
{
    JitDiffGenerator generator(uint32_t(GetParam()) + 1);
    // The function count is also the expected number of lines, as each function prints exactly
    // one.
    ExpectJitPrintsWhatInterpreterPrints(generator.Program(kJitDiffFunctionsPerBatch), kJitDiffFunctionsPerBatch, "f");
}

INSTANTIATE_TEST_SUITE_P(Seeds, JitDifferential, ::testing::Range(0, kJitDiffBatches));

}  // namespace
