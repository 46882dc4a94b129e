// The plain conversions written without the C library, against vsnprintf on
// the same formats, arguments and buffer sizes; other formats are passed on.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/text/PlainFormat.h"

namespace {

struct Formatted {
    std::string bytes;                               // the whole buffer, so that an early NUL shows
    int32_t result;
};

Formatted ByPlain(size_t size, const char* format, ...)
{
    std::string buffer(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int32_t result = FormatPlain(buffer.data(), size, format, args);
    va_end(args);
    return {buffer, result};
}

Formatted ByLibrary(size_t size, const char* format, ...)
{
    std::string buffer(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int32_t result = std::vsnprintf(buffer.data(), size, format, args);
    va_end(args);
    return {buffer, result};
}

}  // namespace

TEST(PlainFormatTest, WritesWhatVsnprintfWritesAtEverySize)
{
#define SAME_AS_LIBRARY(...)                                                                  \
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(64)}) {            \
        const Formatted plain = ByPlain(size, __VA_ARGS__);                                   \
        const Formatted library = ByLibrary(size, __VA_ARGS__);                               \
        EXPECT_EQ(plain.result, library.result) << #__VA_ARGS__ << " size " << size;          \
        EXPECT_EQ(plain.bytes, library.bytes) << #__VA_ARGS__ << " size " << size;            \
    }
    SAME_AS_LIBRARY("line %d of thread %d", 99999, 7);
    SAME_AS_LIBRARY("%d %i %d %d", INT_MIN, INT_MAX, 0, -1);
    SAME_AS_LIBRARY("%u|%x|%X", UINT_MAX, 0xdeadbeefu, 0xdeadbeefu);
    SAME_AS_LIBRARY("[%s] [%s] [%s]", "text", "", static_cast<const char*>(nullptr));
    SAME_AS_LIBRARY("%c%c%c", 'a', 0x80 | 'b', 'c');
    SAME_AS_LIBRARY("a%cb", 0);                      // the NUL written where it falls
    SAME_AS_LIBRARY("100%% of %s", "it");
    SAME_AS_LIBRARY("no conversion at all");
    SAME_AS_LIBRARY("");
    // Not plain: passed on to the library as they are.
    SAME_AS_LIBRARY("%5d|%-3s|%03x", 42, "ab", 7u);
    SAME_AS_LIBRARY("%0.3lf ms %lld", 1.25, -5LL);   // passed on at the %lld
    SAME_AS_LIBRARY("frame: %0.3lf ms max: %0.3lf ms level: %d", 16.6666, 33.0005, 2);
    SAME_AS_LIBRARY("%.4f|%5.3f|%+.3f|%.3e", 1.0, 2.0, 3.0, 4.0);
    SAME_AS_LIBRARY("%.2s|%p", "abc", static_cast<void*>(nullptr));
    SAME_AS_LIBRARY("%s %d then %5d and %s", "plain", -12, 7, "after");   // handed on midway
#undef SAME_AS_LIBRARY
}

// Fixed-point numbers with 0 to 3 decimals: exact halves (to even), values
// just beside a half, negatives and -0, subnormals, values near and past
// 2^63, infinities and NaN (these two passed on), and random values over
// many magnitudes, in every accepted spelling.
TEST(PlainFormatTest, FixedPointNumbersAreWhatVsnprintfWrites)
{
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.0625, 0.125, 0.375, 1.0 / 1024, 0.0005,
                                  0.0015, 0.9995, 9.9995, 999.9995, 123456.789, 1e-300, 4.9e-324, -4.9e-324,
                                  1e-5, -1e-5, 4294967295.5, 4294967296.25, 9007199254740993.0, 4.6e18, 9.2e18,
                                  9.3e18, 1e19, 1e300, -1e300, std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (double v : {0.5, 0.05, 0.005, 0.0005, 1.25, 2.675, 1.005})
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1.0)})
            values.push_back(w);
    std::mt19937_64 random(11);
    for (int32_t i = 0; i < 4000; ++i) {
        const double mantissa = double(random() >> 11) / double(uint64_t(1) << 53);
        const int exponent = int(random() % 140) - 70;
        values.push_back((random() & 1 ? -1.0 : 1.0) * std::ldexp(mantissa, exponent));
        values.push_back(double(int64_t(random() % 2000000) - 1000000) / 2000.0);   // halves of thousandths
    }
    const char* formats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%0.3lf", "%.2lf", "%0.1f", "<%0.3lfms>"};
    for (const char* format : formats)
        for (const double value : values)
            for (size_t size : {size_t(3), size_t(64)}) {
                const Formatted plain = ByPlain(size, format, value);
                const Formatted library = ByLibrary(size, format, value);
                ASSERT_EQ(plain.result, library.result) << format << " of " << value << " size " << size;
                ASSERT_EQ(plain.bytes, library.bytes) << format << " of " << value << " size " << size;
            }
}

namespace {

// One random conversion: flags, width, precision, length and letter drawn
// from the printf grammar, with an argument of the type the letter takes.
struct RandomConversion {
    std::string spec;
    char type;                                       // 'i' int, 'u' unsigned, 'l' long long, 'd' double, 's' text, '%' none
};

RandomConversion DrawConversion(std::mt19937& random)
{
    static const char* const kFlags[] = {"", "", "", "-", "+", " ", "#", "0", "-0", "+ "};
    static const char* const kWidths[] = {"", "", "", "1", "7", "20", "300"};
    static const char* const kPrecisions[] = {"", "", "", ".", ".0", ".1", ".2", ".3", ".4", ".10", ".40"};
    static const RandomConversion kLetters[] = {
        {"d", 'i'}, {"i", 'i'}, {"u", 'u'}, {"x", 'u'}, {"X", 'u'}, {"o", 'u'}, {"c", 'i'}, {"s", 's'},
        {"f", 'd'}, {"lf", 'd'}, {"F", 'd'}, {"e", 'd'}, {"E", 'd'}, {"g", 'd'}, {"G", 'd'}, {"a", 'd'},
        {"lld", 'l'}, {"llx", 'l'}, {"hd", 'i'}, {"hhu", 'u'}, {"%", '%'}};
    const RandomConversion& letter = kLetters[random() % std::size(kLetters)];
    if (letter.type == '%')
        return {"%%", '%'};
    return {std::string("%") + kFlags[random() % std::size(kFlags)] + kWidths[random() % std::size(kWidths)] +
                kPrecisions[random() % std::size(kPrecisions)] + letter.spec,
            letter.type};
}

// The same call through both formatters at several buffer sizes.
template <typename... Args>
void ExpectSameAsLibrary(const std::string& format, Args... args)
{
    for (size_t size : {size_t(0), size_t(5), size_t(64), size_t(512)}) {
        const Formatted plain = ByPlain(size, format.c_str(), args...);
        const Formatted library = ByLibrary(size, format.c_str(), args...);
        ASSERT_EQ(plain.result, library.result) << format << " size " << size;
        ASSERT_EQ(plain.bytes, library.bytes) << format << " size " << size;
    }
}

// Calls with the arguments of the first conversion (none for "%%"), then one
// for the second conversion.
template <typename... First>
void WithSecondArgument(const std::string& format, char type, std::mt19937& random, First... first)
{
    static const double kDoubles[] = {0.0, -0.0, 0.5, -2.5, 1e-7, 123456.789, 1e300, -1e-300, 4.9e-324};
    static const char* const kTexts[] = {"", "a", "text", nullptr};
    static const int kInts[] = {0, -1, 7, INT_MIN, INT_MAX, 'x'};
    switch (type) {
    case 'i': ExpectSameAsLibrary(format, first..., kInts[random() % std::size(kInts)]); break;
    case 'u': ExpectSameAsLibrary(format, first..., unsigned(random())); break;
    case 'l': ExpectSameAsLibrary(format, first..., static_cast<long long>(random()) * -977); break;
    case 'd': ExpectSameAsLibrary(format, first..., kDoubles[random() % std::size(kDoubles)] * double(random() % 3 + 1)); break;
    case 's': ExpectSameAsLibrary(format, first..., kTexts[random() % std::size(kTexts)]); break;
    default: ExpectSameAsLibrary(format, first...); break;
    }
}

}  // namespace

// Random formats: a conversion the plain path writes itself, text, then any
// conversion of the printf grammar, so that every way of handing a format to
// the library midway is compared with vsnprintf writing it whole.
TEST(PlainFormatTest, RandomConversionsAreWhatVsnprintfWrites)
{
    std::mt19937 random(29);
    static const RandomConversion kPlainFirst[] = {{"%d", 'i'}, {"%s", 's'}, {"%.2f", 'd'}, {"%x", 'u'}, {"%%", '%'}};
    for (int32_t round = 0; round < 3000; ++round) {
        const RandomConversion& first = kPlainFirst[random() % std::size(kPlainFirst)];
        const RandomConversion second = DrawConversion(random);
        const std::string format = "<" + first.spec + "|" + second.spec + ">";
        switch (first.type) {
        case 'i': WithSecondArgument(format, second.type, random, int32_t(random())); break;
        case 's': WithSecondArgument(format, second.type, random, "plain"); break;
        case 'd': WithSecondArgument(format, second.type, random, double(int32_t(random())) / 1024.0); break;
        case 'u': WithSecondArgument(format, second.type, random, unsigned(random())); break;
        default: WithSecondArgument(format, second.type, random); break;
        }
        if (HasFatalFailure())
            return;
    }
}
