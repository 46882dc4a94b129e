/*
 * Checks the number readers that work on a byte stream: literals, signed and unsigned integers,
 * floats and doubles, plus blank skipping and bounded formatting. Most tests wrap a text in a
 * MemoryStream, call one reader, then compare its value, its error and, through Rest, the bytes it
 * left behind. The leftover matters because a caller goes on reading from there. The readers
 * differ in the separators, signs and blanks they accept and in what they put back, so each has
 * its own table.
 */
#include "core/lex/NumberParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/io/MemoryStream.h"

namespace {

// What is left on the stream after a reader stopped.
std::string Rest(Stream& stream)
{
    std::string rest;
    // ReadByte gives a negative value at the end of the stream, so the loop drains it; nothing can
    // be read from the stream afterwards.
    for (int32_t c; (c = stream.ReadByte()) >= 0;)
        rest += char(c);
    return rest;
}

// Maps a null error, which means success, to an empty string. The tables can then write "" for no
// error, and no std::string is built from null.
std::string Message(const char* error) { return error ? error : ""; }

// ReadNumberLiteral returns integers and reals through one uint64_t; for a real it holds the bits
// of the double. memcpy reinterprets them without breaking the aliasing rules.
double FromBits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// One literal with the result it must give; rest is what must still be readable from the stream.
struct NumberLiteralCase {
    const char* text;
    bool isFloat;
    uint64_t integer;  // when !isFloat
    double real;       // when isFloat
    const char* error;
    const char* rest;
};

TEST(NumberParse, LiteralTable)
{
    // A prefix or exponent counts only when a digit follows: "0x" reads as 0 and leaves "x", "7e+"
    // reads as 7 and leaves "e+". A leading 0 means octal, so "017" is 1 * 8 + 7 = 15, but "019"
    // falls back to decimal 19, while "09" stops after the 0 and leaves the 9.
    const NumberLiteralCase cases[] = {
        {"0x1F", false, 31, 0, "", ""},
        {"0b101", false, 5, 0, "", ""},
        {"017", false, 15, 0, "", ""},
        {"019", false, 19, 0, "", ""},
        {"1'000'000", false, 1000000, 0, "", ""},
        {"2e3", true, 0, 2000.0, "", ""},
        {"2.e3", true, 0, 2000.0, "", ""},
        {"2.5e-1", true, 0, 0.25, "", ""},
        {".5", true, 0, 0.5, "", ""},
        {"09", false, 0, 0, "", "9"},
        {"0x", false, 0, 0, "", "x"},
        {"0b2", false, 0, 0, "", "b2"},
        {"5.", true, 0, 5.0, "", ""},
        {"5.x", true, 0, 5.0, "", "x"},
        {"12345678901234567890", false, 12345678901234567890ull, 0, "", ""},
        {"98765432109876543210", false, 0, 0, "integer overflow", ""},
        {"0", false, 0, 0, "", ""},
        {"0.25", true, 0, 0.25, "", ""},
        {"7e", false, 7, 0, "", "e"},
        {"7e+", false, 7, 0, "", "e+"},
        {"7e+2", true, 0, 700.0, "", ""},
        {"1'", false, 1, 0, "", "'"},
        {"1'x", false, 1, 0, "", "'x"},
        {"0xfF'0", false, 0xff0, 0, "", ""},
        {"0b1'1", false, 3, 0, "", ""},
        {"0x10u", false, 16, 0, "", "u"},
        {"018.5", true, 0, 18.5, "", ""},
        {"08.5", false, 0, 0, "", "8.5"},
        {"1.2'5", true, 0, 1.25, "", ""},
        {"x", false, 0, 0, "unexpected character", "x"},
        {"", false, 0, 0, "unexpected character", ""},
        {".x", false, 0, 0, "expected digit", ".x"},
    };
    for (const NumberLiteralCase& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryStream stream = MemoryStream::FromCString(c.text);
        // Starts as the opposite of the expected value, and error starts non-null, so the reader
        // passes only if it writes both.
        bool isFloat = !c.isFloat;
        const char* error = "not set";
        const uint64_t result = ReadNumberLiteral(stream, isFloat, &error);
        EXPECT_EQ(Message(error), c.error);
        EXPECT_EQ(isFloat, c.isFloat);
        if (c.isFloat) {
            EXPECT_EQ(FromBits(result), c.real);
        } else if (!error) {
            EXPECT_EQ(result, c.integer);
        }
        EXPECT_EQ(Rest(stream), c.rest);
    }
}

struct IntCase {
    const char* text;
    int64_t value;
    const char* error;
    const char* rest;
};

TEST(NumberParse, Int32Table)
{
    // The sign may be followed by blanks or a plus, as in "- 7" and "-+5". 2147483648 fits only
    // with a minus in front. After a sign the reader consumes the byte that is no digit, so "-x"
    // leaves nothing, while "x" alone stays on the stream.
    const IntCase cases[] = {
        {"-2147483648", INT32_MIN, "", ""},
        {"2147483647", INT32_MAX, "", ""},
        {"2147483648", 0, "number too large", ""},
        {"-2147483649", 0, "number too large", ""},
        {"+12", 12, "", ""},
        {"- 7", -7, "", ""},
        {"-+5", -5, "", ""},
        {"  42 x", 42, "", " x"},
        {"0x1f", 31, "", ""},
        {"010", 8, "", ""},
        {"0b11z", 3, "", "z"},
        {"0b", 0, "", "b"},
        {"0xg", 0, "", "xg"},
        {"09", 0, "", "9"},
        {"x", 0, "unexpected character/EOF", "x"},
        {"", 0, "unexpected character/EOF", ""},
        {"\n5", 0, "unexpected character/EOF", "\n5"},
        {"-x", 0, "expected digit", ""},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryStream stream = MemoryStream::FromCString(c.text);
        const char* error = "not set";
        EXPECT_EQ(ParseIntFromStream(stream, &error), c.value);
        EXPECT_EQ(Message(error), c.error);
        EXPECT_EQ(Rest(stream), c.rest);
    }
}

TEST(NumberParse, Int64AndUnsignedLimits)
{
    // The same slot serves all calls below, so a success has to reset it to null after an earlier
    // error.
    const char* error = nullptr;
    MemoryStream minimum = MemoryStream::FromCString("-9223372036854775808");
    EXPECT_EQ(ParseInt64FromStream(minimum, &error), INT64_MIN);
    EXPECT_EQ(error, nullptr);
    MemoryStream tooLarge = MemoryStream::FromCString("9223372036854775808");
    EXPECT_EQ(ParseInt64FromStream(tooLarge, &error), 0);
    EXPECT_EQ(Message(error), "number too large");

    MemoryStream maxU64 = MemoryStream::FromCString("18446744073709551615");
    EXPECT_EQ(ParseUInt64FromStream(maxU64, &error), UINT64_MAX);
    EXPECT_EQ(error, nullptr);
    MemoryStream overU64 = MemoryStream::FromCString("18446744073709551616");
    ParseUInt64FromStream(overU64, &error);
    EXPECT_EQ(Message(error), "number too large");
    MemoryStream overHex = MemoryStream::FromCString("0x1FFFFFFFFFFFFFFFF");
    ParseUInt64FromStream(overHex, &error);
    EXPECT_EQ(Message(error), "number too large");

    MemoryStream maxU32 = MemoryStream::FromCString("4294967295");
    EXPECT_EQ(ParseUInt32FromStream(maxU32, &error), UINT32_MAX);
    EXPECT_EQ(error, nullptr);
    MemoryStream overU32 = MemoryStream::FromCString("4294967296");
    EXPECT_EQ(ParseUInt32FromStream(overU32, &error), 0u);
    EXPECT_EQ(Message(error), "number too large");

    // The unsigned reader consumes the byte that is not a digit; no slot is fine.
    MemoryStream letter = MemoryStream::FromCString("ab");
    EXPECT_EQ(ParseUInt64FromStream(letter), 0u);
    EXPECT_EQ(Rest(letter), "b");
    // Blanks are skipped only up to the end of the line, so the 7 on the next line is not reached.
    MemoryStream blankLine = MemoryStream::FromCString(" \r\n7");
    ParseUInt64FromStream(blankLine, &error);
    EXPECT_EQ(Message(error), "expected digit");
}

struct DoubleCase {
    const char* text;
    double value;
    const char* error;
    const char* rest;
};

TEST(NumberParse, DoubleTable)
{
    // Here the apostrophe separates digits only in the fraction and the exponent, so "1'000" reads
    // as 1. A sign without a number is put back, unlike in the integer reader. 1e-308 gives 0
    // because it lies below the smallest normal double, about 2.2e-308.
    const DoubleCase cases[] = {
        {"1.5", 1.5, "", ""},
        {"-2.25e2", -225.0, "", ""},
        {"+.5", 0.5, "", ""},
        {"3.", 3.0, "", ""},
        {"3.e1", 30.0, "", ""},
        {"3e", 3.0, "", "e"},
        {"3e-x", 3.0, "", "e-x"},
        {"1'000", 1.0, "", "'000"},
        {"0.1'25", 0.125, "", ""},
        {"0.1'x", 0.1, "", "'x"},
        {"1e1'0", 1e10, "", ""},                     // separators also between exponent digits
        {"2E+0'2", 200.0, "", ""},
        {"1e1'x", 10.0, "", "'x"},
        {"5e-99999999999", 0.0, "", ""},             // the exponent stops growing, no overflow
        {"  7;", 7.0, "", ";"},
        {"1e-308", 0.0, "", ""},
        {"x", 0.0, "expected digit", "x"},
        {"-x", 0.0, "expected digit", "-x"},
        {"-.x", 0.0, "expected digit", "-.x"},
        {"", 0.0, "expected digit", ""},
        {"\n1", 0.0, "expected digit", "\n1"},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryStream stream = MemoryStream::FromCString(c.text);
        const char* error = "not set";
        EXPECT_EQ(ParseDoubleFromStream(stream, &error), c.value);
        EXPECT_EQ(Message(error), c.error);
        EXPECT_EQ(Rest(stream), c.rest);
    }
}

TEST(NumberParse, TinyMagnitudesBecomeSignedZero)
{
    // 1e-40 is below the smallest normal float, about 1.2e-38, and is flushed to zero.
    MemoryStream positive = MemoryStream::FromCString("1e-40");
    const float up = ParseFloatFromStream(positive);
    EXPECT_EQ(up, 0.0f);
    EXPECT_FALSE(std::signbit(up));
    MemoryStream negative = MemoryStream::FromCString("-1e-40");
    const float down = ParseFloatFromStream(negative);
    EXPECT_EQ(down, 0.0f);
    // -0.0f compares equal to 0.0f, so the sign must be checked separately.
    EXPECT_TRUE(std::signbit(down));
    MemoryStream tinyDouble = MemoryStream::FromCString("-2e-308");
    const double d = ParseDoubleFromStream(tinyDouble);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));
}

// The reader's own formula, E * F / S + E * I, evaluated from the digit strings.
double Formula(const std::string& integer, const std::string& fraction, int exponent)
{
    double i = 0, f = 0, s = 1;
    for (char c : integer)
        i = i * 10 + (c - '0');
    for (char c : fraction) {
        f = f * 10 + (c - '0');
        s *= 10;
    }
    const double e = pow(10.0, exponent);
    return e * f / s + e * i;
}

double UlpDistance(double a, double b)
{
    // Measures the difference in steps between neighbouring doubles just above |b|. For b = 1 a
    // step is 2^-52, so a = 1 + 2^-51 is 2 steps away.
    return fabs(a - b) / (std::nextafter(fabs(b), INFINITY) - fabs(b));
}

TEST(NumberParse, RandomDoublesFollowTheFormulaAndStayNearStrtod)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> digitCount(1, 8);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int round = 0; round < 2000; ++round) {
        std::string integer, fraction;
        for (int n = digitCount(random); n > 0; --n)
            integer += char('0' + digit(random));
        for (int n = digitCount(random); n > 0; --n)
            fraction += char('0' + digit(random));
        const int e = exponent(random);
        const std::string text = integer + "." + fraction + "e" + std::to_string(e);
        SCOPED_TRACE(text);

        MemoryStream stream = MemoryStream::FromCString(text.c_str());
        const char* error = nullptr;
        const double parsed = ParseDoubleFromStream(stream, &error);
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(parsed, Formula(integer, fraction, e));
        const double exact = strtod(text.c_str(), nullptr);
        // All digits can be 0, and next to zero the step is the smallest subnormal, which is no
        // useful measure.
        if (exact != 0.0) {
            EXPECT_LE(UlpDistance(parsed, exact), 8.0);
        }
    }
}

// Texts past the double's range still read as the number they spell: a
// fraction of more digits than the largest finite scale has, and a zero
// mantissa under an exponent whose factor overflows, are never NaN. strtod
// is the oracle; both readers, the plain one and the literal one, are asked.
TEST(NumberParse, TextsPastTheDoubleRangeAreNeverNaN)
{
    // 400 fraction digits would need a scale of 10^400, beyond the largest double of about
    // 1.8e308. Infinity divided by infinity, or zero times infinity for "0e400", would give NaN.
    const std::string ones(400, '1');
    const std::string texts[] = {"0." + ones, "1." + ones + "e-1", "0." + std::string(305, '0') + "123e305",
                                 "0e400", "0.e400", "0.0e400", "0.0e-400", "-0e999", "5.0e400", "0.5e400"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 24));
        const double exact = strtod(text.c_str(), nullptr);
        MemoryStream plain = MemoryStream::FromCString(text.c_str());
        const char* error = "not set";
        const double parsed = ParseDoubleFromStream(plain, &error);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(Rest(plain), "");
        // The literal is read without its sign, so a leading minus is stepped over here and the
        // value negated below.
        MemoryStream literalStream = MemoryStream::FromCString(text.c_str() + (text[0] == '-'));
        bool isFloat = false;
        const double literal = FromBits(ReadNumberLiteral(literalStream, isFloat, &error));
        // An integer result is tolerated for zero, since the integer 0 and the double 0.0 have the
        // same bits.
        EXPECT_TRUE(isFloat || exact == 0.0);
        for (const double value : {parsed, text[0] == '-' ? -literal : literal}) {
            ASSERT_FALSE(std::isnan(value));
            // Infinity needs the exact comparison because the difference of two infinities is NaN.
            // Other values get a tolerance scaled to their size.
            if (std::isinf(exact) || exact == 0.0)
                EXPECT_EQ(value, exact);
            else
                EXPECT_NEAR(value, exact, fabs(exact) * 1e-14);
        }
    }
}

TEST(NumberParse, SkipBlanksStopsAtLineEndsUnlessAsked)
{
    MemoryStream keep = MemoryStream::FromCString(" \t\r\n x");
    SkipBlanks(keep, false);
    EXPECT_EQ(Rest(keep), "\r\n x");
    MemoryStream skip = MemoryStream::FromCString(" \t\r\n x");
    SkipBlanks(skip, true);
    EXPECT_EQ(Rest(skip), "x");
}

TEST(NumberParse, FormatToBufferNeverCutsOrOverruns)
{
    // Room for seven characters and the NUL, so "1234567" just fits and "12345678" does not.
    char buffer[8];
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buffer, "12-ab");
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%s", "1234567"), 7);
    // Filled with other bytes first, so the empty string found after the refusal must have been
    // written by that call.
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(FormatToBuffer(buffer, sizeof(buffer), "%s", "12345678"), -1);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
