/*
 * Checks the 8x8 matrix used for block transforms: the cosine basis, the quantisation tables, the
 * scan orders and plain arithmetic. Expected values are derived separately from the code under
 * test, by the cosine formula in double precision, by walking or sorting the cells, and by bare
 * loops over the elements. Blocks are handled as 64 values in row order, so index n stands for row
 * n / 8 and column n % 8. The round trips rely on the basis being orthonormal, which is tested
 * first, because they use its transpose as its inverse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>

#include "geom/Mat8.h"

namespace {

using Geom::Mat8;
using Geom::Vec8;

// ITU-T T.81 Annex K, tables K.1 and K.2, natural order.
constexpr int kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr int kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Draws from the caller's generator, so two calls in a row give different matrices while the seed
// keeps each run the same.
Mat8 RandomMatrix(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    Mat8 m;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            m.At(i, j) = value(random);
    return m;
}

TEST(Mat8, DctBasisIsOrthonormalDctII)
{
    Mat8 c;
    c.SetDctBasis();
    // Row 0 is the constant row, the square root of 1/8 throughout, and must be exact to the last
    // float bit; the other rows get a tolerance.
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(c.At(0, j), 0.35355338f);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Rows are frequencies and columns are samples. Row 1, column 0, for example, is 0.5 *
            // cos(pi / 16), about 0.4904.
            double scale = i == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
            double exact = scale * std::cos((2 * j + 1) * i * M_PI / 16.0);
            EXPECT_NEAR(c.At(i, j), exact, 1e-6) << i << "," << j;
        }
    }
    // The product with the transpose must be the identity, which is what lets the transpose undo
    // the transform.
    Mat8 product = c.Mul(c.Transposed());
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(product.At(i, j), i == j ? 1.0f : 0.0f, 1e-6f) << i << "," << j;
}

TEST(Mat8, DctOfABlockRoundTrips)
{
    std::mt19937 random(8);
    Mat8 c;
    c.SetDctBasis();
    Mat8 block = RandomMatrix(random);
    // The left product transforms the columns and the right one the rows. The inverse swaps the
    // basis and its transpose on both sides.
    Mat8 coefficients = c.Mul(block).Mul(c.Transposed());
    Mat8 back = c.Transposed().Mul(coefficients).Mul(c);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(back.At(i, j), block.At(i, j), 1e-4f);
    // A flat block has only a DC coefficient: 8 times its value.
    Mat8 flat;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            flat.At(i, j) = 3.0f;
    // Each of the two passes multiplies a constant by 8 * 0.35355 = 2.828, and 2.828 squared is 8,
    // so 3 becomes 24.
    Mat8 dc = c.Mul(flat).Mul(c.Transposed());
    EXPECT_NEAR(dc.At(0, 0), 24.0f, 1e-4f);
    for (int n = 1; n < 64; ++n)
        EXPECT_NEAR(dc.At(n / 8, n % 8), 0.0f, 1e-5f);
}

TEST(Mat8, QuantTables)
{
    // Quality 50 gives the base tables as they stand. From 100 up every entry is 1, and 0 and
    // below behave like 1, where even the smallest luminance entry, 10 * 50 = 500, is clamped to
    // 255.
    const struct {
        int quality;
        int chrominance;
        const int* expected;   // null: every entry equals fill
        float fill;
    } kRows[] = {
        {50, 0, kLuminance, 0},  {50, 1, kChrominance, 0}, {100, 0, nullptr, 1.0f}, {150, 1, nullptr, 1.0f},
        {0, 0, nullptr, 255.0f}, {-7, 1, nullptr, 255.0f}, {1, 0, nullptr, 255.0f},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " chrominance " << row.chrominance);
        Mat8 q;
        q.SetQuantTable(row.quality, row.chrominance);
        for (int n = 0; n < 64; ++n)
            EXPECT_EQ(q.At(n / 8, n % 8), row.expected ? float(row.expected[n]) : row.fill) << n;
    }
}

TEST(Mat8, QuantTableScalesAndRoundsHalfUp)
{
    // Quality 75 halves the base values (scale 0.5): 11 -> 5.5 -> 6, 99 -> 49.5 -> 50.
    Mat8 q;
    // The scales used in this test fit 2 - quality / 50 from 50 up, here 0.5, and 50 / quality
    // below that.
    q.SetQuantTable(75, 0);
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(q.At(n / 8, n % 8), std::floor(kLuminance[n] * 0.5f + 0.5f)) << n;
    // Quality 10 scales by 5, clamped at 255: 16 -> 80, 61 -> 255.
    q.SetQuantTable(10, 0);
    EXPECT_EQ(q.At(0, 0), 80.0f);
    EXPECT_EQ(q.At(0, 7), 255.0f);
    // Quality 99: scale 0.02, and small products clamp up to 1.
    q.SetQuantTable(99, 1);
    // 17 * 0.02 = 0.34 would round to 0, and a divisor of 0 is not allowed in a table that
    // DivideElements divides by.
    EXPECT_EQ(q.At(0, 0), 1.0f);
    EXPECT_EQ(q.At(7, 7), 2.0f);  // 99 * 0.02 = 1.98
}

// The scan orders derived independently: zigzag by walking the anti-diagonals,
// radial by sorting on row² + column².
void ZigzagOrder(int scanOf[64])
{
    int position = 0;
    // s is row plus column, 0 to 14. Past s = 7 the walk also visits cells outside the block;
    // these are skipped without using up a position.
    for (int s = 0; s < 15; ++s) {
        for (int k = 0; k <= s; ++k) {
            int row = s % 2 == 0 ? s - k : k;  // even diagonals run upward
            int column = s - row;
            if (row < 8 && column < 8)
                scanOf[row * 8 + column] = position++;
        }
    }
}

void RadialOrder(int scanOf[64])
{
    int natural[64];
    std::iota(natural, natural + 64, 0);
    // The sort has to be stable: cells at equal distance stay in row order, so 1 comes before 8
    // and 10 before 17.
    std::stable_sort(natural, natural + 64, [](int a, int b) {
        return (a / 8) * (a / 8) + (a % 8) * (a % 8) < (b / 8) * (b / 8) + (b % 8) * (b % 8);
    });
    // The sorted list says which cell sits at each position; turn it round to give the position of
    // each cell.
    for (int p = 0; p < 64; ++p)
        scanOf[natural[p]] = p;
}

TEST(Mat8, PermuteFollowsTheScanOrders)
{
    for (int zigzag = 0; zigzag < 2; ++zigzag) {
        SCOPED_TRACE(zigzag ? "zigzag" : "radial");
        int scanOf[64];
        if (zigzag)
            ZigzagOrder(scanOf);
        else
            RadialOrder(scanOf);
        // Values from 1000 up are all distinct and never 0, so a slot that Permute left unwritten
        // shows against the zeroed output.
        uint32_t in[64];
        for (int n = 0; n < 64; ++n)
            in[n] = 1000u + uint32_t(n);
        uint32_t out[64] = {};
        // Passing 5 shows that a non-zero flag other than 1 also selects zigzag; Unpermute below
        // gets 1 and must still match it.
        Mat8::Permute(in, out, zigzag ? 5 : 0);
        for (int n = 0; n < 64; ++n)
            EXPECT_EQ(out[scanOf[n]], in[n]) << n;
        uint32_t back[64] = {};
        Mat8::Unpermute(out, back, zigzag);
        for (int n = 0; n < 64; ++n)
            EXPECT_EQ(back[n], in[n]);
    }
}

TEST(Mat8, ScanOrderExamples)
{
    // Each value is its own index, so the permuted array reads directly as the scan order.
    uint32_t in[64];
    for (int n = 0; n < 64; ++n)
        in[n] = uint32_t(n);
    uint32_t radial[64];
    Mat8::Permute(in, radial, 0);
    const uint32_t kRadialFirst[10] = {0, 1, 8, 9, 2, 16, 10, 17, 18, 3};
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(radial[p], kRadialFirst[p]) << p;
    // Cell (7, 7) has the largest distance, 49 + 49 = 98, and so comes last.
    EXPECT_EQ(radial[63], 63u);
    uint32_t zigzag[64];
    Mat8::Permute(in, zigzag, 1);
    const uint32_t kZigzagFirst[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(zigzag[p], kZigzagFirst[p]) << p;
}

TEST(Mat8, PermuteMovesFloatBitsUnchanged)
{
    float in[64];
    // NaN never equals itself and -0 equals 0, so a comparison of values would prove nothing; the
    // bytes are compared instead.
    for (int n = 0; n < 64; ++n)
        in[n] = n % 2 ? -0.0f : std::nanf("");
    in[5] = 1.5f;
    float out[64], back[64];
    Mat8::Permute(in, out, 1);
    Mat8::Unpermute(out, back, 1);
    EXPECT_EQ(std::memcmp(in, back, sizeof(in)), 0);
}

TEST(Mat8, Arithmetic)
{
    std::mt19937 random(3);
    Mat8 a = RandomMatrix(random);
    Mat8 b = RandomMatrix(random);

    Mat8 product = a.Mul(b);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Summed in double so that the reference adds almost no error. Sums can reach 8 * 10 *
            // 10 = 800, hence the wide tolerance of 1e-3.
            double sum = 0.0;
            for (int k = 0; k < 8; ++k)
                sum += double(a.At(i, k)) * b.At(k, j);
            EXPECT_NEAR(product.At(i, j), sum, 1e-3) << i << "," << j;
        }
    }
    Mat8 assigned = a;
    // The argument is the matrix being written, so a product stored in place would read elements
    // it had already overwritten.
    assigned.MulAssign(assigned);
    Mat8 square = a.Mul(a);
    EXPECT_EQ(std::memcmp(&assigned, &square, sizeof(Mat8)), 0) << "MulAssign works through a copy";

    Vec8 v;
    for (int k = 0; k < 8; ++k)
        v[k] = float(k) - 3.5f;
    Vec8 column = a.MulColumn(v);
    for (int i = 0; i < 8; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 8; ++k)
            sum += double(a.At(i, k)) * v[k];
        EXPECT_NEAR(column[i], sum, 1e-3);
    }

    Mat8 sum = a.Add(b);
    Mat8 difference = a.Sub(b);
    Mat8 scaled = a.Scaled(2.0f);
    Mat8 halved = a.Divided(4.0f);
    Mat8 transposed = a.Transposed();
    Mat8 inPlace = a;
    inPlace.Transpose();
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // One float operation per element leaves a single correctly rounded result, so these
            // are compared exactly.
            EXPECT_EQ(sum.At(i, j), a.At(i, j) + b.At(i, j));
            EXPECT_EQ(difference.At(i, j), a.At(i, j) - b.At(i, j));
            EXPECT_EQ(scaled.At(i, j), a.At(i, j) * 2.0f);
            EXPECT_EQ(halved.At(i, j), a.At(i, j) / 4.0f);
            EXPECT_EQ(transposed.At(i, j), a.At(j, i));
            EXPECT_EQ(inPlace.At(i, j), a.At(j, i));
        }
    }
    // Undoing each step brings a back only up to rounding, unlike the single operations above.
    Mat8 accumulated = a;
    accumulated.AddAssign(b);
    accumulated.SubAssign(b);
    accumulated.Scale(3.0f);
    accumulated.Divide(3.0f);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(accumulated.At(i, j), a.At(i, j), 1e-5f);
}

TEST(Mat8, DivideByZeroLeavesTheMatrixUnchanged)
{
    std::mt19937 random(4);
    Mat8 a = RandomMatrix(random);
    Mat8 copy = a;
    copy.Divide(0.0f);
    EXPECT_EQ(std::memcmp(&copy, &a, sizeof(Mat8)), 0);
    Mat8 divided = a.Divided(0.0f);  // no test for 0: infinities
    // This needs a non-zero element at (0, 0), which the fixed seed supplies; 0 / 0 would be NaN
    // and not infinite.
    EXPECT_TRUE(std::isinf(divided.At(0, 0)));
}

TEST(Mat8, QuantiseAndDequantise)
{
    std::mt19937 random(5);
    Mat8 coefficients = RandomMatrix(random);
    Mat8 q;
    q.SetQuantTable(50, 0);
    Mat8 quantised = coefficients;
    // DivideElements does not round to whole numbers, so multiplying by the same table restores
    // the coefficients up to float error.
    quantised.DivideElements(q);
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(quantised.At(n / 8, n % 8), coefficients.At(n / 8, n % 8) / float(kLuminance[n]));
    quantised.MulElements(q);
    for (int n = 0; n < 64; ++n)
        EXPECT_NEAR(quantised.At(n / 8, n % 8), coefficients.At(n / 8, n % 8), 1e-5f);
}

}  // namespace
