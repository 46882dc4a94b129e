// The companding tables against their definition in double, and the level
// conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/kwl/KwlFile.h"
#include "audio/kwl/KwlLevels.h"
#include "audio/tests/KwlReference.h"

namespace {

// Dequantisation tables are built here in two steps, as the decoder's static functions split them:
// a table of logarithms from the code width and flags, then the signed values from those
// logarithms and an exponent. The tests check the values at both ends of the code range, their
// symmetry and order, and their distance from the double-precision reference, with bounds derived
// from rounding rather than picked by hand. The decibel and fader tests at the end are independent
// of the tables and compare against fixed numbers.
struct KwlTables {
    std::vector<float> log, dequant;
};

KwlTables MakeKwlTables(int32_t codeBits, uint16_t flags, float exponent)
{
    KwlTables out;
    // The builders write through bare pointers, so the sizes must be right here. Magnitudes run
    // from 0 to h inclusive because the negative side reaches -h: 8 bits need 129 logarithms for
    // 256 values.
    out.log.resize(size_t(1 << codeBits) / 2 + 1);
    out.dequant.resize(size_t(1) << codeBits);
    KwlFile::BuildLogTable(codeBits, flags, out.log.data());
    // This reads the logarithms, so it has to follow BuildLogTable. The exponent enters only at
    // this step.
    KwlFile::BuildDequantTable(codeBits, out.log.data(), exponent, out.dequant.data());
    return out;
}

constexpr float kKwlEncoderDefaultExponent = 0.4250030517578125f;

// Within the table error of one entry, against the double value.
void ExpectKwlEntryNear(float actual, double expected, double exponent, const char* what)
{
    // The expected value is (|k| / L)^(1/e), so its logarithm times e gives back ln(|k| / L),
    // which the error formula takes. It must not be zero; the zero level is compared exactly
    // instead. For an expected 1.0 the bound is about 4e-7.
    const double bound = KwlReference::TableEntryError(std::log(std::abs(expected)) * exponent, exponent);
    EXPECT_NEAR(actual, expected, bound * std::abs(expected)) << what;
}

}  // namespace

TEST(KwlTables, EightBitCodesDecodeAsTheFormatSays)
{
    const float e = kKwlEncoderDefaultExponent;
    const KwlTables full = MakeKwlTables(8, kKwlFlagFullScaleLevel, e);
    ExpectKwlEntryNear(full.dequant[255], 1.0, e, "code 255: (127/127)^(1/e)");
    EXPECT_EQ(full.dequant[128], 0.0f) << "code 128 is the zero level";
    // Code 0 is k = -128, one step beyond the positive end, so its magnitude exceeds full scale:
    // about 1.0186.
    ExpectKwlEntryNear(full.dequant[0], -std::pow(128.0 / 127.0, 1.0 / e), e, "code 0: -(128/127)^(1/e)");
    const KwlTables half = MakeKwlTables(8, 0, e);
    ExpectKwlEntryNear(half.dequant[255], std::pow(127.0 / 127.5, 1.0 / e), e, "code 255 with L = 127.5");
    ExpectKwlEntryNear(half.dequant[0], -std::pow(128.0 / 127.5, 1.0 / e), e, "code 0 with L = 127.5");
    EXPECT_EQ(half.dequant[128], 0.0f);
}

TEST(KwlTables, ThePositiveHalfMirrorsTheNegativeHalf)
{
    for (int32_t codeBits = 2; codeBits <= 8; ++codeBits) {
        for (uint16_t flags : {uint16_t(0), kKwlFlagFullScaleLevel}) {
            const KwlTables tables = MakeKwlTables(codeBits, flags, 0.3f);
            const int32_t h = (1 << codeBits) / 2;
            EXPECT_EQ(tables.dequant[size_t(h)], 0.0f);
            // Code 0 has no positive partner, so k stops short of h; with 2 bits only codes 1 and
            // 3 form a pair.
            for (int32_t k = 1; k < h; ++k)
                ASSERT_EQ(tables.dequant[size_t(h + k)], -tables.dequant[size_t(h - k)]) << codeBits << " " << k;
            // Here k includes h, to bring in code 0. Rising order up to zero, together with the
            // mirror above, gives rising order over the whole table.
            for (int32_t k = 1; k <= h; ++k)
                ASSERT_LT(tables.dequant[size_t(h - k)], tables.dequant[size_t(h - k + 1)]) << "rising";
        }
    }
}

// A quarter of the default exponent: 1/e near 9.4 magnifies the log's and
// the division's rounding, so the bound is well above 1e-6 here.
TEST(KwlTables, SmallExponentMatchesDoublePrecisionWithinTheDerivedError)
{
    // Dividing a float by four is exact, so the cast to float below hands the builder the same
    // exponent that the reference uses.
    const double e = 0.25 * double(kKwlEncoderDefaultExponent);
    for (int32_t codeBits = 2; codeBits <= 8; ++codeBits) {
        for (uint16_t flags : {uint16_t(0), kKwlFlagFullScaleLevel}) {
            SCOPED_TRACE(testing::Message() << "b " << codeBits << " flags " << flags);
            const KwlTables tables = MakeKwlTables(codeBits, flags, float(e));
            const std::vector<double> expected = KwlReference::DequantTable(codeBits, flags != 0, e);
            const int32_t h = (1 << codeBits) / 2;
            const double level = flags ? h - 1.0 : h - 0.5;
            for (int32_t a = 0; a < 2 * h; ++a) {
                // The zero level is left out because its logarithm is minus infinity, which would
                // make the bound meaningless.
                if (a == h || std::abs(expected[size_t(a)]) < 1.1754943508222875e-38)
                    continue;
                const double logValue = std::log(std::abs(a - h) / level);
                const double bound = KwlReference::TableEntryError(logValue, e);
                ASSERT_LE(std::abs(tables.dequant[size_t(a)] - expected[size_t(a)]), bound * std::abs(expected[size_t(a)]))
                    << a;
            }
        }
    }
    // The worst entry is k = 1, where ln(1/127) is about -4.84 and the bound comes to about
    // 9.4e-6.
    EXPECT_GT(KwlReference::TableError(8, true, e), 1e-6);
}

TEST(KwlLevels, DecibelConversions)
{
    struct Case {
        float amplitude, decibels;
    };
    for (const Case& c : {Case{1.0f, 0.0f}, Case{10.0f, 20.0f}, Case{0.1f, -20.0f}, Case{0.5f, -6.0206f},
                          Case{2.0f, 6.0206f}, Case{1e-5f, -100.0f}}) {
        EXPECT_NEAR(AmplitudeToDecibels(c.amplitude), c.decibels, 1e-4) << c.amplitude;
        // The tolerance scales with the amplitude, so 1e-5 is held as tightly as 10.
        EXPECT_NEAR(DecibelsToAmplitude(c.decibels), c.amplitude, 1e-5 * c.amplitude) << c.decibels;
    }
    EXPECT_EQ(AmplitudeToDecibels(0.0f), -INFINITY);
    EXPECT_EQ(DecibelsToAmplitude(0.0), 1.0);
}

TEST(KwlLevels, FaderLaw)
{
    struct Case {
        float position, range, amplitude;
    };
    // Between the ends the level is range x (position - 1) dB: 0.5 over 60 dB is -30 dB, or
    // 0.0316. That law alone would give 0.001 at position 0, yet 0 and 1e-38 must be silent, while
    // 0.001 still follows the law. Positions outside 0..1 act as the nearest end.
    for (const Case& c : {Case{1.0f, 60.0f, 1.0f}, Case{0.0f, 60.0f, 0.0f}, Case{1e-38f, 60.0f, 0.0f},
                          Case{0.5f, 60.0f, 0.0316228f}, Case{0.5f, 40.0f, 0.1f}, Case{2.0f, 60.0f, 1.0f},
                          Case{-1.0f, 60.0f, 0.0f}, Case{0.75f, 80.0f, 0.1f}, Case{0.001f, 60.0f, 0.00100693f}}) {
        EXPECT_NEAR(FaderToAmplitude(c.position, c.range), c.amplitude, 1e-5 * (1.0f + c.amplitude))
            << c.position << " over " << c.range << " dB";
    }
}
