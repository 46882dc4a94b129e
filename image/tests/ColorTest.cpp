/*
 * Tests the conversions of Image::Color between bytes and hex text, HSV, HSL, YCbCr, YCoCg and
 * RGBM, along with the lookup tables behind some of them. Expected values come from rows worked by
 * hand, from a round trip over the 2^24 byte triples, and from Python's colorsys run on random
 * inputs. Tests that read the shared lookup tables use a fixture that calls Image::Init before
 * each test and Image::Shutdown after it; the others call no setup. Many cases seed a Color with
 * an odd alpha to show whether a conversion keeps or overwrites it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/tests/PythonOracle.h"
#include "image/Color.h"
#include "image/ColorTables.h"
#include "image/Image.h"

using Image::Color;

namespace {

// defaultAlpha is wider than a byte so that rows can go out of range: 300 must end as 255 and -5
// as 0. It counts only when the text has no alpha digits of its own, so "80ff8000" gets alpha 0x80
// = 128 from its top byte. Short text fills from the low end, which puts the digit of "#f" in
// blue.
struct HexCase {
    const char* text;
    int32_t defaultAlpha;
    Color expected;
};

const HexCase kHexCases[] = {
    {"#ff8000", 300, Color(255, 128, 0, 255)},
    {"FF8000", 300, Color(255, 128, 0, 255)},
    {"80ff8000", 300, Color(255, 128, 0, 128)},
    {"12 34 56", 300, Color(0x12, 0x34, 0x56, 255)},
    {"12 34 56", -5, Color(0x12, 0x34, 0x56, 0)},
    {nullptr, 300, Color(255, 255, 255, 255)},
    {nullptr, 77, Color(255, 255, 255, 77)},
    {"", 300, Color(0, 0, 0, 255)},
    {"#aAbBcC", 16, Color(0xAA, 0xBB, 0xCC, 16)},
    {"1234567890", 0, Color(0x56, 0x78, 0x90, 0x34)},   // only the last eight digits survive
    {"#f", 200, Color(0, 0, 0x0F, 200)},
};

TEST(Color, FromHexString)
{
    for (const HexCase& c : kHexCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(Color::FromHexString(c.text, c.defaultAlpha), c.expected);
    }
}

// Serves both tables below: h is in degrees, and v holds the lightness in the HSL rows.
struct HsvCase {
    float h, s, v;
    Color expected;
};

TEST(Color, FromHsvAndFromHslCases)
{
    // A hue of -30 is clamped to 0 and gives red; wrapping it to 330 would add blue. Half values
    // round up: 0.5 * 255 = 127.5 becomes 128. An infinite hue gives red whether it is taken as 0
    // or as 360, so that row does not tell the two apart.
    const HsvCase kHsv[] = {
        {360.0f, 1.0f, 1.0f, Color(255, 0, 0, 9)},
        {0.0f, 1.0f, 1.0f, Color(255, 0, 0, 9)},
        {120.0f, 1.0f, 1.0f, Color(0, 255, 0, 9)},
        {240.0f, 1.0f, 0.5f, Color(0, 0, 128, 9)},
        {-30.0f, 2.0f, 1.0f, Color(255, 0, 0, 9)},       // clamped inputs
        {0.0f, 0.0f, 0.5f, Color(128, 128, 128, 9)},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, Color(255, 0, 0, 9)},  // NaN hue as 0
        {std::numeric_limits<float>::infinity(), 1.0f, 1.0f, Color(255, 0, 0, 9)},
    };
    for (const HsvCase& c : kHsv) {
        // The RGB values 1, 2, 3 match no expected row, so a conversion that leaves a channel
        // unwritten fails, while alpha 9 has to survive.
        Color color(1, 2, 3, 9);
        color.FromHsv(c.h, c.s, c.v);
        EXPECT_EQ(color, c.expected) << "hsv " << c.h << " " << c.s << " " << c.v << " (alpha kept)";
    }
    const HsvCase kHsl[] = {
        {360.0f, 1.0f, 0.5f, Color(255, 0, 0, 9)},
        {120.0f, 1.0f, 0.5f, Color(0, 255, 0, 9)},
        {0.0f, 0.0f, 1.0f, Color(255, 255, 255, 9)},
        {200.0f, 1.0f, 0.0f, Color(0, 0, 0, 9)},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f, Color(255, 0, 0, 9)},
        {-std::numeric_limits<float>::infinity(), 1.0f, 0.5f, Color(255, 0, 0, 9)},
    };
    for (const HsvCase& c : kHsl) {
        Color color(1, 2, 3, 9);
        color.FromHsl(c.h, c.s, c.v);
        EXPECT_EQ(color, c.expected) << "hsl " << c.h << " " << c.s << " " << c.v;
    }
}

TEST(Color, ToHslOfBlackAndWhite)
{
    // The outputs start at -1, so one that is never written shows up. Black and white are the edge
    // cases because the usual saturation formula divides by zero at both. The hue of white is not
    // checked.
    float h = -1, s = -1, l = -1;
    Color(0, 0, 0, 255).ToHsl(h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 0.0f);
    Color(255, 255, 255, 255).ToHsl(h, s, l);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 1.0f);
}

TEST(Color, SetRgbFloatRoundsAndClamps)
{
    Color c(0, 0, 0, 42);
    // 0.5 * 255 = 127.5 rounds up to 128, and values outside 0 to 1 stop at 0 and 255. In the next
    // call 0.49 of a step rounds down to 0, while 0.999 * 255 = 254.7 rounds up to 255. Alpha
    // stays 42 throughout.
    c.SetRgbFloat(0.5f, -1.0f, 3.0f);
    EXPECT_EQ(c, Color(128, 0, 255, 42));
    c.SetRgbFloat(1.0f / 255.0f * 0.49f, 0.999f, 0.0f);
    EXPECT_EQ(c, Color(0, 255, 0, 42));
}

// SetUp and TearDown run around each TEST_F, so a reference from GetColorTables must not be kept
// beyond the test that took it.
class ColorTablesTest : public ::testing::Test {
protected:
    void SetUp() override { Image::Init(); }
    void TearDown() override { Image::Shutdown(); }
};

TEST_F(ColorTablesTest, EndsOfTheLookupTables)
{
    const Image::ColorTables& t = Image::GetColorTables();
    const struct {
        int32_t v;
        uint8_t clamped;
    } kClamp[] = {{-1024, 0}, {-1, 0}, {0, 0}, {255, 255}, {256, 255}, {1023, 255}};
    for (const auto& row : kClamp)
        EXPECT_EQ(t.Clamp(row.v), row.clamped) << row.v;
    // The channel tables are offset by 256, so that index 256 + v serves v from -256 to 511 and
    // clamps it as well: index 0 gives 0 and index 767 gives 255. Red, green and blue sit in
    // separate bytes, with opaqueBlue adding a full alpha byte, so entries can be joined with OR.
    EXPECT_EQ(t.red[0], 0u);
    EXPECT_EQ(t.red[256 + 200], 200u << 16);
    EXPECT_EQ(t.red[767], 255u << 16);
    EXPECT_EQ(t.green[256 + 7], 7u << 8);
    EXPECT_EQ(t.blue[767], 255u);
    EXPECT_EQ(t.opaqueBlue[0], 0xFF000000u);
    EXPECT_EQ(t.opaqueBlue[256 + 9], 0xFF000009u);

    // The Part's formulas, worked by hand at 0, 128 and 255.
    const struct {
        // Red and blue entries are whole steps: 1.402 * -128 = -179.5 is stored as -179 and 1.772
        // * -128 = -226.8 as -227. Green entries keep 16 fraction bits. The rounding half, 32768,
        // sits in crToGreen alone, so the sum of the two green entries is rounded just once when
        // shifted down.
        int32_t index, crToRed, cbToBlue, crToGreen, cbToGreen;
    } kYCbCr[] = {
        {0, -179, -227, 32768 + 46802 * 128, 22554 * 128},
        {128, 0, 0, 32768, 0},
        {255, 178, 225, 32768 - 46802 * 127, -22554 * 127},
    };
    for (const auto& row : kYCbCr) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(t.crToRed[row.index], row.crToRed);
        EXPECT_EQ(t.cbToBlue[row.index], row.cbToBlue);
        EXPECT_EQ(t.crToGreen[row.index], row.crToGreen);
        EXPECT_EQ(t.cbToGreen[row.index], row.cbToGreen);
    }
}

TEST_F(ColorTablesTest, YCbCrConversions)
{
    // The two forms treat alpha differently: FromYCbCr sets it to 255, while YCbCrToRgb keeps what
    // was there. That is why the sweep below compares only the colour channels.
    Color arithmetic(0, 0, 0, 0);
    arithmetic.FromYCbCr(255, 128, 128);
    EXPECT_EQ(arithmetic, Color(255, 255, 255, 255));
    Color table(0, 0, 0, 17);
    table.YCbCrToRgb(255, 128, 128);
    EXPECT_EQ(table, Color(255, 255, 255, 17)) << "alpha untouched";

    // The table form and the arithmetic form agree within one step on every
    // third YCbCr triple (the green rounding terms differ by design).
    for (int32_t y = 0; y < 256; y += 3) {
        for (int32_t cb = 0; cb < 256; cb += 3) {
            for (int32_t cr = 0; cr < 256; cr += 3) {
                Color a, b;
                a.FromYCbCr(y, cb, cr);
                b.YCbCrToRgb(y, cb, cr);
                ASSERT_LE(std::abs(a.r - b.r), 1);
                ASSERT_LE(std::abs(a.g - b.g), 1);
                ASSERT_LE(std::abs(a.b - b.b), 1);
            }
        }
    }

    uint8_t y = 0, cb = 0, cr = 0;
    Color(255, 255, 255, 0).RgbToYCbCr(y, cb, cr);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    Color(255, 0, 0, 0).RgbToYCbCr(y, cb, cr);
    EXPECT_EQ(y, (19595 * 255 + 32768) >> 16);
    // Cr of pure red is 0.5 * 255 + 128 = 255.5, which rounds to 256 and would wrap to 0 in a byte
    // without the cap.
    EXPECT_EQ(cr, 255) << "capped";
    int32_t fy = 0, fcb = 0, fcr = 0;
    Color(10, 20, 30, 0).ToYCbCrFixed(fy, fcb, fcr);
    // The fixed form keeps 16 fraction bits and adds no rounding half. The Y weights sum to 65536,
    // and the negative weights of each chroma row sum to -32768, so a grey gives exactly 0x800000,
    // which is 128 in this scale.
    EXPECT_EQ(fy, 19595 * 10 + 38470 * 20 + 7471 * 30);
    EXPECT_EQ(fcb, 32768 * 30 - 21712 * 20 - 11056 * 10 + 0x800000);
    EXPECT_EQ(fcr, 32768 * 10 - 27440 * 20 - 5328 * 30 + 0x800000);
}

TEST(Color, YCoCgRoundTripsEveryByteTriple)
{
    for (int32_t r = 0; r < 256; ++r) {
        for (int32_t g = 0; g < 256; ++g) {
            for (int32_t b = 0; b < 256; ++b) {
                const Color in(uint8_t(r), uint8_t(g), uint8_t(b), 99);
                // The components need int16_t because a difference of two bytes runs from -255 to
                // 255.
                int16_t y, co, cg;
                in.ToYCoCg(y, co, cg);
                Color out(0, 0, 0, 99);
                out.FromYCoCg(y, co, cg);
                // A plain comparison keeps the 16 million passes cheap, and FAIL leaves the test
                // at the first mismatch.
                if (out != in)
                    FAIL() << "r " << r << " g " << g << " b " << b;
            }
        }
    }
}

TEST(Color, EncodeRgbm)
{
    Color c;
    c.EncodeRgbm(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(c, Color(255, 128, 0, 255));
    // The colour is divided by the multiplier as rounded to a byte, not by the exact 0.25, which
    // makes up for the rounding: 254/255 * 64/255 * 8 decodes to almost exactly 2.0, while a red
    // of 255 would give about 2.008.
    c.EncodeRgbm(2.0f, 1.0f, 0.0f, 8.0f);   // m = 0.25: M = 64/255
    EXPECT_EQ(c.a, 64);
    EXPECT_EQ(c.r, 254);                    // 63.75 / (64 / 255)
    EXPECT_EQ(c.g, 127);
    c.EncodeRgbm(16.0f, 4.0f, -1.0f, 8.0f); // above the range: scaled down by m = 2
    EXPECT_EQ(c, Color(255, 64, 0, 255));
}

TEST(Color, GammaTable)
{
    float table[256];
    Image::BuildGammaTable(table, 2.2f);
    EXPECT_EQ(table[0], 0.0f);
    // 255 * (1/255) need not be exactly 1 in float, hence the tolerant comparison; entry 0 can be
    // compared exactly.
    EXPECT_FLOAT_EQ(table[255], 1.0f);
    EXPECT_FLOAT_EQ(table[128], std::pow(128.0f * (1.0f / 255.0f), 2.2f));
}

// Python's colorsys, on a few thousand random inputs: the float conversions
// agree with its double ones within one byte, and the analyses within float
// rounding (hues compared around the circle).
TEST(Color, AgreesWithPythonColorsys)
{
    if (!PythonOracle::Available())
        GTEST_SKIP() << "python3 not found";
    std::mt19937 random(20261207);
    std::uniform_real_distribution<float> hue(0.0f, 360.0f), unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    // kind selects the conversion: 'v' carries hue, saturation and value, 'l' hue, saturation and
    // lightness, and 'c' three byte values held as floats.
    struct Input {
        char kind;
        float a, b, c;
    };
    std::vector<Input> inputs;
    for (int i = 0; i < 1500; ++i) {
        inputs.push_back({'v', hue(random), unit(random), unit(random)});
        inputs.push_back({'l', hue(random), unit(random), unit(random)});
        inputs.push_back({'c', float(byte(random)), float(byte(random)), float(byte(random))});
    }
    std::ostringstream text;
    for (const Input& in : inputs) {
        char line[128];
        // Nine significant digits are enough to restore a float exactly, so Python works on the
        // same inputs.
        std::snprintf(line, sizeof line, "%c %.9g %.9g %.9g\n", in.kind, double(in.a), double(in.b), double(in.c));
        text << line;
    }
    // The script prints one line per input line in the same order, which is what lets lines[i] be
    // matched with inputs[i]. colorsys takes hues from 0 to 1 and orders its arguments hue,
    // lightness, saturation, so hues are divided by 360 and b and c are swapped for 'l'. HSV and
    // HSL share their hue, so it is printed once.
    const std::vector<std::string> lines = PythonOracle::Run(R"(
import colorsys, sys
def byte(x):
    return max(0, min(255, int(min(max(x, 0.0), 1.0) * 255.0 + 0.5)))
for line in open(sys.argv[1]):
    k, a, b, c = line.split()
    a, b, c = float(a), float(b), float(c)
    if k == 'v':
        print(*[byte(x) for x in colorsys.hsv_to_rgb(a / 360.0, b, c)])
    elif k == 'l':
        print(*[byte(x) for x in colorsys.hls_to_rgb(a / 360.0, c, b)])
    else:
        h, s, v = colorsys.rgb_to_hsv(a / 255.0, b / 255.0, c / 255.0)
        hh, l, ss = colorsys.rgb_to_hls(a / 255.0, b / 255.0, c / 255.0)
        print(repr(h * 360.0), repr(s), repr(v), repr(ss), repr(l))
)",
                                                              text.str());
    ASSERT_EQ(lines.size(), inputs.size());
    // Measures the shorter way round: 359.9995 and 0.0002 differ by 359.9993 directly but by only
    // 0.0007 around the circle.
    auto hueDistance = [](double x, double y) {
        const double d = std::fabs(x - y);
        return std::min(d, 360.0 - d);
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        std::istringstream expected(lines[i]);
        SCOPED_TRACE(lines[i]);
        if (in.kind == 'c') {
            double h, s, v, hs, l;
            expected >> h >> s >> v >> hs >> l;
            const Color c(uint8_t(in.a), uint8_t(in.b), uint8_t(in.c), 0);
            float oh, os, ov;
            c.ToHsv(oh, os, ov);
            EXPECT_LE(hueDistance(oh, h), 1e-3);
            EXPECT_NEAR(os, s, 1e-6);
            EXPECT_NEAR(ov, v, 1e-6);
            // The same three variables are reused here, so from now on os is the HSL saturation
            // and ov the lightness.
            c.ToHsl(oh, os, ov);
            EXPECT_LE(hueDistance(oh, h), 1e-3);
            EXPECT_NEAR(os, hs, 1e-4);  // near white the divisor is 2/255
            EXPECT_NEAR(ov, l, 1e-6);
        } else {
            int r, g, b;
            expected >> r >> g >> b;
            Color c;
            if (in.kind == 'v')
                c.FromHsv(in.a, in.b, in.c);
            else
                c.FromHsl(in.a, in.b, in.c);
            // One step of slack is needed because float and double results can fall on different
            // sides of a rounding half.
            EXPECT_LE(std::abs(c.r - r), 1);
            EXPECT_LE(std::abs(c.g - g), 1);
            EXPECT_LE(std::abs(c.b - b), 1);
        }
    }
}

}  // namespace
