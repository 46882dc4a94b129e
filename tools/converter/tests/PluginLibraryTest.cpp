// The plugin archive's script library run as scripts: the text scanners, the
// hash set and map, hashing, the matrix inverse, assert, and the polygon-flag
// constants against the editor's. Each check prints one line through the
// host's printf; the test reads the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/containers/Hash.h"
#include "core/io/MemoryStream.h"
#include "core/tests/ZipTestSupport.h"
#include "core/zip/ZipArchive.h"
#include "engine/editor/PolyFlags.h"
#include "tools/converter/PluginArchive.h"
#include "tools/converter/tests/PluginFixtures.h"

namespace {

using PluginFixture::Entries;

// The library scripts as the carried archive holds them.
Entries LibraryScripts()
{
    // Core is held for this function alone; packing and the converter start it again for
    // themselves.
    Core::Init(nullptr);
    const PluginArchiveBytes bytes = EmbeddedPluginArchive();
    MemoryStream source = MemoryStream::FromBuffer(bytes.data, bytes.size);
    Entries scripts;
    {
        // The inner scope releases the archive and its streams before Core is shut down.
        Ref<ZipArchive> archive(new ZipArchive());
        EXPECT_TRUE(archive->Open(source));
        // The list order becomes the entry order of the packed archive, with _native.script last
        // as in the carried one.
        for (const char* name : {"Plugins/common.script", "Plugins/Import/PolyFlags.script", "Plugins/Lib/hash.script",
                                 "Plugins/Lib/map.script", "Plugins/Lib/set.script", "Plugins/Lib/_native.script"}) {
            Ref<Stream> entry = archive->OpenEntry(String(name), nullptr);
            bool ok = false;
            // If an entry is missing, its text is empty and ok stays false, so the check below
            // names the script instead of the test crashing on a null stream.
            scripts.emplace_back(name, entry ? ZipTest::ReadRest(*entry, ok) : std::string());
            EXPECT_TRUE(ok) << name;
        }
    }
    Core::Shutdown();
    return scripts;
}

// The library plus one test script whose InitPlugins prints the checks.
std::vector<std::string> RunLibraryScript(const std::string& initPlugins)
{
    // The test script goes in after the library. Pack gets false to leave out the fixture's own
    // base script, so the archive holds these entries alone.
    Entries entries = LibraryScripts();
    entries.emplace_back("Plugins/LibraryTest.script", initPlugins);
    PluginFixture::StartedConverter converter(PluginFixture::Pack(entries, false));
    // Besides the checks, this keeps assertion and call failures and lines with ".script " in
    // them, which is the form of compiler messages. "compiling ..." lines end right after the name
    // and drop out. A script that does not compile therefore shows its errors in the comparison.
    std::vector<std::string> printed;
    for (const std::string& line : converter.Lines())
        if (line.rfind("check ", 0) == 0 || line.rfind("assertion", 0) == 0 || line.rfind("Failed to call", 0) == 0 ||
            line.find(".script ") != std::string::npos)
            printed.push_back(line);
    return printed;
}

// Ends each entry with a line feed, the form in which the expected texts are written.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(PluginLibrary, ScannersReadNumbersAndLinesAsTheImporterNeedsThem)
{
    // The raw string passes "\r" and "\n" on as written, so the script compiler turns them into
    // characters. The scanners move the view forward; sw.size printed last is the number of
    // characters left unread.
    const std::string script = R"(
void Double(string text)
{
    string_view sw = text;
    optional<double> d = scan_double(sw);
    printf("check double [%s] %lg %d %d", text, d.value, d.valid ? 1 : 0, sw.size);
}
void Long(string text)
{
    string_view sw = text;
    optional<long> l = scan_long(sw);
    printf("check long [%s] %d %d %d", text, cast int(l.value), l.valid ? 1 : 0, sw.size);
}
void Lines(string text)
{
    string_view sw = text;
    int lines = 0;
    while (sw.size > 0) {
        skip_line(sw);
        lines++;
    }
    printf("check lines %d", lines);
}
void InitPlugins()
{
    Double("+00128.000000");
    Double("-0.25");
    Double("1e3");
    Double("1e,");
    Double("1e 2");
    Double(".5");
    Long("-");
    Long(" 42x");
    Lines("a\r\nb");
    Lines("a\rb");
    Lines("a\nb");
    Lines("a\n\rb");
    Lines("");
}
)";
    // Some results are less than obvious. In "1e," no exponent follows, so the value is 1 and "e,"
    // stays unread, 2 characters. "1e 2" accepts the blank and gives 100. ".5" yields 0.5 but is
    // marked not valid, as it has no whole part. A lone "-" is consumed without a value. "\r\n"
    // ends one line, while "\n\r" ends two, which makes three lines of "a\n\rb".
    EXPECT_EQ(Joined(RunLibraryScript(script)),
              "check double [+00128.000000] 128 1 0\n"
              "check double [-0.25] -0.25 1 0\n"
              "check double [1e3] 1000 1 0\n"
              "check double [1e,] 1 1 2\n"
              "check double [1e 2] 100 1 0\n"
              "check double [.5] 0.5 0 0\n"
              "check long [-] 0 0 0\n"
              "check long [ 42x] 42 1 1\n"
              "check lines 2\n"
              "check lines 2\n"
              "check lines 2\n"
              "check lines 3\n"
              "check lines 0\n");
}

// The scanner's own rule, digit by digit: the whole part in a double, the
// fraction's digits as one integer divided by 10^digits.
double DigitByDigitDouble(const std::string& text)
{
    // Expects digits with at most a leading minus and one point; a plus sign or an exponent would
    // be read as digits.
    size_t at = text[0] == '-' ? 1 : 0;
    double value = 0.0;
    for (; at < text.size() && text[at] != '.'; ++at)
        value = value * 10.0 + double(text[at] - '0');
    // Eighteen digits stay below the 64-bit limit of about 9.22e18, so this sum cannot overflow
    // for the numbers used here.
    int64_t fraction = 0;
    int digits = 0;
    // The first step skips the point. For "1.1234567891" the loop ends with fraction 1234567891
    // and digits 10, and the value becomes 1 + 1234567891 / 10^10.
    for (++at; at < text.size(); ++at, ++digits)
        fraction = fraction * 10 + (text[at] - '0');
    if (digits > 0)
        value += double(fraction) / std::pow(10.0, double(digits));
    // The sign is applied last, so that rounding works on the magnitude just as for a positive
    // number.
    return text[0] == '-' ? -value : value;
}

// Fractions around the nine digits an int holds, and past them up to the
// eighteen a long holds: the value is the same double whatever the length.
TEST(PluginLibrary, LongFractionsScanToTheDigitByDigitValue)
{
    // The fractions have 8, 9, 10, 12, 11, 18 and 9 digits. Any nine digits fit a 32-bit int,
    // whose largest value is 2147483647, but ten may not.
    const char* const numbers[] = {"0.12345678", "0.123456789", "1.1234567891", "-2.999999999999",
                                   "7.00000000001", "3.141592653589793238", "65535.000000000"};
    std::string script = "void InitPlugins()\n{\n";
    std::string expected;
    for (const char* number : numbers) {
        // The braces give each number its own scope, so that sw and d can be declared again for
        // the next one.
        script += std::string("    { string_view sw = \"") + number +
                  "\"; optional<double> d = scan_double(sw); printf(\"check %.17lg %d\", d.value, sw.size); }\n";
        char line[64];
        // Seventeen significant digits tell any two doubles apart, so equal text means equal
        // values and not just close ones. The closing 0 says that no character was left over.
        std::snprintf(line, sizeof line, "check %.17g 0\n", DigitByDigitDouble(number));
        expected += line;
    }
    script += "}\n";
    EXPECT_EQ(Joined(RunLibraryScript(script)), expected);
}

// Fractions longer than a long holds: the digits past its eighteen
// significant ones lie below a double's precision (leading zeros count for
// nothing), so the value stays that of the decimal text, as the C library
// reads it, to a few units in the last place.
TEST(PluginLibrary, FractionsPastEighteenDigitsKeepTheDecimalValue)
{
    // Long runs of nines, long runs of zeros before a last digit, and small numbers whose first
    // significant digit comes late.
    const char* const numbers[] = {"1.9999999999999999999", "0.12345678901234567890123",
                                   "2.5000000000000000000000000000001",
                                   "-3.00000000000000000000000000000000000000000000000001",
                                   "65535.9999999999999999999999", "0.00000000000000000000012345678",
                                   "-0.000000000000000000000000000000000000000000000000001"};
    std::string script = "void InitPlugins()\n{\n";
    for (const char* number : numbers)
        script += std::string("    { string_view sw = \"") + number +
                  "\"; optional<double> d = scan_double(sw); "
                  "printf(\"check %.17lg %d %d\", d.value, d.valid ? 1 : 0, sw.size); }\n";
    script += "}\n";
    const std::vector<std::string> printed = RunLibraryScript(script);
    // Must hold before the loop, which pairs line k with number k. An extra line such as a
    // compiler message would break the pairing.
    ASSERT_EQ(printed.size(), std::size(numbers)) << Joined(printed);
    for (size_t k = 0; k < printed.size(); ++k) {
        SCOPED_TRACE(numbers[k]);
        double value = 0.0;
        int valid = 0, rest = -1;
        ASSERT_EQ(std::sscanf(printed[k].c_str(), "check %lg %d %d", &value, &valid, &rest), 3) << printed[k];
        const double decimal = std::strtod(numbers[k], nullptr);
        // The tolerance is relative: for 2.5 it is 2.5e-15, between five and six steps of a double
        // there. For the last number it is about 1e-66, so a scan that lost the digits and
        // returned 0 would fail.
        EXPECT_NEAR(value, decimal, std::fabs(decimal) * 1e-15);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(rest, 0) << "every digit is consumed";
    }
}

TEST(PluginLibrary, SetAndMapKeepTheirTablesAndOrder)
{
    // The table size goes 1, 2, 4 as the elements are added, doubling when it is too small. Adding
    // 2 again returns 1, the index it already has.
    const std::string script = R"(
void InitPlugins()
{
    set<int> s;
    s.add(1);
    printf("check table %d", s.table.size);
    s.add(2);
    printf("check table %d", s.table.size);
    s.add(3);
    printf("check table %d", s.table.size);
    printf("check again %d", s.add(2));
    // Arguments are evaluated last first: each value is taken before the printf.
    int erased = s.erase(0);
    printf("check erase %d first %d size %d", erased, s.get(0), s.size());
    printf("check find %d %d %d", s.find(3), s.find(2), s.find(1));
    map<string, int> m;
    m.add("a", 1);
    m.add("b", 2);
    int removed = m.remove("zz");
    printf("check remove %d size %d %d", removed, m.size(), m.get_value(1));
    removed = m.remove("a");
    printf("check remove %d size %d first %s=%d", removed, m.size(), m.get_key(0), m.get_value(0));
}
)";
    // Erasing moves the last element into the gap: after erase(0) on 1, 2, 3 the value 3 sits at
    // index 0, 2 stays at 1 and 1 is not found, -1. The map does the same, so "b" is at index 0
    // once "a" is gone. An index kept across a removal may point to another element.
    EXPECT_EQ(Joined(RunLibraryScript(script)),
              "check table 1\ncheck table 2\ncheck table 4\ncheck again 1\n"
              "check erase 0 first 3 size 2\ncheck find 0 1 -1\n"
              "check remove -1 size 2 2\ncheck remove 0 size 1 first b=2\n");
}

TEST(PluginLibrary, IntegerHashesEqualTheCores)
{
    // Covers zero, small values, the sign bit alone and all bits set. The last two do not fit a
    // signed int, hence the "u" suffix in the script text.
    const uint32_t keys[] = {0u, 1u, 2u, 12345u, 0x80000000u, 0xffffffffu};
    std::string script = "void InitPlugins()\n{\n";
    std::string expected;
    for (uint32_t key : keys) {
        script += "    printf(\"check hash %u\", hash_integer<uint>::hash(" + std::to_string(key) + "u));\n";
        expected += "check hash " + std::to_string(HashInt(key)) + "\n";
    }
    script += "}\n";
    EXPECT_EQ(Joined(RunLibraryScript(script)), expected);
}

TEST(PluginLibrary, InverseTimesTheMatrixIsTheIdentity)
{
    // The seed is fixed, so the same twenty matrices are tested each time. The mask leaves 0 to
    // 1023, giving values from -0.5 to just below 0.5. Adding 3 to the diagonal makes it at least
    // 2.5, while the other three of a row sum to at most 1.5 in size, so each matrix is sure to
    // have an inverse. A line is printed for a matrix whose product is off by more than 0.00001.
    const std::string script = R"(
float Abs(float e)
{
    if (e < 0.0)
        return -e;
    return e;
}
float Largest(float a, float b)
{
    if (a > b)
        return a;
    return b;
}
float RowError(Vec4 a, Vec4 b)
{
    return Largest(Largest(Abs(a.x - b.x), Abs(a.y - b.y)), Largest(Abs(a.z - b.z), Abs(a.w - b.w)));
}
float Check(Mat4 m)
{
    Mat4 inverse = m.inverse();
    Mat4 product = m * inverse;
    Mat4 identity = Mat4::identity();
    return Largest(Largest(RowError(product.row0, identity.row0), RowError(product.row1, identity.row1)),
                   Largest(RowError(product.row2, identity.row2), RowError(product.row3, identity.row3)));
}
void InitPlugins()
{
    int seed = 12345;
    for (int k = 0; k < 20; k++) {
        Mat4 m = Mat4::identity();
        float[16] values;
        for (int i = 0; i < 16; i++) {
            seed = seed * 1103515245 + 12345;
            values[i] = cast float((seed >> 8) & 1023) / 1024.0 - 0.5;
        }
        m.row0 = Vec4::Make(values[0] + 3.0, values[1], values[2], values[3]);
        m.row1 = Vec4::Make(values[4], values[5] + 3.0, values[6], values[7]);
        m.row2 = Vec4::Make(values[8], values[9], values[10] + 3.0, values[11]);
        m.row3 = Vec4::Make(values[12], values[13], values[14], values[15] + 3.0);
        if (Check(m) > 0.00001)
            printf("check inverse %d off by %g", k, Check(m));
    }
    printf("check inverse done");
    assert(false);
    printf("check after assert");
}
)";
    // No "off by" line may appear. The assertion's message brings its own line feed and Joined
    // adds another, hence the blank line. A failed assert ends InitPlugins, so "check after
    // assert" is missing and the host reports the failed call.
    EXPECT_EQ(Joined(RunLibraryScript(script)),
              "check inverse done\nassertion failed!\n\nFailed to call InitPlugins\n");
}

TEST(PluginLibrary, PolygonFlagConstantsEqualTheEditors)
{
    std::string script = "void InitPlugins()\n{\n";
    std::string expected;
    for (const PolyFlagName& flag : kPolyFlagTable) {
        // The name is used as quoted text and again as a script constant, so a flag the scripts
        // lack gives a compile error in the output. The 64-bit value is printed as its high and
        // low 32 bits; a flag with bit 32 alone would print "1 0".
        script += std::string("    printf(\"check %s %u %u\", \"") + flag.name + "\", cast uint(cast ulong(" + flag.name +
                  ") >> 32), cast uint(cast ulong(" + flag.name + ") & 0xffffffffu));\n";
        expected += std::string("check ") + flag.name + " " + std::to_string(uint32_t(flag.value >> 32)) + " " +
                    std::to_string(uint32_t(flag.value)) + "\n";
    }
    script += "}\n";
    // Goes through the editor's table, so a flag added there is checked without a change here.
    EXPECT_EQ(Joined(RunLibraryScript(script)), expected);
}

}  // namespace
