/*
 * Checks exact fractions built on big integers. Random operands go through both this arithmetic
 * and a Python script, and the two sets of text lines must match. Tables of fixed rows then pin
 * down what Python's Fraction cannot express or would do differently: infinities and NaN, rounding
 * from double, hash caching and the text forms.
 */
#include "geom/Rational.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random/Random.h"
#include "geom/tests/PythonOracle.h"
#include "geom/tests/RationalTestSupport.h"

using Geom::BigInt;
using Geom::Rational;

namespace {

// Builds an integer of one to four 32-bit limbs with a random sign. About a third of the limbs are
// below 1000, so small values and uneven sizes turn up too. Denominators pass allowZero = false,
// because Fraction raises an error on a zero denominator and that would lose the output of the
// whole run.
BigInt RandomPart(Random& random, bool allowZero)
{
    uint32_t limbs[4];
    int32_t count = 1 + int32_t(random.Next() % 4);
    for (int32_t i = 0; i < count; ++i)
        limbs[i] = random.Next() % 3 == 0 ? random.Next() % 1000 : random.Next();
    BigInt v = BigInt::FromLimbs(limbs, count);
    if (!allowZero && v.IsZero())
        v = BigInt::FromInt(7);
    if (random.Next() & 1)
        v.Negate();
    return v;
}

// Each input line holds two numerator and denominator pairs; each output line holds a, the sum,
// difference, product, quotient and the order as -1, 0 or 1. A zero divisor prints "-" to keep six
// fields. The order and spacing must match the string the test builds.
constexpr const char* kFractionOracle = R"(import sys
from fractions import Fraction
for line in open(sys.argv[1]):
    an, ad, bn, bd = (int(x) for x in line.split())
    a, b = Fraction(an, ad), Fraction(bn, bd)
    out = [a, a + b, a - b, a * b, a / b if b != 0 else '-', (a > b) - (a < b)]
    print(' '.join(str(x) for x in out))
)";

}  // namespace

TEST(RationalTest, MatchesPythonFractions)
{
    if (!PythonOracle::Available())
        GTEST_SKIP() << "python3 is not installed";
    Random random;
    random.Seed(181);
    std::vector<std::pair<Rational, Rational>> cases;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        // Braced initialisers are evaluated left to right, so the fixed seed gives the same
        // operands whatever the compiler.
        BigInt parts[4] = {RandomPart(random, true), RandomPart(random, false), RandomPart(random, true),
                           RandomPart(random, false)};
        if (i % 7 == 0)
            parts[2] = parts[0], parts[3] = parts[1];  // equal operands
        // This runs after the equal-operand step and overrides it: at i = 77 both apply, and b
        // ends up as zero. It makes sure that division by zero and comparison with zero occur.
        if (i % 11 == 0)
            parts[2] = BigInt();
        Rational a;
        a.Set(parts[0], parts[1]);
        Rational b;
        b.Set(parts[2], parts[3]);
        // The parts are written unreduced, so Python does its own reduction and the first field
        // checks that Set reaches the same lowest terms.
        for (const BigInt& part : parts)
            input += std::string(part.ToString(10).CStr()) + " ";
        input += "\n";
        cases.emplace_back(a, b);
    }
    std::vector<std::string> lines = PythonOracle::Run(kFractionOracle, input);
    // A failed Python run gives no lines, so this has to stop the test before the loop indexes
    // into them.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Rational& a = cases[i].first;
        const Rational& b = cases[i].second;
        std::string quotient = b.IsZero() ? "-" : Text(Rational::Divide(a, b));
        std::string ours = Text(a) + " " + Text(Rational::Add(a, b)) + " " + Text(Rational::Subtract(a, b)) + " " +
                           Text(Rational::Multiply(a, b)) + " " + quotient + " " + std::to_string(a.Compare(b));
        EXPECT_EQ(ours, lines[i]) << "case " << i;
    }
}

// The sign lives in the numerator and common factors are removed: 4/-6 becomes -2/3. With a zero
// denominator the numerator shrinks to its sign, so -3/0 is stored as -1/0, and 0/0 is NaN.
TEST(RationalTest, NormalForm)
{
    struct Row {
        int64_t n, d;
        const char* text;
    };
    const Row rows[] = {{4, -6, "-2/3"}, {0, -5, "0"}, {-3, 0, "-inf"}, {7, 0, "inf"}, {0, 0, "NaN"}, {10, 5, "2"},
                        {-3, 4, "-3/4"}, {5, 1, "5"}};
    for (const Row& row : rows) {
        Rational r = Q(row.n, row.d);
        EXPECT_EQ(Text(r), row.text) << row.n << "/" << row.d;
        EXPECT_FALSE(r.denominator.IsNegative());
    }
    // Zero has a single form, 0/1 without a negative flag, whatever denominator and sign it came
    // with.
    Rational zero = Q(0, -5);
    EXPECT_EQ(zero.denominator.Compare(BigInt::FromInt(1)), 0);
    EXPECT_EQ(zero.numerator.negative, 0);
    Rational inf = Q(-3, 0);
    EXPECT_EQ(inf.numerator.Compare(BigInt::FromInt(-1)), 0);
}

TEST(RationalTest, FromDoubleQuantisesToMillionths)
{
    struct Row {
        double x;
        const char* text;
    };
    // Halves round up, toward positive infinity: 2.5 millionths becomes 3, but -2.5 becomes -2,
    // which reduces to -1/500000. In the last row, adding 0.5 and taking the floor would go wrong,
    // since 4503599627370497.5 is not a double and rounds to the even neighbour ending in 498.
    const Row rows[] = {{0.5, "1/2"}, {0.0000025, "3/1000000"}, {-2.0, "-2"}, {0.0000004, "0"}, {-0.0000025, "-1/500000"},
                        {1234.5678, "6172839/5000"},
                        // Millionths that are whole odd numbers from 2^52 on keep their value.
                        {4503599627.370497, "4503599627370497/1000000"}};
    for (const Row& row : rows)
        EXPECT_EQ(Text(Rational::FromDouble(row.x)), row.text) << row.x;
}

TEST(RationalTest, SpecialValues)
{
    Rational inf = Q(1, 0);
    Rational negInf = Q(-1, 0);
    Rational nan = Q(0, 0);
    // A default-constructed value is zero, which the rows below depend on.
    Rational zero;
    Rational half = Q(1, 2);
    Rational five = Q(5, 1);
    struct Row {
        const char* name;
        Rational result;
        const char* text;
    };
    // Most rows follow floating-point rules, but infinity divided by zero is NaN here, where IEEE
    // arithmetic gives infinity. Trunc goes toward zero and Frac keeps the sign, so -7/2 splits
    // into -3 and -1/2, which add back to the value.
    const Row rows[] = {
        {"inf + -inf", Rational::Add(inf, negInf), "NaN"},
        {"inf + inf", Rational::Add(inf, inf), "inf"},
        {"5 + -inf", Rational::Add(five, negInf), "-inf"},
        {"inf - inf", Rational::Subtract(inf, inf), "NaN"},
        {"inf - -inf", Rational::Subtract(inf, negInf), "inf"},
        {"5 - inf", Rational::Subtract(five, inf), "-inf"},
        {"5 - -inf", Rational::Subtract(five, negInf), "inf"},
        {"-inf - 5", Rational::Subtract(negInf, five), "-inf"},
        {"0 * inf", Rational::Multiply(zero, inf), "NaN"},
        {"-inf * -1/2", Rational::Multiply(negInf, half.Negated()), "inf"},
        {"1/2 / 0", Rational::Divide(half, zero), "inf"},
        {"-1/2 / 0", Rational::Divide(half.Negated(), zero), "-inf"},
        {"0 / 0", Rational::Divide(zero, zero), "NaN"},
        {"inf / inf", Rational::Divide(inf, negInf), "NaN"},
        {"inf / 0", Rational::Divide(inf, zero), "NaN"},
        {"-inf / 1/2", Rational::Divide(negInf, half), "-inf"},
        {"5 / inf", Rational::Divide(five, inf), "0"},
        {"NaN + 5", Rational::Add(nan, five), "NaN"},
        {"5 * NaN", Rational::Multiply(five, nan), "NaN"},
        {"1 / 0 reciprocal", zero.Reciprocal(), "inf"},
        {"inf reciprocal", inf.Reciprocal(), "0"},
        {"-2/3 reciprocal", Q(-2, 3).Reciprocal(), "-3/2"},
        {"NaN reciprocal", nan.Reciprocal(), "NaN"},
        {"-7/2 trunc", Q(-7, 2).Trunc(), "-3"},
        {"-7/2 frac", Q(-7, 2).Frac(), "-1/2"},
        {"inf trunc", inf.Trunc(), "inf"},
        {"inf frac", inf.Frac(), "0"},
        {"-3/4 abs", Q(-3, 4).Abs(), "3/4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Text(row.result), row.text) << row.name;
}

TEST(RationalTest, Compare)
{
    struct Row {
        Rational a, b;
        int32_t order;
    };
    // NaN gives 1 on either side, and so does infinity against itself. The result is therefore no
    // consistent ordering once such values appear, and sorting them with it would be unsound.
    const Row rows[] = {
        {Q(1, 3), Q(2, 6), 0},   {Q(0, 0), Q(5, 1), 1},   {Q(5, 1), Q(0, 0), 1},  {Q(-1, 3), Q(-1, 4), -1},
        {Q(1, 0), Q(1, 0), 1},   {Q(-1, 0), Q(5, 1), -1}, {Q(5, 1), Q(1, 0), -1}, {Q(1, 0), Q(-1, 0), 1},
        {Q(7, 10), Q(7, 10), 0}, {Q(0, 1), Q(-1, 9), 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.a.Compare(row.b), row.order) << Text(row.a) << " vs " << Text(row.b);
    EXPECT_EQ(Q(0, 0).Sign(), 1);
    EXPECT_EQ(Q(-1, 0).Sign(), -1);
    EXPECT_EQ(Q(0, 3).Sign(), 0);
}

TEST(RationalTest, HashOfEqualValuesAgrees)
{
    Rational fromDouble = Rational::FromDouble(0.5);
    Rational fromParts = Q(2, 4);
    // 0.5 arrives as 500000/1000000 and the other as 2/4; both reduce to 1/2 before hashing. The
    // exact number is pinned, so a change to the hash function fails here even if equal values
    // still agree.
    EXPECT_EQ(fromDouble.Hash(), 2692049583u);
    EXPECT_EQ(fromParts.Hash(), 2692049583u);
    EXPECT_EQ(fromParts.hash, 2692049583u);  // cached
    fromParts.AddAssign(Q(1, 2));
    EXPECT_EQ(fromParts.hash, 0u);           // a change resets the cache
    EXPECT_TRUE(fromParts == Q(1, 1));
}

TEST(RationalTest, TextForms)
{
    // The whole part carries the sign, so -7/2 shows as -3 1/2. When the whole part is zero it is
    // left out and the fraction takes the sign instead.
    EXPECT_EQ(std::string(Q(-7, 2).ToMixedString(10).CStr()), "-3 1/2");
    EXPECT_EQ(std::string(Q(-1, 2).ToMixedString(10).CStr()), "-1/2");
    EXPECT_EQ(std::string(Q(6, 1).ToMixedString(10).CStr()), "6");
    EXPECT_EQ(std::string(Q(1, 0).ToMixedString(10).CStr()), "inf");
    // An argument of 1 gives hexadecimal with a 0x prefix on both parts, unlike the 10 used above.
    EXPECT_EQ(std::string(Q(255, 16).ToString(1).CStr()), "0xff/0x10");

    struct Row {
        const char* text;
        const char* value;
        int32_t stop;
    };
    // The last column is the number of characters consumed. A comma works as a decimal point, and
    // a newline ends the number. Letters and spaces in the leading number are passed over: "7 x.5"
    // reads as 7.5, and "abc" is consumed whole as 0, with Parse still returning true. After the
    // denominator in "6/-8 rest", the space stops it at 4.
    const Row rows[] = {
        {"-1.5", "-3/2", 4}, {"-0.5", "-1/2", 4}, {"2,25", "9/4", 4}, {"6/-8 rest", "-3/4", 4},
        {"42\n7", "42", 2},  {"abc", "0", 3},     {"7 x.5", "15/2", 5},
    };
    for (const Row& row : rows) {
        Rational r;
        const char* stop = nullptr;
        EXPECT_TRUE(r.Parse(row.text, nullptr, &stop));
        EXPECT_EQ(Text(r), row.value) << row.text;
        EXPECT_EQ(stop - row.text, row.stop) << row.text;
    }
}
