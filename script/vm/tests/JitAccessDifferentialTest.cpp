// Differential runs over memory reached other than through a plain local:
// seeded random functions that change byte, short, int, float and double
// fields of local structs, of objects and of globals, elements of local
// arrays, and variables passed by reference (their address taken, then
// read, stepped and written through the pointer, narrow ones wrapping);
// struct copies and swaps; increments whose value is used; virtual calls
// with seven arguments; delegates to virtual and plain methods and function
// pointers; unsigned arithmetic and the conversions to and from it; compare
// results used as values. Built in mode 0 and in mode 1 they must print the
// same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/vm/tests/JitDifferentialSupport.h"

namespace {

// Writes random script programs and passes each to ExpectJitPrintsWhatInterpreterPrints, so no
// expected output is kept here. Program joins a fixed prelude, the functions a0, a1 and so on, and
// a main that calls them in order. Each function sets up its variables, runs statements built by
// Statement and prints its state at the end. The expression builders call one another and draw
// from the one random_. The script globals carry over from one generated function to the next, so
// a wrong value can first show in a later function's line.
constexpr int32_t kAccessBatches = 12;
constexpr int32_t kAccessFunctionsPerBatch = 25;

// The prelude mixes field widths so that narrow loads and stores sit beside wide ones. Bump adds
// 250 to a byte, so 200 becomes 450 and wraps to 194. Pick gives Step for 0 or 3, StepTen for 1
// and Mark for 2; Derived overrides Mark and V but not the other two. Indexing with e & 3 keeps a
// negative e inside the four elements: -1 & 3 is 3.
const char kAccessPrelude[] =
    "native __format void printf(string format, ...);\n"
    "struct P { byte b; short h; int i; float f; double d; ushort uh; sbyte sb; }\n"
    "struct Q { P p; int k[3]; }\n"
    "P gp; int gi = 5; byte gb = 200; short gh = -3; float gf = 1.5; double gd = 2.25;\n"
    "class Base {\n"
    "    int fi; float ff; double fd; byte fb; short fh; uint fu; int fa[4];\n"
    "    int V(int a, int b, float c, double d, int e, int f, int g) { fi += a; return a - b + cast int c + e * f - g; }\n"
    "    void Step() { fi += 1; fb++; fh--; }\n"
    "    void StepTen() { fi += 10; ff *= 2; }\n"
    "    void Mark() { fi ^= 3; }\n"
    "    void delegate() Pick(int which) { void delegate() d = Step; if (which == 1) d = StepTen; if (which == 2) d = Mark; return d; }\n"
    "}\n"
    "class Derived : Base {\n"
    "    override int V(int a, int b, float c, double d, int e, int f, int g) { fh += b; return a * b + g - cast int d + fa[e & 3]; }\n"
    "    override void Mark() { fh ^= 5; }\n"
    "}\n"
    "void Bump(int& r, byte& b, short& h, float& f, double& d) { r += 3; b += 250; h -= 7; f *= 2; d -= 0.5; }\n"
    "void Steps(int& r, byte& b, short& h, ushort& u) { r++; b--; h++; u--; ++r; --b; }\n"
    "void Fill(P& p, int v) { p.b = v; p.h = v * 3; p.i = v - 9; p.f = v * 0.5; p.d = v / 4.0; p.uh = v; p.sb = v; }\n"
    "void Swap(int& a, int& b) { int t = a; a = b; b = t; }\n"
    "int Twice(int v) { return v * 2; }\n"
    "int Square(int v) { return v * v; }\n"
    "int Apply(int function(int x) f, int v) { return f(v); }\n";

class AccessGenerator {
public:
    // Unsigned arithmetic wraps, so no seed overflows, and the odd multiplier gives distinct seeds
    // distinct starting values.
    explicit AccessGenerator(uint32_t seed) : random_(seed * 2654435761u + 11) {}

    // Calling this twice on one generator gives different programs, because random_ carries on
    // from where it stopped.
    std::string Program(int32_t functions)
    {
        std::string text = kAccessPrelude;
        for (int32_t k = 0; k < functions; ++k)
            text += Function(k);
        // zf and zd are variables holding zero, so zf / zf and zd / zd pass NaN, which has no
        // literal here.
        text += "void main() {\n    float zf = 0; double zd = 0;\n";
        // These lie on or near the limits of the narrow types: -129 stored in a byte becomes 127.
        // The smallest int is written as a subtraction so that each literal fits an int.
        static const char* const ints[] = {"0", "1", "-1", "7", "-129", "128", "255", "32767", "-32768", "65535",
                                           "2147483647", "-2147483647 - 1"};
        static const char* const floats[] = {"0.0", "-0.0", "-2.5", "1e30", "zf / zf", "4e9", "-3.9"};
        // 4294967296.5 lies just above the uint range, and 1e300 is far beyond what a float can
        // hold.
        static const char* const doubles[] = {"0.0", "1.5", "-7.75", "zd / zd", "1e300", "4294967296.5", "-1e10"};
        for (int32_t k = 0; k < functions; ++k)
            text += "    a" + std::to_string(k) + "(" + random_.Pick(ints) + ", " + random_.Pick(floats) + ", " +
                    random_.Pick(doubles) + ", " + (random_.Below(2) ? "true" : "false") + ");\n";
        return text + "}\n";
    }

private:
    std::string Function(int32_t k)
    {
        // Locals, array elements and the object's fields get values from a, x and y before any
        // random statement reads them; unset memory could make the modes differ for no useful
        // reason. The derived flag chooses the object's class at run time, so calls to o.V cannot
        // be tied to one class for the whole program.
        std::string text =
            "void a" + std::to_string(k) + "(int a, float x, double y, bool derived) {\n"
            "    int i0 = a; int i1 = a * 3 - 1; byte b0 = a; short h0 = a; uint u0 = a; ushort uh0 = a;\n"
            "    float f0 = x; double d0 = y;\n"
            "    P p; Fill(p, a); Q q; Fill(q.p, a + 1); q.k[0] = 1; q.k[1] = a; q.k[2] = -a;\n"
            "    int arr[4]; byte barr[4]; short harr[4]; float farr[4]; double darr[4];\n"
            "    for (int z = 0; z < 4; z++) { arr[z] = z * a; barr[z] = z + a; harr[z] = z - a; farr[z] = z * x; darr[z] = z * y; }\n"
            "    Base o = new Base; if (derived) o = new Derived; o.fi = a; o.fb = a; o.fh = -a; o.fu = a; o.ff = x; o.fd = y;\n"
            "    for (int z = 0; z < 4; z++) o.fa[z] = z - a;\n"
            "    int function(int x) fp = Twice; void delegate() dg = o.Pick(2);\n";
        const int32_t statements = 4 + random_.Below(7);
        for (int32_t i = 0; i < statements; ++i)
            text += "    " + Statement(2) + "\n";
        // Nine significant digits identify a float and seventeen a double, so a difference in the
        // last bit shows in the text. The arguments must keep the order and types of the format's
        // groups.
        return text +
               "    printf(\"%d %d %d %d %u %d %.9g %.17lg | %d %d %d %d %d %.9g %.17lg | %d %d %d %d %d %.9g %.17lg"
               " | %d %d %d %d %d %d %d %d %.9g %.9g %.17lg %.17lg | %d %d %d %d %u %.9g %.17lg %d %d | %d %d %d %.9g %.17lg\\n\","
               " a, i0, i1, b0, u0, uh0, f0, d0, p.b, p.h, p.i, p.uh, p.sb, p.f, p.d, q.k[0], q.k[1], q.k[2], q.p.h, q.p.b,"
               " q.p.f, q.p.d, arr[0], arr[3], barr[1], barr[2], harr[0], harr[3], o.fa[1], o.fa[2], farr[1], farr[3],"
               " darr[0], darr[2], o.fi, o.fb, o.fh, gp.sb, o.fu, o.ff, o.fd, gp.h, gp.uh, gi, gb, gh, gf, gd);\n}\n";
    }

    // Shared by Statement and by the increments inside Int. Entries must be assignable, since they
    // stand left of an assignment and under ++ and --. Array indexes are masked with 3 because the
    // arrays have four elements.
    static constexpr const char* kIntTargets[] = {"i0", "i1", "b0", "h0", "p.b", "p.h", "p.i", "p.uh", "p.sb",
                                                  "q.k[1]", "q.p.h", "gi", "gb", "gh", "gp.sb", "arr[i1 & 3]",
                                                  "barr[i0 & 3]", "harr[u0 & 3]", "o.fi", "o.fb", "o.fh", "o.fa[i0 & 3]"};

    std::string Statement(int32_t depth)
    {
        const auto& intTargets = kIntTargets;
        static const char* const floatTargets[] = {"f0", "p.f", "gf", "farr[i0 & 3]", "q.p.f", "o.ff"};
        static const char* const doubleTargets[] = {"d0", "p.d", "gd", "darr[i1 & 3]", "q.p.d", "o.fd"};
        // Cases from 12 up hold nested statements and call back with depth - 1. At depth 0 the
        // smaller bound leaves only the simple ones, which ends the recursion.
        switch (random_.Below(depth > 0 ? 16 : 12)) {
        case 0:
        case 1: {
            static const char* const ops[] = {"=", "+=", "-=", "^=", "|=", "&=", "*="};
            return std::string(random_.Pick(intTargets)) + " " + random_.Pick(ops) + " " + Int(2) + ";";
        }
        case 2:
            return std::string(random_.Pick(floatTargets)) + (random_.Below(2) ? " = " : " -= ") + Float(2) + ";";
        case 3:
            return std::string(random_.Pick(doubleTargets)) + (random_.Below(2) ? " = " : " *= ") + Double(2) + ";";
        case 4: {
            // Each list holds only variables of the parameter's exact type, so the reference
            // points at the variable itself. As the five types differ, no two references in one
            // call can name the same storage.
            static const char* const ints[] = {"i0", "p.i", "q.k[0]", "gi", "arr[2]", "o.fi"};
            static const char* const bytes[] = {"b0", "p.b", "gb", "barr[1]", "o.fb"};
            static const char* const shorts[] = {"h0", "p.h", "gh", "harr[3]", "o.fh"};
            static const char* const floats[] = {"f0", "p.f", "gf", "farr[0]", "o.ff"};
            static const char* const doubles[] = {"d0", "p.d", "gd", "darr[2]", "o.fd"};
            return std::string("Bump(") + random_.Pick(ints) + ", " + random_.Pick(bytes) + ", " +
                   random_.Pick(shorts) + ", " + random_.Pick(floats) + ", " + random_.Pick(doubles) + ");";
        }
        // Steps lowers the byte by two in all, so 1 ends as 255, and a ushort of 0 wraps to 65535.
        case 5: {
            static const char* const ints[] = {"i1", "p.i", "gi", "arr[0]", "o.fi"};
            static const char* const bytes[] = {"b0", "p.b", "gb", "barr[3]", "o.fb"};
            static const char* const shorts[] = {"h0", "p.h", "gh", "harr[1]", "o.fh"};
            static const char* const ushorts[] = {"uh0", "p.uh", "gp.uh", "q.p.uh"};
            return std::string("Steps(") + random_.Pick(ints) + ", " + random_.Pick(bytes) + ", " +
                   random_.Pick(shorts) + ", " + random_.Pick(ushorts) + ");";
        }
        case 6:
            return std::string(random_.Pick(intTargets)) + (random_.Below(2) ? "++;" : "--;");
        case 7: {
            // The two lists share no entry, so Swap always gets two different variables.
            static const char* const firsts[] = {"i0", "q.k[0]", "arr[0]", "p.i", "o.fa[1]"};
            static const char* const seconds[] = {"i1", "q.k[2]", "arr[3]", "gp.i", "o.fi"};
            return std::string("Swap(") + random_.Pick(firsts) + ", " + random_.Pick(seconds) + ");";
        }
        case 8: {
            // The braces keep c local, so a fragment can occur several times in one function.
            // Changing c must not reach the source: after c.k[1] += 5, q.k[1] keeps its value.
            static const char* const copies[] = {
                "Fill(p, i0);", "Fill(q.p, i1);", "Fill(gp, h0);", "{ Q c = q; c.k[1] += 5; i0 += c.k[1] + c.p.h; }",
                "{ P c = p; p = gp; gp = c; }", "q.p = p;", "{ P c = q.p; c.b += 1; p = c; }"};
            return random_.Pick(copies);
        }
        case 9: {
            // dg and fp keep their targets between statements, so a later dg() or fp call depends
            // on which of these ran before. Masking with 1023 keeps Square's result within an int:
            // 1023 squared is 1046529.
            static const char* const calls[] = {"o.Step();", "dg = o.Pick(i0 & 3); dg();", "dg(); dg = o.Pick(1);",
                                                "fp = Square;", "fp = Twice;", "i1 = Apply(fp, i1 & 1023);"};
            return random_.Pick(calls);
        }
        case 10:
            // The inner assignment's value feeds the outer one, often across different widths, and
            // both targets may be the same variable.
            return std::string(random_.Pick(intTargets)) + " = " + random_.Pick(intTargets) + " = " + Int(1) + ";";
        case 11:
            return "u0 " + std::string(random_.Below(2) ? "= " : "+= ") + UInt(2) + ";";
        case 12:
        case 13:
            return "if (" + Condition() + ") { " + Statement(depth - 1) + " } else { " + Statement(depth - 1) + " }";
        case 14:
            // No target list contains t, so the body cannot change the loop count. A nested loop
            // declares its own t, which is gone again before the outer t is added.
            return "for (int t = 0; t < " + std::to_string(1 + random_.Below(3)) + "; t++) { " + Statement(depth - 1) +
                   " " + random_.Pick(intTargets) + " += t; }";
        default:
            // Adding 0 makes even a bare leaf such as b0 an arithmetic expression. The default
            // branch steps i0, so taking the wrong branch can show in the printed state.
            return "switch ((" + Int(1) + ") + 0) { case 0: " + Statement(depth - 1) + " break; case 1: case 2: " +
                   Statement(depth - 1) + " break; case -1: " + Statement(depth - 1) + " break; default: i0++; break; }";
        }
    }

    // This takes no depth: case 5 of Int comes here and may return to Int at depth 1, so that
    // chain ends by the draw of a leaf or another case. With a NaN operand only != holds.
    std::string Condition()
    {
        static const char* const relations[] = {"==", "!=", "<", "<=", ">", ">="};
        switch (random_.Below(5)) {
        case 0:
            return "(" + Float(1) + ") " + random_.Pick(relations) + " (" + Float(1) + ")";
        case 1:
            return "(" + Double(1) + ") " + random_.Pick(relations) + " (" + Double(1) + ")";
        case 2:
            return "(" + UInt(1) + ") " + random_.Pick(relations) + " (" + UInt(1) + ")";
        default:
            return "(" + Int(1) + ") " + random_.Pick(relations) + " (" + Int(1) + ")";
        }
    }

    std::string Int(int32_t depth)
    {
        static const char* const leaves[] = {
            "i0", "i1", "b0", "h0", "uh0", "p.b", "p.h", "p.i", "p.uh", "p.sb", "q.k[2]", "q.p.h", "gi", "gb",
            "gp.sb", "arr[i0 & 3]", "barr[i1 & 3]", "harr[(i0 ^ i1) & 3]", "o.fi", "o.fb", "o.fh", "o.fa[i1 & 3]",
            "-129", "200", "65535", "-2147483647 - 1"};
        if (depth == 0 || random_.Below(3) == 0)
            return random_.Pick(leaves);
        // Both operands are built before the case is drawn, so they use up draws even in cases
        // that drop them.
        const std::string a = Int(depth - 1);
        const std::string b = Int(depth - 1);
        switch (random_.Below(16)) {
        case 0:
            // Or-ing 1 makes the divisor odd and so never zero: 0 becomes 1 and -2 becomes -1.
            return "(" + a + " / (" + b + " | 1))";
        case 1:
            // The count is not masked, so negative counts and counts above 31 are among the things
            // both modes must agree on.
            return "(" + a + " << " + b + ")";
        case 2:
            return "(" + a + " >> " + b + ")";
        case 3:
            return "(cast int (" + Float(depth - 1) + "))";
        case 4:
            return "(cast int (" + Double(depth - 1) + "))";
        case 5:
            return "(" + Condition() + ")";
        case 6:
            // Narrowing must extend the sign again: 65535 cast to short is -1 and 200 cast to
            // sbyte is -56.
            return "(cast short (" + a + ") + cast sbyte (" + b + "))";
        case 7:
            // V also changes o.fi in Base or o.fh in Derived, so the result can depend on whether
            // neighbouring operands are read before or after the call.
            return "o.V(" + a + ", " + b + ", f0, d0, i1, " + random_.Pick(leaves) + ", h0)";
        case 8:
            return "fp(" + a + ")";
        case 9:
            return "(cast int (" + UInt(depth - 1) + "))";
        case 10:
            // Postfix yields the old value and prefix, in the next case, the new one. The other
            // operand may read the same variable, so evaluation order counts too.
            return "(" + std::string(random_.Pick(kIntTargets)) + (random_.Below(2) ? "++" : "--") + " - " + a + ")";
        case 11:
            return "(" + std::string(random_.Below(2) ? "++" : "--") + random_.Pick(kIntTargets) + " ^ " + a + ")";
        default: {
            static const char* const ops[] = {"+", "-", "*", "&", "|", "^"};
            return "(" + a + " " + random_.Pick(ops) + " " + b + ")";
        }
        }
    }

    std::string UInt(int32_t depth)
    {
        // Leaves above the int range expose signed handling: 4000000000u read as an int would be
        // -294967296, which changes division, remainder, right shift and comparison.
        static const char* const leaves[] = {"u0", "o.fu", "cast uint i0", "4000000000u", "2147483648u", "7u"};
        if (depth == 0 || random_.Below(3) == 0)
            return random_.Pick(leaves);
        const std::string a = UInt(depth - 1);
        const std::string b = UInt(depth - 1);
        switch (random_.Below(7)) {
        case 0:
            return "(" + a + " / (" + b + " | 1u))";
        case 1:
            return "(" + a + " % (" + b + " | 1u))";
        case 2:
            // The count comes from Int, so it can be negative or larger than 31.
            return "(" + a + " >> " + Int(depth - 1) + ")";
        case 3:
            return "(cast uint (" + Float(depth - 1) + "))";
        case 4:
            return "(cast uint (" + Double(depth - 1) + "))";
        default: {
            static const char* const ops[] = {"+", "-", "*", "^"};
            return "(" + a + " " + random_.Pick(ops) + " " + b + ")";
        }
        }
    }

    std::string Float(int32_t depth)
    {
        static const char* const leaves[] = {"f0", "p.f", "gf", "farr[i0 & 3]", "q.p.f", "o.ff", "x", "-0.25"};
        if (depth == 0 || random_.Below(3) == 0)
            return random_.Pick(leaves);
        switch (random_.Below(5)) {
        case 0:
            return "(cast float (" + UInt(depth - 1) + "))";
        case 1:
            return "(cast float (" + Double(depth - 1) + "))";
        default: {
            static const char* const ops[] = {"+", "-", "*", "/"};
            // Division has no guard here, unlike in Int and UInt: a zero divisor gives an infinity
            // or NaN, which then flows into comparisons and casts.
            return "(" + Float(depth - 1) + " " + random_.Pick(ops) + " " + Float(depth - 1) + ")";
        }
        }
    }

    std::string Double(int32_t depth)
    {
        static const char* const leaves[] = {"d0", "p.d", "gd", "darr[i1 & 3]", "q.p.d", "o.fd", "y", "2.75"};
        if (depth == 0 || random_.Below(3) == 0)
            return random_.Pick(leaves);
        switch (random_.Below(5)) {
        case 0:
            // A double holds each 32-bit unsigned value exactly, whereas the same cast to float in
            // Float may round.
            return "(cast double (" + UInt(depth - 1) + "))";
        case 1:
            return "(cast double (" + Float(depth - 1) + "))";
        default: {
            static const char* const ops[] = {"+", "-", "*", "/"};
            return "(" + Double(depth - 1) + " " + random_.Pick(ops) + " " + Double(depth - 1) + ")";
        }
        }
    }

    JitDiffRandom random_;
};

class JitAccessDifferential : public ::testing::TestWithParam<int32_t> {};

TEST_P(JitAccessDifferential, ModeZeroPrintsWhatModeOnePrints)
{
    AccessGenerator generator(uint32_t(GetParam()) + 1);
    // The prefix and count must match the names Function writes, a0 to a24 here.
    ExpectJitPrintsWhatInterpreterPrints(generator.Program(kAccessFunctionsPerBatch), kAccessFunctionsPerBatch, "a");
}

// Range leaves out its end, so the parameters are 0 to 11 and the seeds 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, JitAccessDifferential, ::testing::Range(0, kAccessBatches));

}  // namespace
