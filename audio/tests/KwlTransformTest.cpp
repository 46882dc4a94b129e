// The codec's transform against its definitions evaluated in double: the
// FFT, the MDCT pair with both scale pairs, the window, and the exact
// reconstruction of overlap-added inverse outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/kwl/Fft.h"
#include "audio/kwl/Mdct.h"
#include "audio/tests/KwlReference.h"

namespace {

using KwlReference::kEpsilon;

// Pair 0: (2/N, 1/2); pair 1: (1, 1/N).
double KwlForwardScale(int32_t pair, int32_t n) { return pair == 0 ? 2.0 / n : 1.0; }
// Both pairs multiply to 1/N: with N = 256, 2/256 x 1/2 and 1 x 1/256 are each 1/256. The
// overlap-add test needs this product to get the signal back at unit gain.
double KwlInverseScale(int32_t pair, int32_t n) { return pair == 0 ? 0.5 : 1.0 / n; }

// Mdct is sized by its window, 2N samples for N coefficients. The lengths used here are powers of
// two, so the scales survive the narrowing to float exactly. EXPECT stands in for ASSERT, which
// cannot be used in a function that returns a value; a failure is recorded and the caller goes on.
Ref<Mdct> MakeKwlTestMdct(int32_t n, int32_t pair)
{
    Ref<Mdct> mdct(new Mdct(2 * n, float(KwlForwardScale(pair, n)), float(KwlInverseScale(pair, n))));
    EXPECT_TRUE(mdct->IsValid());
    EXPECT_TRUE(mdct->SetSinePowerWindow());
    return mdct;
}

// A fixed seed repeats the same values on each run with the same standard library. They stay
// within -1 to 1, which the absolute bound of the overlap-add test counts on.
std::vector<float> KwlRandomFloats(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> out(count);
    for (float& v : out)
        v = value(random);
    return out;
}

double KwlLargest(const std::vector<double>& values)
{
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// Runs over expected, so actual must hold at least as many values.
double KwlLargestDifference(const std::vector<float>& actual, const std::vector<double>& expected)
{
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(double(actual[i]) - expected[i]));
    return worst;
}

// Values of N. The smallest, 2, makes an Mdct of size 4, the least size accepted.
constexpr int32_t kKwlTransformLengths[] = {2, 4, 16, 256, 2048};

}  // namespace

TEST(KwlFft, MatchesTheDftInDouble)
{
    for (int32_t points : {1, 2, 4, 8, 64, 1024}) {
        SCOPED_TRACE(points);
        Fft fft(points);
        ASSERT_TRUE(fft.IsValid());
        // Real and imaginary parts alternate. This copy is needed because Run overwrites re and
        // im, and the reference sum reads the input again.
        const std::vector<float> input = KwlRandomFloats(size_t(2 * points), uint32_t(points));
        AlignedArray<float> re, im;
        ASSERT_TRUE(re.Resize(points) && im.Resize(points));
        for (int32_t m = 0; m < points; ++m)
            re[m] = input[size_t(2 * m)], im[m] = input[size_t(2 * m + 1)];
        fft.Run(re.items, im.items);
        // The factor for m and p is the root at m x p modulo points, since the powers repeat: with
        // 8 points, m = 3 and p = 5 give 15, thus entry 7.
        std::vector<std::complex<double>> roots(static_cast<size_t>(points));
        for (int32_t m = 0; m < points; ++m)
            roots[size_t(m)] = std::polar(1.0, -2.0 * std::numbers::pi * m / points);
        double worst = 0.0, largest = 0.0;
        for (int32_t p = 0; p < points; ++p) {
            std::complex<double> sum = 0.0;
            for (int32_t m = 0; m < points; ++m)
                sum += std::complex<double>(input[size_t(2 * m)], input[size_t(2 * m + 1)]) *
                       roots[size_t(int64_t(m) * p % points)];
            worst = std::max(worst, std::abs(sum - std::complex<double>(re[p], im[p])));
            largest = std::max(largest, std::abs(sum));
        }
        // The bound follows the largest bin, because a bin near zero could not meet a bound
        // relative to itself.
        EXPECT_LE(worst, KwlReference::TransformError(2 * points) * largest);
    }
}

TEST(KwlFft, RefusesLengthsThatAreNoPowerOfTwo)
{
    for (int32_t points : {0, -4, 3, 12, 1000})
        EXPECT_FALSE(Fft(points).IsValid()) << points;
}

TEST(KwlMdct, RefusesSizesThatAreNoPowerOfTwoOfAtLeastFour)
{
    // 2 is a power of two but below the minimum; 6 and 768 are large enough but no powers of two.
    for (int32_t size : {0, 2, 6, 768, -8})
        EXPECT_FALSE(Mdct(size, 1.0f, 1.0f).IsValid()) << size;
    EXPECT_TRUE(Mdct(4, 1.0f, 1.0f).IsValid());
}

TEST(KwlMdct, NegativeScalesSelectTheDefaults)
{
    Mdct mdct(512, -1.0f, -1.0f);
    EXPECT_EQ(mdct.GetForwardScale(), 1.0f);
    // 2/512 is exact in float, so equality is a fair test. It equals 1/N for N = 256, the inverse
    // scale of pair 1.
    EXPECT_EQ(mdct.GetInverseScale(), 2.0f / 512.0f);
}

TEST(KwlMdct, WindowFollowsItsFormula)
{
    for (int32_t n : kKwlTransformLengths) {
        Mdct mdct(2 * n, 1.0f, 1.0f);
        ASSERT_TRUE(mdct.IsValid());
        for (int32_t i = 0; i < 2 * n; ++i)
            ASSERT_EQ(mdct.GetWindow()[i], 1.0f) << "no window yet";
        ASSERT_TRUE(mdct.SetSinePowerWindow());
        for (int32_t i = 0; i < 2 * n; ++i) {
            // Two sines and a square in single precision: a few ulp.
            ASSERT_NEAR(mdct.GetWindow()[i], KwlReference::Window(i, n), 8 * kEpsilon) << n << " " << i;
            // The partner lies N samples away, modulo 2N: with N = 4, index 1 pairs with 5 and 6
            // with 2. These two window values meet on one sample in an overlap-add, so their
            // squares must sum to 1.
            const double w = mdct.GetWindow()[i], mirror = mdct.GetWindow()[i < n ? i + n : i - n];
            ASSERT_NEAR(w * w + mirror * mirror, 1.0, 16 * kEpsilon) << "Princen-Bradley at " << n << " " << i;
        }
    }
}

TEST(KwlMdct, ForwardAndInverseMatchTheDefinitions)
{
    for (int32_t n : kKwlTransformLengths) {
        const KwlReference::CosineKernel kernel(n);
        for (int32_t pair = 0; pair < 2; ++pair) {
            SCOPED_TRACE(testing::Message() << "N " << n << " scale pair " << pair);
            Ref<Mdct> mdct = MakeKwlTestMdct(n, pair);
            const std::vector<float> samples = KwlRandomFloats(size_t(2 * n), uint32_t(n + pair));
            std::vector<float> spectrum(static_cast<size_t>(n));
            mdct->Forward(samples.data(), spectrum.data());
            const std::vector<double> expectedSpectrum =
                KwlReference::Forward(kernel, std::vector<double>(samples.begin(), samples.end()),
                                      KwlForwardScale(pair, n), true);
            EXPECT_LE(KwlLargestDifference(spectrum, expectedSpectrum),
                      KwlReference::TransformError(n) * KwlLargest(expectedSpectrum));

            // Fresh coefficients, not the spectrum just computed, so that an error in Forward
            // cannot hide one in Inverse.
            const std::vector<float> coefficients = KwlRandomFloats(size_t(n), uint32_t(3 * n + pair));
            std::vector<float> output(size_t(2 * n));
            mdct->Inverse(coefficients.data(), output.data());
            const std::vector<double> expectedOutput =
                KwlReference::Inverse(kernel, std::vector<double>(coefficients.begin(), coefficients.end()),
                                      KwlInverseScale(pair, n), true);
            EXPECT_LE(KwlLargestDifference(output, expectedOutput),
                      KwlReference::TransformError(n) * KwlLargest(expectedOutput));
        }
    }
}

// Time-domain alias cancellation: three windows over a random signal; the
// overlap of the first two inverse outputs is the signal's middle part.
TEST(KwlMdct, OverlapAddReproducesTheInput)
{
    for (int32_t n : kKwlTransformLengths) {
        for (int32_t pair = 0; pair < 2; ++pair) {
            SCOPED_TRACE(testing::Message() << "N " << n << " scale pair " << pair);
            Ref<Mdct> mdct = MakeKwlTestMdct(n, pair);
            // Two windows of 2N samples, starting at 0 and at N, fit in 3N samples and share those
            // from N to 2N - 1.
            const std::vector<float> signal = KwlRandomFloats(size_t(3 * n), uint32_t(7 * n + pair));
            std::vector<float> spectrum(static_cast<size_t>(n)), first(static_cast<size_t>(2 * n)),
                second(static_cast<size_t>(2 * n)), middle(static_cast<size_t>(n));
            mdct->Forward(signal.data(), spectrum.data());
            mdct->Inverse(spectrum.data(), first.data());
            mdct->Forward(signal.data() + n, spectrum.data());
            mdct->Inverse(spectrum.data(), second.data());
            // The later output is passed first, then the earlier one. Either output alone still
            // holds aliasing; it cancels only in the sum over the shared part.
            mdct->OverlapAdd(second.data(), first.data(), middle.data());
            // Two transforms each way: twice the error of one, on values of
            // magnitude up to 1.
            const std::vector<double> expected(signal.begin() + n, signal.begin() + 2 * n);
            EXPECT_LE(KwlLargestDifference(middle, expected), 2.0 * KwlReference::TransformError(n));
        }
    }
}
