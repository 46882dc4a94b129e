/*
 * Checks the dot products and the FIR, HRIR, two-pole and sinc filters against worked numbers,
 * plain reference code or a simpler filter. The comparisons build on each other: a scalar loop
 * fixes the bits of DotProduct, FirFilter is held to small integer cases, and HrirFilter is
 * compared with two FirFilters and then, in blocks, with its own sample-by-sample output. Bits are
 * compared where both routes must round alike, and a tolerance is allowed where terms are added in
 * another order. Filters carry history from call to call, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/DotProduct.h"
#include "audio/dsp/FirFilter.h"
#include "audio/dsp/HrirFilter.h"
#include "audio/dsp/SincFilter.h"
#include "audio/dsp/TwoPoleFilter.h"

namespace {

// The stated order in plain scalar code: eight lanes (two groups of four)
// eight products at a time, one more group of four, the lanes added, then the rest.
float DotProductInStatedOrder(const float* a, const float* b, int32_t n)
{
    float lanes[8] = {};
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int32_t j = 0; j < 8; ++j)
            lanes[j] += a[i + j] * b[i + j];
    // At most seven products are left here, so one test is enough. They go into lanes 0 to 3 only:
    // for n = 15 the loop takes 8, this step 4 and the last loop 3.
    if (i + 4 <= n) {
        for (int32_t j = 0; j < 4; ++j)
            lanes[j] += a[i + j] * b[i + j];
        i += 4;
    }
    float group[4];
    for (int32_t j = 0; j < 4; ++j)
        group[j] = lanes[j] + lanes[j + 4];
    // Float addition is not associative, so this pairing of 0 with 2 and 1 with 3 is part of the
    // result. Another grouping can change the last bit and fail the bitwise comparison in
    // SumsInTheStatedOrder.
    float sum = (group[0] + group[2]) + (group[1] + group[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

std::vector<float> Filtered(FirFilter& filter, const std::vector<float>& input)
{
    std::vector<float> out;
    for (float x : input)
        out.push_back(filter.ProcessSample(x));
    return out;
}

// The same seed gives the same values within a build. The exact numbers may differ between
// standard libraries, which choose the distribution's algorithm themselves, so a test must not
// hard-code them.
std::vector<float> RandomSignal(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> out(n);
    for (float& x : out)
        x = value(random);
    return out;
}

}  // namespace

TEST(DotProduct, SumsInTheStatedOrder)
{
    const std::vector<float> a = RandomSignal(80, 1), b = RandomSignal(80, 2);
    for (int32_t n = 0; n <= 80; ++n) {
        const float got = DotProduct(a.data(), b.data(), n);
        const float expected = DotProductInStatedOrder(a.data(), b.data(), n);
        ASSERT_EQ(memcmp(&got, &expected, 4), 0) << n;
        double exact = 0;
        for (int32_t i = 0; i < n; ++i)
            exact += double(a[size_t(i)]) * b[size_t(i)];
        EXPECT_NEAR(got, exact, 1e-5) << n;
    }
    EXPECT_EQ(DotProduct(a.data(), b.data(), -3), 0.0f);
}

TEST(DotProduct, FourWindowsGiveTheBitsOfFourDotProducts)
{
    // b has three values more than a because window j starts at b + j: with n = 80 the last window
    // reads b[3] to b[82].
    const std::vector<float> a = RandomSignal(80, 1), b = RandomSignal(83, 2);
    AlignedArray<float> spread;
    ASSERT_TRUE(spread.Resize(4 * 80));
    SpreadTaps(a.data(), 80, spread.items);
    for (int32_t n = -3; n <= 80; ++n) {
        float sums[4];
        DotProductsOfFourWindows(spread.items, b.data(), n, sums);
        for (int32_t j = 0; j < 4; ++j) {
            const float expected = DotProduct(a.data(), b.data() + j, n);
            ASSERT_EQ(memcmp(&sums[j], &expected, 4), 0) << n << " " << j;
        }
    }
}

// ProcessSample answers from the inputs before the current one. With taps {1, 10, 100} the third
// call has 1 and 2 behind it and returns 10 * 1 + 100 * 2 = 210; the fourth returns 1 + 20 + 300 =
// 321.
TEST(FirFilter, DelaysAndWeighsOldestFirst)
{
    const std::vector<float> input = {1, 2, 3, 4, 5, 6};
    struct DelayCase {
        std::vector<float> taps;
        std::vector<float> expected;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 2, 3, 4, 5}},        // the newest input weighted by the last tap
        {{1, 0, 0}, {0, 0, 0, 1, 2, 3}},
        {{1, 10, 100}, {0, 100, 210, 321, 432, 543}},
        {{2}, {0, 2, 4, 6, 8, 10}},
    };
    for (const DelayCase& c : cases) {
        FirFilter filter;
        ASSERT_TRUE(filter.SetLength(int32_t(c.taps.size())));
        filter.SetCoefficients(c.taps.data(), false);
        EXPECT_EQ(Filtered(filter, input), c.expected);
    }
    FirFilter empty;
    EXPECT_EQ(empty.ProcessSample(5.0f), 0.0f);
}

// The current input is part of the sum here, so the outputs are those of ProcessSample one call
// earlier: {1, 10, 100} gives 321 at the third call, not the fourth.
TEST(FirFilter, WithTheInputWeighsItByTheLastTap)
{
    const std::vector<float> input = {1, 2, 3, 4, 5, 6};
    struct Case {
        std::vector<float> taps;
        std::vector<float> expected;
    } cases[] = {
        {{1}, {1, 2, 3, 4, 5, 6}},              // one tap of 1 passes the input undelayed
        {{0, 0, 1}, {1, 2, 3, 4, 5, 6}},
        {{1, 10, 100}, {100, 210, 321, 432, 543, 654}},
    };
    for (const Case& c : cases) {
        FirFilter filter;
        ASSERT_TRUE(filter.SetLength(int32_t(c.taps.size())));
        filter.SetCoefficients(c.taps.data(), false);
        std::vector<float> out;
        for (float x : input)
            out.push_back(filter.ProcessSampleWithInput(x));
        EXPECT_EQ(out, c.expected);
    }
    FirFilter empty;
    EXPECT_EQ(empty.ProcessSampleWithInput(5.0f), 0.0f);
}

// Each call goes on from the state the last one left, so the steps cannot be reordered. The tap
// sets pick out a single old input, which shows where the output came from: {0, 0, 1} returns the
// input one call back, {0, 1, 0} the one two calls back.
TEST(FirFilter, LengthCoefficientsAndHistory)
{
    const float taps[] = {0, 0, 1};
    FirFilter filter;
    filter.SetLength(3);
    filter.SetCoefficients(taps, false);
    filter.ProcessSample(7.0f);
    filter.SetLength(3);                                   // the same length keeps everything
    EXPECT_EQ(filter.ProcessSample(8.0f), 7.0f);
    const float other[] = {0, 1, 0};
    filter.SetCoefficients(other, true);                   // history kept
    EXPECT_EQ(filter.ProcessSample(9.0f), 7.0f);
    filter.SetCoefficients(other, false);                  // history cleared
    EXPECT_EQ(filter.ProcessSample(10.0f), 0.0f);
    filter.SetLength(2);                                   // a new length: zero taps
    EXPECT_EQ(filter.GetTaps()[0], 0.0f);
    EXPECT_EQ(filter.ProcessSample(1.0f), 0.0f);
}

// Normalize divides the taps by their sum: {1, 1, 2} has the sum 4. A negative sum turns the
// signs, so {-2} becomes {1}.
TEST(FirFilter, Normalize)
{
    struct NormalizeCase {
        std::vector<float> taps;
        std::vector<float> expected;
    } cases[] = {
        {{1, -1}, {1, -1}},                     // a zero sum leaves them
        {{1, 1, 2}, {0.25f, 0.25f, 0.5f}},
        {{-2}, {1}},
        {{0, 0}, {0, 0}},
    };
    for (const NormalizeCase& c : cases) {
        FirFilter filter;
        filter.SetLength(int32_t(c.taps.size()));
        filter.SetCoefficients(c.taps.data(), false);
        filter.Normalize();
        EXPECT_EQ(std::vector<float>(filter.GetTaps(), filter.GetTaps() + c.taps.size()), c.expected);
    }
}

// The 37 inputs outnumber the 13 taps, so the history is full when saved. The first pass moves it
// on by 63 inputs, and restoring must undo that completely for the passes to be equal.
TEST(FirFilter, SavedHistoryReplays)
{
    const std::vector<float> taps = RandomSignal(13, 3), input = RandomSignal(100, 4);
    FirFilter filter;
    filter.SetLength(13);
    filter.SetCoefficients(taps.data(), false);
    for (size_t i = 0; i < 37; ++i)
        filter.ProcessSample(input[i]);
    FilterHistory saved;
    ASSERT_TRUE(filter.SaveHistory(saved));
    std::vector<float> first, second;
    for (size_t i = 37; i < 100; ++i)
        first.push_back(filter.ProcessSample(input[i]));
    filter.RestoreHistory(saved);
    for (size_t i = 37; i < 100; ++i)
        second.push_back(filter.ProcessSample(input[i]));
    EXPECT_EQ(first, second);
}

// One array holds the left side's n taps and then the right side's. A span runs from the first
// non-zero tap to the last, zeros between them included: taps 3 and 6 give 6 - 3 + 1 = 4.
TEST(HrirFilter, SidesMultiplyOnlyTheirSpans)
{
    constexpr int32_t n = 16;
    std::vector<float> taps(2 * n, 0.0f);
    taps[n + 3] = 0.5f;                      // right: taps 3 to 6
    taps[n + 6] = -0.25f;
    HrirFilter filter;
    ASSERT_TRUE(filter.SetLength(n));
    filter.SetTaps(taps.data(), false);
    EXPECT_EQ(filter.GetLeftSpan(), 0);
    EXPECT_EQ(filter.GetRightSpan(), 4);
    FirFilter right;
    right.SetLength(n);
    right.SetCoefficients(taps.data() + n, false);
    int64_t products = 0;
    // ProcessWith takes the dot product as a parameter, so this wrapper can add up the lengths
    // asked for. Over 50 inputs a right span of 4 must come to 200.
    const auto countingDot = [&](const float* a, const float* b, int32_t count) {
        products += count;
        return DotProduct(a, b, count);
    };
    const std::vector<float> input = RandomSignal(50, 5);
    for (float x : input) {
        const StereoSample out = filter.ProcessWith(x, countingDot);
        EXPECT_EQ(out.left, 0.0f);
        EXPECT_FLOAT_EQ(out.right, right.ProcessSample(x));
    }
    EXPECT_EQ(products, 4 * int64_t(input.size()));   // no left products at all
}

TEST(HrirFilter, MatchesTwoFirFiltersAndKeepsHistoryOnRequest)
{
    constexpr int32_t n = 24;
    std::vector<float> taps = RandomSignal(2 * n, 6);
    taps[0] = taps[1] = taps[n] = 0.0f;
    taps[2 * n - 1] = 0.0f;
    HrirFilter filter;
    filter.SetLength(n);
    filter.SetTaps(taps.data(), false);
    EXPECT_EQ(filter.GetLeftSpan(), n - 2);
    EXPECT_EQ(filter.GetRightSpan(), n - 2);
    FirFilter left, right;
    left.SetLength(n);
    right.SetLength(n);
    left.SetCoefficients(taps.data(), false);
    right.SetCoefficients(taps.data() + n, false);
    const std::vector<float> input = RandomSignal(60, 7);
    for (size_t i = 0; i < 30; ++i) {
        const StereoSample out = filter.Process(input[i]);
        // Trimming the zeros moves products to other lanes of DotProduct, so the sums may round
        // differently from those over all 24 taps; hence the tolerance.
        EXPECT_NEAR(out.left, left.ProcessSample(input[i]), 1e-5);
        EXPECT_NEAR(out.right, right.ProcessSample(input[i]), 1e-5);
    }
    // New taps keeping the history: the output goes on from the same inputs.
    std::reverse(taps.begin(), taps.end());
    // Reversing the whole array also swaps the sides. The right side now has a non-zero tap 0,
    // which weighs the oldest input, and neither side used that tap before. The history must
    // therefore hold all n inputs, not only those under the old spans.
    filter.SetTaps(taps.data(), true);
    left.SetCoefficients(taps.data(), true);
    right.SetCoefficients(taps.data() + n, true);
    FilterHistory saved;
    ASSERT_TRUE(filter.SaveHistory(saved));
    std::vector<float> first;
    for (size_t i = 30; i < 60; ++i) {
        const StereoSample out = filter.Process(input[i]);
        first.push_back(out.left);
        EXPECT_NEAR(out.left, left.ProcessSample(input[i]), 1e-5);
        EXPECT_NEAR(out.right, right.ProcessSample(input[i]), 1e-5);
    }
    filter.RestoreHistory(saved);
    for (size_t i = 30; i < 60; ++i)
        EXPECT_EQ(filter.Process(input[i]).left, first[i - 30]);
}

TEST(TwoPoleFilter, Types)
{
    struct TypeCase {
        const char* name;
        int32_t type;
        float frequency;
        float r;
        float b0, b1, a1, a2;
    };
    const double cosW = std::cos(double(100.0f * 2.0f * std::numbers::pi_v<float> / 44100.0f));
    // With the feedback terms added, g makes the gain of type 1 at DC equal to 1: b0 + b1 = 2g = r
    // * r + 1 - 2 * r * cosW, which is 1 - a1 - a2. For r = 0 it is 0.5, as in the first row.
    const double g = (0.94 * 0.94 + 1.0) / 2.0 - 0.94 * cosW;
    const double type3 = std::sqrt(((0.94 * 0.94 - 4 * 0.94 * cosW * cosW + 2 * 0.94 + 1) * 0.06 * 0.06) /
                                   (0.94 * 0.94 * cosW * cosW - 2 * 0.94 * cosW * cosW + 1));
    const TypeCase cases[] = {
        {"type 1 at r 0 is a two-point average", 1, 1000.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f},
        {"pass-through", 0, 1000.0f, 0.9f, 1.0f, 0.0f, 0.0f, 0.0f},
        {"resonator", 1, 100.0f, 0.94f, float(g), float(g), float(2 * 0.94 * cosW), float(-0.94 * 0.94)},
        {"zero at DC", 2, 100.0f, 0.94f, float(g), float(-g), float(2 * 0.94 * cosW), float(-0.94 * 0.94)},
        {"normalised", 3, 100.0f, 0.94f, float(type3), float(-type3 * 0.94 * cosW), float(2 * 0.94 * cosW),
         float(-0.94 * 0.94)},
    };
    for (const TypeCase& c : cases) {
        TwoPoleFilter filter;
        filter.x1 = 3.0f;
        filter.y1 = 4.0f;
        filter.y2 = 5.0f;
        filter.SetType(c.type, c.frequency, c.r, 44100);
        EXPECT_FLOAT_EQ(filter.b0, c.b0) << c.name;
        EXPECT_FLOAT_EQ(filter.b1, c.b1) << c.name;
        EXPECT_FLOAT_EQ(filter.a1, c.a1) << c.name;
        EXPECT_FLOAT_EQ(filter.a2, c.a2) << c.name;
        EXPECT_EQ(filter.x1, 3.0f) << c.name;   // the history untouched
        EXPECT_EQ(filter.y2, 5.0f) << c.name;
    }
}

TEST(TwoPoleFilter, OtherTypesAndRatesLeaveCoefficients)
{
    TwoPoleFilter filter;
    filter.SetResonator(100.0f, 0.94f, 44100);
    const float b0 = filter.b0;
    filter.SetType(4, 100.0f, 0.5f, 44100);
    filter.SetType(-1, 100.0f, 0.5f, 44100);
    filter.SetType(1, 100.0f, 0.5f, 0);
    EXPECT_EQ(filter.b0, b0);
    filter.SetPassThrough();
    EXPECT_EQ(filter.b0, 1.0f);
    EXPECT_EQ(filter.a1, 0.0f);
    // The recurrence, as a two-point average.
    filter.SetType(1, 1000.0f, 0.0f, 44100);
    filter.Reset();
    EXPECT_EQ(filter.ProcessSample(2.0f), 1.0f);
    EXPECT_EQ(filter.ProcessSample(4.0f), 3.0f);
}

TEST(SincFilter, DesignTable)
{
    // The rows with a cutoff follow 4 * rate / cutoff, rounded and raised by one if even: 88200
    // and 22050 give 16 and so 17 taps. The odd count leaves one middle tap. A cutoff of 0 gives a
    // single tap.
    struct DesignCase {
        int32_t rate;
        int32_t cutoff;
        int32_t taps;
    } cases[] = {
        {88200, 22050, 17},     // 48000 to 44100: D = 2
        {132300, 22050, 25},    // 96000 to 44100: D = 3
        {44100 * 16, 22050, 129},
        {48000, 0, 1},
        {48000, 1000, 193},
        {48000, 7000, 27},      // 27.4 to the nearest, made odd
    };
    for (const DesignCase& c : cases) {
        const SincFilter filter(c.rate, c.cutoff, false);
        ASSERT_EQ(filter.GetLength(), c.taps) << c.rate << " " << c.cutoff;
        const float* taps = filter.GetTaps();
        double sum = 0;
        for (int32_t i = 0; i < c.taps; ++i)
            sum += taps[i];
        if (c.cutoff > 0) {
            EXPECT_NEAR(sum, 1.0, 1e-6);
        }
        for (int32_t i = 0; i < c.taps / 2; ++i)
            EXPECT_FLOAT_EQ(taps[i], taps[c.taps - 1 - i]);
    }
}

// The taps against the formula, computed here in double: windowed sinc with
// the exact Blackman window, normalised.
TEST(SincFilter, TapsFollowTheFormula)
{
    const SincFilter filter(88200, 22050, false);
    const int32_t n = 17;
    const double m = n - 1, fc = 22050.0 / 88200.0;
    std::vector<double> expected(n);
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        // fc is 0.25 and m is 16, so x = (i - 8) / 2. At i = 8 the quotient below would be 0 / 0,
        // which is why the middle value is set to 1.
        const double x = (i - m / 2) * 2 * fc;
        const double sinc = i == n / 2 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double w = 0.42659 - 0.49656 * std::cos(2 * std::numbers::pi * i / m) +
                         0.076849 * std::cos(4 * std::numbers::pi * i / m);
        // The window formula gives 0.999999 in the middle (0.42659 + 0.49656 + 0.076849); the
        // weight there is taken as exactly 1.
        expected[size_t(i)] = 2 * fc * sinc * (i == n / 2 ? 1.0 : w);
        sum += float(expected[size_t(i)]);
    }
    for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(filter.GetTaps()[i], expected[size_t(i)] / sum, 1e-7) << i;
    // For i = 0, x is -4, where the sine is 0 up to rounding; the window factor there is 0.006879.
    EXPECT_NEAR(filter.GetTaps()[0], 0.0f, 1e-12);   // the window's ends are 0 up to rounding
}

TEST(SincFilter, LowAndHighPassResponses)
{
    // Magnitude of the frequency response: the taps are summed against a cosine and a sine, with w
    // the angle per sample at the filter's own rate.
    const auto gainAt = [](const SincFilter& filter, double frequency) {
        const double w = 2 * std::numbers::pi * frequency / filter.GetSampleRate();
        double re = 0, im = 0;
        for (int32_t i = 0; i < filter.GetLength(); ++i) {
            re += filter.GetTaps()[i] * std::cos(w * i);
            im -= filter.GetTaps()[i] * std::sin(w * i);
        }
        return std::sqrt(re * re + im * im);
    };
    SincFilter filter(88200, 22050, false);
    EXPECT_NEAR(gainAt(filter, 0), 1.0, 1e-6);
    EXPECT_NEAR(gainAt(filter, 22050), 0.5, 0.02);   // -6 dB at the cutoff
    EXPECT_LT(gainAt(filter, 40000), 0.01);
    ASSERT_TRUE(filter.SetHighPass());
    EXPECT_TRUE(filter.IsHighPass());
    EXPECT_NEAR(gainAt(filter, 0), 0.0, 1e-6);
    EXPECT_NEAR(gainAt(filter, 44100), 1.0, 0.01);
    ASSERT_TRUE(filter.SetLowPass());
    // Both setters design the taps anew: 4 * 88200 / 11025 = 32 gives 33 taps, and at 44100 the
    // same cutoff gives 16 and so 17.
    ASSERT_TRUE(filter.SetCutoff(11025));
    EXPECT_EQ(filter.GetLength(), 33);
    ASSERT_TRUE(filter.SetSampleRate(44100));
    EXPECT_EQ(filter.GetLength(), 17);
}

// Blocks against sample-by-sample filtering, every output compared bit for
// bit: spans of every shape (leading and trailing zeros, a side without
// taps, a single tap), blocks of every remainder by four, look-aheads that
// do not move the history, and new taps keeping it.
TEST(HrirFilter, BlocksGiveTheBitsOfSampleBySample)
{
    struct SpanCase {
        const char* name;
        int32_t n;
        int32_t leftBegin, leftEnd;      // non-zero taps of each side
        int32_t rightBegin, rightEnd;
    };
    const SpanCase cases[] = {
        {"full", 24, 0, 24, 0, 24},
        {"delays differ", 128, 0, 98, 17, 128},
        {"zeros at both ends", 40, 3, 29, 11, 38},
        {"left empty", 16, 0, 0, 2, 9},
        {"single taps", 7, 6, 7, 0, 1},
        {"both empty", 5, 0, 0, 0, 0},
    };
    const std::vector<float> input = RandomSignal(2000, 8);
    for (const SpanCase& c : cases) {
        std::vector<float> taps = RandomSignal(size_t(2 * c.n), uint32_t(c.n));
        for (int32_t i = 0; i < c.n; ++i) {
            if (i < c.leftBegin || i >= c.leftEnd)
                taps[size_t(i)] = 0.0f;
            if (i < c.rightBegin || i >= c.rightEnd)
                taps[size_t(c.n + i)] = 0.0f;
        }
        HrirFilter block, reference;
        ASSERT_TRUE(block.SetLength(c.n) && reference.SetLength(c.n));
        block.SetTaps(taps.data(), false);
        reference.SetTaps(taps.data(), false);
        AlignedArray<float> line;
        size_t at = 0;
        for (int32_t count : {1, 3, 4, 13, 64, 115, 657, 2}) {
            // About a third of a block is look-ahead: of 13 samples 9 advance the history and 4
            // are filtered for their output only, then filtered again at the start of the next
            // block. Counts of 1 and 2 have no look-ahead.
            const int32_t advance = count - count / 3;
            std::vector<float> left(static_cast<size_t>(count)), right(static_cast<size_t>(count));
            ASSERT_TRUE(block.ProcessBlock(input.data() + at, count, advance, line, left.data(), right.data()));
            // The reference imitates the look-ahead: it saves its history, filters the whole
            // block, restores, and filters the first advance samples again to end where the block
            // filter should be.
            FilterHistory saved;
            ASSERT_TRUE(reference.SaveHistory(saved));
            for (int32_t i = 0; i < count; ++i) {
                const StereoSample expected = reference.Process(input[at + size_t(i)]);
                const StereoSample got{left[size_t(i)], right[size_t(i)]};
                ASSERT_EQ(memcmp(&got, &expected, sizeof got), 0) << c.name << " " << count << " " << i;
            }
            reference.RestoreHistory(saved);
            for (int32_t i = 0; i < advance; ++i)
                reference.Process(input[at + size_t(i)]);
            at += size_t(advance);
            // Rotating the whole array carries taps from one side to the other, so the spans
            // change under a kept history. In "left empty" the first right tap, index 2, becomes
            // the last left tap at the third rotation.
            std::rotate(taps.begin(), taps.begin() + 1, taps.end());
            block.SetTaps(taps.data(), true);
            reference.SetTaps(taps.data(), true);
        }
    }
}
