// The XIM block transform against the orthonormal DCT in double precision,
// the SSE inverse against its scalar reference, and the encoder's rounding,
// saturation and refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

#include "image/tests/XimReference.h"
#include "image/xim/XimDct.h"

using XimTest::ReferenceForward;
using XimTest::ReferenceInverse;

namespace {

// Short name for the number of values in a block. Coefficient arrays here run in the transform's
// own order k, while tables, frequencies and samples run in natural order p = 8 x row + column;
// NaturalPosition and CoefficientIndex convert between the two.
constexpr int32_t kXimN = XimDct::kBlockValues;
// FNV-1a over the scalar inverse's outputs in SseInverseEqualsScalar.
constexpr uint32_t kXimInverseChecksum = 1939838400u;

// Random coefficients for the table: dense or sparse (mostly zero AC) ones
// whose products lie where 8-bit pictures put them (|coefficient x step| up
// to 2048 for the DC term, less for the others), any 16-bit values, and the
// shapes the inverse treats apart: values in row 0 only, in column 0 only,
// the DC term only.
enum XimBlockKind { kXimDense, kXimSparse, kXimAnyBits, kXimRowOnly, kXimColumnOnly, kXimFlat, kXimBlockKinds };

// Takes the raw steps, not a prescaled table, because the reach of each value is worked out from
// the step at its natural position. Value is drawn for every k even where the kind throws it away,
// and the checksum in SseInverseEqualsScalar rests on this exact sequence of draws, so adding,
// dropping or reordering a draw changes that number.
void RandomXimCoefficients(std::mt19937& random, int32_t kind, const float (&steps)[kXimN],
                           int16_t (&coefficients)[kXimN])
{
    for (int32_t k = 0; k < kXimN; ++k) {
        const int32_t p = XimDct::NaturalPosition(k);
        // Dividing by the step bounds the product, not the coefficient: a step of 16 gives a DC
        // within 128 either way and an AC within 32, a step of 255 gives 8 and 2. The smallest
        // step, 1, gives 2048, which still fits 16 bits.
        const int32_t reach = int32_t((k == 0 ? 2048.0f : 512.0f) / steps[p]);
        const int16_t value = int16_t(int32_t(random() % uint32_t(2 * reach + 1)) - reach);
        switch (kind) {
        case kXimDense:
            coefficients[k] = value;
            break;
        case kXimSparse:
            // The second draw is skipped for the DC term, which is kept, and lets about one AC
            // term in eight through.
            coefficients[k] = k == 0 || random() % 8 == 0 ? value : 0;
            break;
        case kXimAnyBits:
            coefficients[k] = int16_t(uint16_t(random()));
            break;
        case kXimRowOnly:
            // Natural positions 0 to 7 are row 0, so every lower row stays zero; in the next case
            // the multiples of 8 are column 0.
            coefficients[k] = p < 8 ? value : 0;
            break;
        case kXimColumnOnly:
            coefficients[k] = p % 8 == 0 ? value : 0;
            break;
        default:
            coefficients[k] = k == 0 ? value : 0;
            break;
        }
    }
}

// Steps are whole numbers from 1 to 255. None is zero, which RandomXimCoefficients needs, as it
// divides by them.
void RandomXimTable(std::mt19937& random, float (&table)[kXimN])
{
    for (float& step : table)
        step = float(1 + random() % 255);
}

}  // namespace

TEST(XimDct, CoefficientOrderIsRadial)
{
    // Pairs of row and column by growing distance from the DC term. At equal distance the smaller
    // row comes first, so (0, 1) precedes (1, 0), and (2, 2) with 8 precedes (0, 3) with 9.
    const std::pair<int32_t, int32_t> kFirst[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0},
                                                  {1, 2}, {2, 1}, {2, 2}, {0, 3}, {3, 0}};
    for (int32_t k = 0; k < 11; ++k)
        EXPECT_EQ(XimDct::NaturalPosition(k), 8 * kFirst[k].first + kFirst[k].second) << k;
    EXPECT_EQ(XimDct::NaturalPosition(63), 63);
    for (int32_t k = 0; k < kXimN; ++k)
        EXPECT_EQ(XimDct::CoefficientIndex(XimDct::NaturalPosition(k)), k);
    for (int32_t k = 1; k < kXimN; ++k) {
        const int32_t a = XimDct::NaturalPosition(k - 1), b = XimDct::NaturalPosition(k);
        const int32_t ra = a / 8, ca = a % 8, rb = b / 8, cb = b % 8;
        // The sort key is row² + column², then the row: (0, 5) and (3, 4) both give 25, and (0, 5)
        // goes first. Since the comparison is strict for each neighbouring pair, the whole order
        // is fixed and no position can occur twice.
        EXPECT_TRUE(ra * ra + ca * ca < rb * rb + cb * cb || (ra * ra + ca * ca == rb * rb + cb * cb && ra < rb)) << k;
    }
}

TEST(XimDct, PrescaleAndDequantize)
{
    float table[kXimN];
    for (int32_t i = 0; i < kXimN; ++i)
        table[i] = float(i + 1);
    XimDct::PrescaleTable(table);
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
            // PrescaleTable works in place and multiplies each step by a row factor and a column
            // factor over 8. The factor is 1 for index 0 and sqrt(2) x cos(index x pi / 16)
            // otherwise: position 0 goes from 1 to 0.125, position 1 from 2 to about 0.347.
            const double fr = r == 0 ? 1.0 : std::numbers::sqrt2 * std::cos(r * std::numbers::pi / 16.0);
            const double fc = c == 0 ? 1.0 : std::numbers::sqrt2 * std::cos(c * std::numbers::pi / 16.0);
            EXPECT_NEAR(table[8 * r + c], (8 * r + c + 1) * fr * fc / 8.0, 1e-5 * (8 * r + c + 1));
        }
    }
    int16_t coefficients[kXimN];
    for (int32_t k = 0; k < kXimN; ++k)
        coefficients[k] = int16_t(k + 100);
    float out[kXimN];
    XimDct::Dequantize(coefficients, table, out);
    // Dequantize reads in coefficient order and writes in natural order. Position 8, row 1 column
    // 0, is coefficient 2, so it must hold 102 x table[8]; an exact comparison works because each
    // output is a single float product.
    for (int32_t p = 0; p < kXimN; ++p)
        EXPECT_EQ(out[p], float(XimDct::CoefficientIndex(p) + 100) * table[p]);
}

// Within 1 of the orthonormal inverse DCT of coefficient x step, plus 128,
// saturated to 16 bits.
TEST(XimDct, InverseMatchesTheOrthonormalTransform)
{
    std::mt19937 random(42);
    for (int32_t trial = 0; trial < 1000; ++trial) {
        float steps[kXimN];
        RandomXimTable(random, steps);
        int16_t coefficients[kXimN];
        const int32_t kind = trial % kXimBlockKinds;
        // The reference is compared without clamping, so the samples have to stay inside 16 bits
        // and the any-bits kind is replaced by the dense one. Its products reach at most 2048 / 8
        // + 63 x 512 / 4 = 8320, far from 32767.
        RandomXimCoefficients(random, kind == kXimAnyBits ? kXimDense : kind, steps, coefficients);
        double frequencies[kXimN];
        for (int32_t p = 0; p < kXimN; ++p)
            frequencies[p] = double(coefficients[XimDct::CoefficientIndex(p)]) * steps[p];
        double expected[kXimN];
        ReferenceInverse(frequencies, expected);
        float prescaled[kXimN];
        // PrescaleTable overwrites its argument, so it gets a copy, and the raw steps stay with
        // the reference's side of the comparison.
        std::copy(steps, steps + kXimN, prescaled);
        XimDct::PrescaleTable(prescaled);
        int16_t out[kXimN];
        XimDct::Inverse(coefficients, out, prescaled);
        for (int32_t i = 0; i < kXimN; ++i) {
            ASSERT_NEAR(out[i], expected[i] + 128.0, 1.0) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(XimDct, BlockWithoutAcIsExactlyFlat)
{
    std::mt19937 random(5);
    for (int32_t trial = 0; trial < 200; ++trial) {
        int16_t coefficients[kXimN] = {};
        coefficients[0] = int16_t(uint16_t(random()));
        float table[kXimN];
        RandomXimTable(random, table);
        // Kept before PrescaleTable overwrites the table, because the expected value needs the raw
        // step.
        const float q0 = table[0];
        XimDct::PrescaleTable(table);
        int16_t out[kXimN];
        XimDct::Inverse(coefficients, out, table);
        // The DC basis function of the orthonormal transform is 1/8 everywhere, so coefficient 100
        // with step 16 gives 1600 / 8 + 128 = 328. The coefficient may be any 16-bit value here,
        // hence the clamp: 32767 with step 255 would be over a million.
        const double value = std::min(32767.0, std::max(-32768.0, coefficients[0] * double(q0) / 8.0 + 128.0));
        for (int32_t i = 0; i < kXimN; ++i) {
            ASSERT_EQ(out[i], out[0]) << trial;
            ASSERT_NEAR(out[i], value, 1.0) << trial;
        }
    }
    // Every row of a block whose AC terms all lie in row 0 is the same, as
    // the columns' shortcut must give.
    int16_t coefficients[kXimN] = {};
    coefficients[0] = 40;
    // Natural position 3 is row 0, column 3: the samples vary along a row but not down a column.
    coefficients[XimDct::CoefficientIndex(3)] = -25;
    float table[kXimN];
    std::fill(table, table + kXimN, 16.0f);
    XimDct::PrescaleTable(table);
    int16_t out[kXimN];
    XimDct::Inverse(coefficients, out, table);
    for (int32_t i = 8; i < kXimN; ++i)
        EXPECT_EQ(out[i], out[i % 8]) << i;
}

// The SSE inverse equals the scalar one, shortcuts and saturation included;
// the checksum over the outputs is the scalar code's, recorded before the
// SSE code was written.
TEST(XimDct, SseInverseEqualsScalar)
{
    std::mt19937 random(2024);
    // The FNV-1a offset basis; 16777619 below is its 32-bit prime. The sequence of std::mt19937 is
    // fixed by the standard, so seed, trial count and order of draws alone decide the inputs.
    uint32_t checksum = 2166136261u;
    for (int32_t trial = 0; trial < 20000; ++trial) {
        float table[kXimN];
        RandomXimTable(random, table);
        int16_t coefficients[kXimN];
        RandomXimCoefficients(random, trial % kXimBlockKinds, table, coefficients);
        // Has to follow RandomXimCoefficients, which needs the raw steps. Both inverses then read
        // the same prescaled table.
        XimDct::PrescaleTable(table);
        int16_t fast[kXimN], scalar[kXimN];
        XimDct::Inverse(coefficients, fast, table);
        XimDct::InverseScalar(coefficients, scalar, table);
        for (int32_t i = 0; i < kXimN; ++i) {
            ASSERT_EQ(fast[i], scalar[i]) << "trial " << trial << " sample " << i;
            // Hashes each sample as one 16-bit unit, not byte by byte. The cast to uint16_t keeps
            // a negative sample from spreading its sign into the upper half of the hash.
            checksum = (checksum ^ uint16_t(scalar[i])) * 16777619u;
        }
    }
    EXPECT_EQ(checksum, kXimInverseChecksum);
}

TEST(XimDct, ForwardMatchesTheOrthonormalTransform)
{
    std::mt19937 random(17);
    for (int32_t trial = 0; trial < 1000; ++trial) {
        float samples[kXimN];
        double exact[kXimN];
        float low = 1e30f, high = -1e30f;
        // Odd trials use the spread of 8-bit samples, even ones that of 16-bit samples. Both are
        // centred on zero here, since Forward is compared with the reference without any offset of
        // 128.
        const float range = trial % 2 ? 255.0f : 65535.0f;
        for (int32_t i = 0; i < kXimN; ++i) {
            samples[i] = float(random() % 100000) / 100000.0f * range - range / 2;
            exact[i] = samples[i];
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        double expected[kXimN];
        ReferenceForward(exact, expected);
        float out[kXimN];
        XimDct::Forward(samples, out);
        // The tolerance follows the spread of the block, as float error grows with the size of the
        // samples: about 0.25 at a range of 255, about 65 at 65535.
        for (int32_t i = 0; i < kXimN; ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-3 * (high - low)) << "trial " << trial << " frequency " << i;
    }
}

namespace {

// The error the refinement measures: scaled samples against the decoded block.
double XimRefinementError(const int16_t (&samples)[kXimN], float scale, const float (&table)[kXimN],
                          const int16_t (&coefficients)[kXimN])
{
    float prescaled[kXimN];
    std::copy(table, table + kXimN, prescaled);
    XimDct::PrescaleTable(prescaled);
    int16_t decoded[kXimN];
    XimDct::Inverse(coefficients, decoded, prescaled);
    double error = 0.0;
    for (int32_t i = 0; i < kXimN; ++i) {
        // The scaling is done in float and only then widened. With whole samples and scale 1 each
        // difference is a whole number, so the sum of squares is exact and equal errors compare as
        // equal, which the tie order in the refinement test needs.
        const double d = double(float(samples[i]) * scale) - decoded[i];
        error += d * d;
    }
    return error;
}

}  // namespace

TEST(XimDct, EncodersAgreeAndQuantize)
{
    std::mt19937 random(77);
    for (int32_t trial = 0; trial < 200; ++trial) {
        int16_t samples16[kXimN];
        int32_t samples32[kXimN];
        for (int32_t i = 0; i < kXimN; ++i)
            samples32[i] = samples16[i] = int16_t(random() % 256);
        float table[kXimN];
        RandomXimTable(random, table);
        // The scale is applied before 128 is taken off: sample 200 at scale 0.5 becomes 100 - 128
        // = -28.
        const float scale = trial % 2 ? 1.0f : 0.5f;
        int16_t out16[kXimN], out32[kXimN];
        EXPECT_EQ(XimDct::EncodeBlock16(samples16, scale, table, false, out16), 0);
        EXPECT_EQ(XimDct::EncodeBlock32(samples32, scale, table, false, out32), 0);
        double centred[kXimN], frequencies[kXimN];
        for (int32_t i = 0; i < kXimN; ++i)
            centred[i] = double(samples16[i]) * scale - 128.0;
        ReferenceForward(centred, frequencies);
        for (int32_t k = 0; k < kXimN; ++k) {
            ASSERT_EQ(out16[k], out32[k]);
            const int32_t p = XimDct::NaturalPosition(k);
            // The encoder divides by the raw step and rounds to nearest, so half a unit is the
            // largest rounding error; the extra 0.001 leaves room for its float arithmetic.
            ASSERT_NEAR(out16[k], frequencies[p] / table[p], 0.5 + 1e-3) << trial << " " << k;
        }
    }
}

TEST(XimDct, EncodersSaturate)
{
    float ones[kXimN];
    std::fill(ones, ones + kXimN, 1.0f);
    int32_t high[kXimN], low[kXimN];
    // A flat block has only a DC term, 8 times the centred sample: 8 x (1000000 - 128) = 7998976,
    // far beyond 16 bits.
    std::fill(high, high + kXimN, 1000000);
    std::fill(low, low + kXimN, -1000000);
    int16_t out[kXimN];
    XimDct::EncodeBlock32(high, 1.0f, ones, false, out);
    EXPECT_EQ(out[0], 32767);
    XimDct::EncodeBlock32(low, 1.0f, ones, false, out);
    EXPECT_EQ(out[0], -32768);
    int16_t extreme[kXimN];
    // The row length is even, so every row alternates the same way and the energy gathers in row
    // 0, most of it in column 7, where the coefficient is about -237500.
    for (int32_t i = 0; i < kXimN; ++i)
        extreme[i] = i % 2 ? 32767 : -32768;
    XimDct::EncodeBlock16(extreme, 1.0f, ones, false, out);
    double centred[kXimN], frequencies[kXimN];
    for (int32_t i = 0; i < kXimN; ++i)
        centred[i] = extreme[i] - 128.0;
    ReferenceForward(centred, frequencies);
    for (int32_t p = 0; p < kXimN; ++p) {
        const int32_t k = XimDct::CoefficientIndex(p);
        // Coefficients are checked only beyond 40000 either way, clear of the 16-bit limits, so a
        // small float error cannot decide which side one falls on.
        if (frequencies[p] > 40000.0) {
            EXPECT_EQ(out[k], 32767) << p;
        } else if (frequencies[p] < -40000.0) {
            EXPECT_EQ(out[k], -32768) << p;
        }
    }
    EXPECT_EQ(out[XimDct::CoefficientIndex(7)], frequencies[7] > 0 ? 32767 : -32768) << "the highest horizontal frequency";
    int32_t extreme32[kXimN];
    std::copy(extreme, extreme + kXimN, extreme32);
    int16_t out32[kXimN];
    // With refinement on, the 16-bit and 32-bit encoders must still agree, on coefficients that
    // are already saturated.
    XimDct::EncodeBlock32(extreme32, 1.0f, ones, true, out32);
    XimDct::EncodeBlock16(extreme, 1.0f, ones, true, out);
    EXPECT_TRUE(std::equal(out, out + kXimN, out32));
}

// Refinement changes at most the coefficient it names, by one, and only when
// that strictly lowers the error; the change it keeps lowers it most; without
// a gain it changes nothing.
TEST(XimDct, RefinementChangesOneCoefficientForTheBetter)
{
    std::mt19937 random(31);
    int32_t improved = 0;
    for (int32_t trial = 0; trial < 150; ++trial) {
        int16_t samples[kXimN];
        for (int16_t& s : samples)
            s = int16_t(random() % 256);
        float table[kXimN];
        RandomXimTable(random, table);
        int16_t plain[kXimN], refined[kXimN];
        XimDct::EncodeBlock16(samples, 1.0f, table, false, plain);
        const int32_t index = XimDct::EncodeBlock16(samples, 1.0f, table, true, refined);
        // The changed coefficient is found by comparing the two encodings, not from the returned
        // index: 0 is returned when nothing changed, but is also the DC term's own index.
        int32_t changed = -1;
        for (int32_t k = 0; k < kXimN; ++k) {
            if (plain[k] != refined[k]) {
                ASSERT_EQ(changed, -1) << "more than one coefficient changed";
                changed = k;
            }
        }
        const double before = XimRefinementError(samples, 1.0f, table, plain);
        if (changed < 0) {
            EXPECT_EQ(index, 0);
            // No single step of one may lower the error.
            for (int32_t k = 0; k < kXimN; ++k) {
                for (int32_t change : {-1, 1}) {
                    int16_t tried[kXimN];
                    std::copy(plain, plain + kXimN, tried);
                    // Cannot overflow: samples of 0 to 255 give coefficients of at most about 1024
                    // in size, even with a step of 1.
                    tried[k] = int16_t(tried[k] + change);
                    EXPECT_GE(XimRefinementError(samples, 1.0f, table, tried), before) << trial << " " << k;
                }
            }
            continue;
        }
        ++improved;
        EXPECT_EQ(index, changed);
        EXPECT_EQ(std::abs(refined[changed] - plain[changed]), 1);
        EXPECT_LT(XimRefinementError(samples, 1.0f, table, refined), before);
        // The change kept is the first of the least errors, all -1 changes
        // tried before the +1 ones (the errors are whole numbers here).
        double least = before;
        int32_t leastIndex = -1, leastChange = 0;
        for (int32_t change : {-1, 1}) {
            for (int32_t k = 0; k < kXimN; ++k) {
                int16_t tried[kXimN];
                std::copy(plain, plain + kXimN, tried);
                tried[k] = int16_t(tried[k] + change);
                const double error = XimRefinementError(samples, 1.0f, table, tried);
                // Strictly less, so the first of several equal errors wins: every -1 before any
                // +1, and within each the lowest index.
                if (error < least) {
                    least = error;
                    leastIndex = k;
                    leastChange = change;
                }
            }
        }
        EXPECT_EQ(changed, leastIndex) << trial;
        EXPECT_EQ(refined[changed] - plain[changed], leastChange) << trial;
    }
    // Without this the test would also pass with an encoder that never refines.
    EXPECT_GT(improved, 10);
}
