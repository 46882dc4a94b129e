/*
 * Checks big integer arithmetic, text and byte forms and number theory against fixed rows and,
 * where python3 is installed, against Python's own integers. Random operands go to a Python script
 * as limb text, one pair per line; both sides then print the same fields in the same order, so a
 * string comparison covers a whole case. Expected values are mainly written as decimal or hex
 * text, so the tests lean on the parser and the printer too. Results that could keep a zero top
 * limb or a negative zero are also checked for normal form.
 */
#include "geom/BigInt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/random/Random.h"
#include "geom/tests/PythonOracle.h"

using Geom::BigInt;

namespace {

BigInt Int(int64_t v) { return BigInt::FromInt(v); }

std::string Dec(const BigInt& v) { return v.ToString(10).CStr(); }

// The argument of ToString picks a form: 10 gives decimal digits, and 1 gives hex with a 0x
// prefix, not base one.
std::string Hex(const BigInt& v) { return v.ToString(1).CStr(); }

// The result of ParseDecimal is dropped, so a mistyped literal shows up just as a wrong value in
// the test that uses it.
BigInt Parse(const char* text)
{
    BigInt v;
    v.ParseDecimal(text, nullptr, nullptr);
    return v;
}

// Normal form: no zero top limb, zero positive.
void ExpectNormal(const BigInt& v)
{
    // Zero is the value without limbs, so the sign has a fixed answer there alone; with limbs
    // present, either sign is fine.
    if (v.limbs.count > 0)
        EXPECT_NE(v.limbs.Last(), 0u);
    else
        EXPECT_EQ(v.negative, 0);
}

// 1 to 8 limbs with either sign; limbs are sometimes all ones or zero so that
// carries and borrows run across whole words.
BigInt RandomOperand(Random& random)
{
    uint32_t limbs[8];
    int32_t count = 1 + int32_t(random.Next() % 8);
    for (int32_t i = 0; i < count; ++i) {
        // Two kinds out of eight give an extreme limb, about a quarter of them. The top limb may
        // come out as zero too, so FromLimbs also gets input that is not in normal form.
        uint32_t kind = random.Next() % 8;
        limbs[i] = kind == 0 ? 0xffffffffu : kind == 1 ? 0 : random.Next();
    }
    // About one operand in sixteen shrinks to a single limb of 0 to 3, which brings in zero
    // divisors and tiny values that full random limbs would hardly produce.
    if (random.Next() % 16 == 0)
        count = 1, limbs[0] = random.Next() % 4;
    BigInt v = BigInt::FromLimbs(limbs, count);
    // This may hit a zero operand as well; the script reads either sign of zero as plain 0.
    if (random.Next() & 1)
        v.Negate();
    return v;
}

// Writes the sign flag, a space and the limbs in hex from the lowest up: -(2^32 + 5) becomes "1
// 5,1". Zero has no limbs and is written as one limb 0, because the script expects exactly four
// fields per line.
std::string LimbText(const BigInt& v)
{
    std::string text = v.negative ? "1 " : "0 ";
    // A comma, eight hex digits and the terminator need ten bytes.
    char word[16];
    for (int32_t i = 0; i < v.limbs.count; ++i) {
        std::snprintf(word, sizeof word, "%s%x", i ? "," : "", unsigned(v.limbs[i]));
        text += word;
    }
    if (v.limbs.count == 0)
        text += "0";
    return text;
}

// Python's // and % round toward minus infinity, so the script divides the magnitudes and puts the
// sign on the quotient alone: -7 by 2 gives -3 and remainder 1. For a zero divisor both fields are
// "-", the same mark the test starts with. The order of out must stay in step with the string
// built in the test.
constexpr const char* kIntOracle = R"(import sys, math
def value(sign, limbs):
    v = 0
    for i, l in enumerate(limbs.split(',')):
        v |= int(l, 16) << (32 * i)
    return -v if sign == '1' else v
for line in open(sys.argv[1]):
    sa, la, sb, lb = line.split()
    a, b = value(sa, la), value(sb, lb)
    out = [a + b, a - b, a * b]
    if b != 0:
        q = abs(a) // abs(b)
        out += [-q if (a < 0) != (b < 0) else q, abs(a) % abs(b)]
    else:
        out += ['-', '-']
    out += [math.gcd(a, b), (a > b) - (a < b), a, hex(a)]
    print(' '.join(str(x) for x in out))
)";

}  // namespace

TEST(BigIntTest, MatchesPythonIntegers)
{
    if (!PythonOracle::Available())
        GTEST_SKIP() << "python3 is not installed";
    Random random;
    // The fixed seed keeps the 400 pairs the same from run to run, so that a failure can be
    // repeated.
    random.Seed(180);
    std::vector<std::pair<BigInt, BigInt>> cases;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        BigInt a = RandomOperand(random);
        BigInt b = i % 5 == 0 ? a.Multiply(RandomOperand(random)) : RandomOperand(random);  // exact divisions too
        // Here b is a multiple of a. The swap makes the multiple the dividend; without it the
        // quotient would nearly always be 0 and exact division would go untested.
        if (i % 5 == 0)
            std::swap(a, b);
        input += LimbText(a) + " " + LimbText(b) + "\n";
        cases.emplace_back(a, b);
    }
    std::vector<std::string> lines = PythonOracle::Run(kIntOracle, input);
    // This has to stop the test, since lines[i] below would run past the end if the script broke
    // off early.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const BigInt& a = cases[i].first;
        const BigInt& b = cases[i].second;
        BigInt sum = a;
        sum.AddAssign(b);
        BigInt difference = a;
        difference.SubAssign(b);
        BigInt product = a.Multiply(b);
        std::string quotientText = "-";
        std::string remainderText = "-";
        if (!b.IsZero()) {
            BigInt quotient = a;
            BigInt remainder;
            quotient.DivideWithRemainder(b, remainder);
            // Both ways to the remainder must agree on |a| mod |b|, which has no sign.
            BigInt modulo = a;
            modulo.ModAssign(b);
            EXPECT_EQ(Dec(modulo), Dec(remainder));
            ExpectNormal(quotient);
            ExpectNormal(remainder);
            quotientText = Dec(quotient);
            remainderText = Dec(remainder);
        }
        ExpectNormal(sum);
        ExpectNormal(difference);
        ExpectNormal(product);
        // The operand itself closes the line in decimal and hex, so a mistake in passing or
        // printing it can be told from wrong arithmetic.
        std::string ours = Dec(sum) + " " + Dec(difference) + " " + Dec(product) + " " + quotientText + " " +
                           remainderText + " " + Dec(BigInt::Gcd(a, b)) + " " + std::to_string(a.Compare(b)) + " " +
                           Dec(a) + " " + Hex(a);
        EXPECT_EQ(ours, lines[i]) << "operands " << LimbText(a) << " and " << LimbText(b);
    }
}

TEST(BigIntTest, HashRows)
{
    struct Row {
        int64_t value;
        uint32_t hash;
    };
    // 1 and -1 have the same limb, so their different hashes show that the sign takes part.
    const Row rows[] = {{1, 1287695968u}, {2, 4051290318u}, {-1, 1778445761u}, {0, 1112301503u}};
    for (const Row& row : rows)
        EXPECT_EQ(Int(row.value).Hash(), row.hash) << row.value;
}

TEST(BigIntTest, FromDoubleRoundsHalfUp)
{
    struct Row {
        double x;
        const char* text;
    };
    // Halves go toward plus infinity: 2.5 gives 3 but -2.5 gives -2. Among the large rows, 2^52 +
    // 1 plus 0.5 lies midway between two doubles and would round to 2^52 + 2, so simply adding a
    // half and taking the floor fails.
    const Row rows[] = {
        {2.5, "3"},          {-2.5, "-2"},          {1e-308, "0"},  {-0.4, "0"},
        {4294967296.0, "4294967296"}, {-1e20, "-100000000000000000000"}, {0x1p100, "1267650600228229401496703205376"},
        // No integer value: zero rather than an endless limb loop.
        {1.0 / 0.0, "0"},    {-1.0 / 0.0, "0"},     {0.0 / 0.0, "0"},
        // x + 0.5 itself rounds here: whole odd numbers from 2^52 on stay, and
        // the double just below one half goes down.
        {0x1p52 + 1, "4503599627370497"}, {-0x1p52 - 1, "-4503599627370497"}, {0x1p53 - 1, "9007199254740991"},
        {0.49999999999999994, "0"}, {-0.5000000000000001, "-1"},
    };
    for (const Row& row : rows) {
        BigInt v = BigInt::FromDouble(row.x);
        EXPECT_EQ(Dec(v), row.text) << row.x;
        ExpectNormal(v);
    }
    // 2^32 is the smallest value with two limbs; the low one comes first.
    BigInt two32 = BigInt::FromDouble(4294967296.0);
    ASSERT_EQ(two32.limbs.count, 2);
    EXPECT_EQ(two32.limbs[0], 0u);
    EXPECT_EQ(two32.limbs[1], 1u);
    // 1e20 is 5^20 * 2^20, and 5^20 fits in the 53 bits of a double, so nothing is lost on the way
    // there and back.
    EXPECT_EQ(BigInt::FromDouble(-1e20).ToDouble(), -1e20);
}

TEST(BigIntTest, ToDoubleOfValuesBeyondTheDoubleRangeIsInfinite)
{
    // Limb 32 weighs 2^1024, which is infinite as a double; a zero limb there
    // or above must not turn the sum into 0 times infinity.
    struct Row {
        int32_t topLimb;  // index of the limb 1; every limb below it is lowLimbs
        uint32_t lowLimbs;
        bool negative;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A 1 in limb 31 weighs 2^(31 * 32) = 2^992 and is still finite. With full limbs below it the
    // value is 2^993 - 1, whose nearest double is 2^993.
    const Row rows[] = {
        {31, 0u, false, 0x1p992},       {31, 0xFFFFFFFFu, false, 0x1p993},
        {32, 0u, false, inf},           {33, 0u, false, inf},
        {33, 7u, true, -inf},           {40, 0xFFFFFFFFu, false, inf},
    };
    for (const Row& row : rows) {
        // The largest row has its top limb at index 40, hence 41 limbs.
        uint32_t limbs[41] = {};
        for (int32_t i = 0; i < row.topLimb; ++i)
            limbs[i] = row.lowLimbs;
        limbs[row.topLimb] = 1;
        BigInt v = BigInt::FromLimbs(limbs, row.topLimb + 1);
        if (row.negative)
            v.Negate();
        EXPECT_EQ(v.ToDouble(), row.expected) << row.topLimb << " " << row.lowLimbs;
    }
}

TEST(BigIntTest, SignedArithmeticEdges)
{
    BigInt v = Int(0);
    v.SubAssign(Int(5));
    EXPECT_EQ(Dec(v), "-5");
    v = Int(-3);
    v.AddAssign(Int(3));
    EXPECT_TRUE(v.IsZero());
    ExpectNormal(v);
    // The signs differ, yet the product is zero and must drop the minus.
    v = Int(-4).Multiply(Int(0));
    EXPECT_EQ(v.negative, 0);
    v = Int(7);
    v.SubAssign(v);  // aliasing
    EXPECT_TRUE(v.IsZero());
    v = Int(-7);
    v.AddAssign(v);
    EXPECT_EQ(Dec(v), "-14");
    // The magnitude operations ignore the sign of their argument's use and work on the left side's
    // size: 5 less 8 passes zero and turns to -3, while -5 grown by 8 is -(5 + 8) = -13.
    v = Int(5);
    v.SubtractMagnitude(Int(8));
    EXPECT_EQ(Dec(v), "-3");
    v = Int(-5);
    v.AddMagnitude(Int(8));
    EXPECT_EQ(Dec(v), "-13");
}

TEST(BigIntTest, DivisionTruncates)
{
    struct Row {
        int64_t a, b;
        const char* quotient;
        const char* remainder;
    };
    // The remainder belongs to the magnitudes, unlike C++ where -7 % 2 is -1. So quotient * b +
    // remainder does not give back a negative dividend that leaves a remainder: -3 * 2 + 1 is -5,
    // not -7.
    const Row rows[] = {{-7, 2, "-3", "1"}, {7, -2, "-3", "1"}, {-7, -2, "3", "1"}, {6, 3, "2", "0"}, {3, 7, "0", "3"}};
    for (const Row& row : rows) {
        BigInt q = Int(row.a);
        // 99 is a stale value that the division has to overwrite, also when the remainder is 0.
        BigInt r = Int(99);
        q.DivideWithRemainder(Int(row.b), r);
        EXPECT_EQ(Dec(q), row.quotient) << row.a << "/" << row.b;
        EXPECT_EQ(Dec(r), row.remainder) << row.a << "/" << row.b;
    }
    BigInt m = Int(7);
    m.ModAssign(Int(-2));
    EXPECT_EQ(Dec(m), "1");
    // A zero divisor leaves both sides untouched.
    BigInt q = Int(-9);
    BigInt r = Int(4);
    q.DivideWithRemainder(BigInt(), r);
    EXPECT_EQ(Dec(q), "-9");
    EXPECT_EQ(Dec(r), "4");
    q.ModAssign(BigInt());
    EXPECT_EQ(Dec(q), "-9");
}

TEST(BigIntTest, CompareAndGcd)
{
    EXPECT_EQ(Int(-5).Compare(Int(-3)), -1);
    EXPECT_EQ(Int(0).Compare(Int(-1)), 1);
    EXPECT_EQ(Int(0).Compare(Int(1)), -1);
    EXPECT_EQ(Int(-2).Compare(Int(0)), -1);
    EXPECT_EQ(Int(4).Compare(Int(4)), 0);
    uint32_t zeroLimb = 0;
    // A lone zero limb must count as the same value as no limbs at all.
    EXPECT_EQ(BigInt::FromLimbs(&zeroLimb, 1).Compare(BigInt()), 0);
    struct Row {
        int64_t a, b, gcd;
    };
    // The gcd carries no sign, a zero side gives the magnitude of the other, and two zeros give 0.
    const Row rows[] = {{12, 18, 6}, {0, 7, 7}, {-4, 6, 2}, {0, -7, 7}, {-9, 0, 9}, {0, 0, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(Dec(BigInt::Gcd(Int(row.a), Int(row.b))), std::to_string(row.gcd)) << row.a << ", " << row.b;
    BigInt big = Parse("340282366920938463463374607431768211456");  // 2^128
    // The second operand is -2^80, which divides 2^128, so the gcd is its magnitude.
    EXPECT_EQ(Dec(BigInt::Gcd(big, Parse("-1208925819614629174706176"))), "1208925819614629174706176");
}

TEST(BigIntTest, TextForms)
{
    EXPECT_EQ(Hex(Parse("4294967296")), "0x100000000");
    EXPECT_EQ(Dec(Int(-120)), "-120");
    EXPECT_EQ(Hex(Int(-255)), "-0xff");
    EXPECT_EQ(Hex(BigInt()), "0x0");
    EXPECT_EQ(Dec(BigInt()), "0");
    EXPECT_EQ(Dec(Parse("1000000000000000000000000000001")), "1000000000000000000000000000001");

    // Both minus signs are read and cancel out, and stop is left on the x, four characters in.
    const char* text = "--12x";
    const char* stop = nullptr;
    BigInt v;
    EXPECT_TRUE(v.ParseDecimal(text, nullptr, &stop));
    EXPECT_EQ(Dec(v), "12");
    EXPECT_EQ(stop, text + 4);
    // Digits of either case count, and the line break ends the number: 0xff0 is 4080. The 12 held
    // from before must not leak into the result.
    const char* hex = "-fF0\n1";
    EXPECT_TRUE(v.ParseHex(hex, nullptr, &stop));
    EXPECT_EQ(Dec(v), "-4080");
    EXPECT_EQ(stop, hex + 4);
}

TEST(BigIntTest, BytesRoundTrip)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // Bytes come lowest first, so the 0x05 at the end is the top digit of the number.
    BigInt v = BigInt::FromBytes(bytes, bytes + 5);
    EXPECT_EQ(Hex(v), "0x504030201");
    // Without a buffer just the size is reported: two limbs are eight bytes, and one more byte,
    // zero here, follows them.
    ASSERT_EQ(v.ToBytes(nullptr, nullptr), 9u);
    uint8_t out[9] = {};
    EXPECT_EQ(v.ToBytes(out, out + 9), 9u);
    const uint8_t expected[9] = {1, 2, 3, 4, 5, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, 9), 0);
    // A buffer that is too small takes the low bytes that fit, and the count says how many were
    // written.
    uint8_t shortBuffer[3] = {};
    EXPECT_EQ(v.ToBytes(shortBuffer, shortBuffer + 3), 3u);
    EXPECT_EQ(shortBuffer[2], 3);
    // With no end pointer the zero byte ends the input: 0x2010 is 8208, and the 0x30 behind it is
    // not read.
    const uint8_t terminated[] = {0x10, 0x20, 0x00, 0x30};
    EXPECT_EQ(Dec(BigInt::FromBytes(terminated, nullptr)), "8208");
}

TEST(BigIntTest, ShiftsAndIncrement)
{
    BigInt v = Parse("4294967295");
    v.ShiftLeft1();
    EXPECT_EQ(Dec(v), "8589934590");
    // The first shift brings the bit from the second limb back down and gives 4294967295; the next
    // drops the lowest bit and leaves 2147483647.
    v.ShiftRight1();
    v.ShiftRight1();
    EXPECT_EQ(Dec(v), "2147483647");
    v = Int(1);
    v.ShiftRight1();
    EXPECT_TRUE(v.IsZero());
    ExpectNormal(v);

    // The carry runs out of a full limb and has to add a new one.
    v = Parse("4294967295");
    v.IncrementMagnitude();
    ASSERT_EQ(v.limbs.count, 2);
    EXPECT_EQ(v.limbs[0], 0u);
    EXPECT_EQ(v.limbs[1], 1u);
    // Growing the magnitude moves a negative value away from zero.
    v = Int(-5);
    v.IncrementMagnitude();
    EXPECT_EQ(Dec(v), "-6");
    v = BigInt();
    v.IncrementMagnitude();
    EXPECT_EQ(Dec(v), "1");
    EXPECT_TRUE(Int(255).FitsInBits(8));
    EXPECT_FALSE(Int(256).FitsInBits(8));
    EXPECT_TRUE(BigInt().FitsInBits(0));
}

TEST(BigIntTest, NumberTheory)
{
    EXPECT_EQ(Dec(Int(3).Pow(40)), "12157665459056928801");
    EXPECT_EQ(Dec(Int(-2).Pow(3)), "-8");
    EXPECT_EQ(Dec(Int(7).Pow(0)), "1");
    // 1/7 is no integer, and the negative exponent gives 0.
    EXPECT_EQ(Dec(Int(7).Pow(-1)), "0");
    EXPECT_EQ(Dec(Int(4).ModPow(Int(13), Int(497))), "445");
    // 3 * 4 = 12 is 1 modulo 11, and 10 * 12 = 120 = 7 * 17 + 1.
    EXPECT_EQ(Dec(Int(3).ModInverse(Int(11))), "4");
    EXPECT_EQ(Dec(Int(10).ModInverse(Int(17))), "12");
    struct Root {
        int64_t n, root;
    };
    // The root is rounded down. The last two rows are one apart near 2^62, closer than doubles can
    // tell there, so a root taken in floating point alone would give both the same answer.
    const Root roots[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10}, {2147483647ll * 2147483647ll, 2147483647ll}, {2147483647ll * 2147483647ll - 1, 2147483646ll}};
    for (const Root& row : roots)
        EXPECT_EQ(Dec(Int(row.n).ISqrt()), std::to_string(row.root)) << row.n;
    EXPECT_EQ(Dec(Parse("1000000000000000000000000000000000000").ISqrt()), "1000000000000000000");

    struct Prime {
        int64_t n;
        bool prime;
    };
    const Prime primes[] = {{2, true}, {3, true}, {4, false}, {65537, true}, {65539, true}, {-7, false},
                            {0, false}, {1, false}, {4295098369ll, false} /* 65537^2 */, {4294967291ll, true},
                            // Past the table: odd trial divisors from 65537 up to the root.
                            {4295360521ll, false} /* 65539^2 */, {4295622677ll, false} /* 65539 x 65543 */,
                            {8100720007ll, false} /* 90001 x 90007 */, {8589934609ll, true} /* above 2^33 */};
    for (const Prime& row : primes) {
        EXPECT_EQ(Int(row.n).IsPrime(), row.prime) << row.n;
        EXPECT_EQ(Int(row.n).IsProbablePrime(), row.prime) << row.n;
    }
    // Trial division up to a root near 2^63 would take far too long, so IsPrime is not asked here.
    // The second number is 2^127 + 1, a multiple of 3.
    EXPECT_TRUE(Parse("170141183460469231731687303715884105727").IsProbablePrime());   // 2^127 - 1
    EXPECT_FALSE(Parse("170141183460469231731687303715884105729").IsProbablePrime());
}

TEST(BigIntTest, Base32)
{
    const char* alphabet = "0123456789abcdefghijklmnopqrstuv";
    int8_t table[128];
    // Characters marked -1, such as the separator, are passed over, while the -2 of '!' ends the
    // number, so the "11" after it below is not read.
    for (int8_t& entry : table)
        entry = -1;
    for (int8_t i = 0; i < 32; ++i)
        table[uint8_t(alphabet[i])] = i;
    table[uint8_t('!')] = -2;
    char buffer[64];
    BigInt v = Parse("1099511627775");  // 2^40 - 1: eight characters
    // 40 bits at five per character are eight digits v, and a separator after each full group of
    // three brings the length to ten.
    EXPECT_EQ(v.ToBase32(buffer, 3, '-', alphabet), 10);
    EXPECT_STREQ(buffer, "vvv-vvv-vv");
    EXPECT_EQ(BigInt().ToBase32(buffer, 3, '-', alphabet), 0);
    EXPECT_STREQ(buffer, "");
    // A group size of 0 means no separators: 33 = 1 * 32 + 1.
    EXPECT_EQ(Int(33).ToBase32(buffer, 0, '-', alphabet), 2);
    EXPECT_STREQ(buffer, "11");
    BigInt back;
    back.FromBase32("vvv-vvv-vv!11", nullptr, table);
    EXPECT_EQ(Dec(back), "1099511627775");
}
