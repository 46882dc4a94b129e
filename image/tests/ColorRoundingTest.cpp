/*
 * Checks Image::RoundHalfAwayExact for float and double against std::lround, the standard rounding
 * that sends ties away from zero. One test walks two tables of written-out results, which hold
 * ties, their closest neighbours and values near the ends of the int32_t range. The other sweeps
 * float halves without a table and takes std::lround as the answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "image/ColorRounding.h"

namespace {

// The tables hold inputs where floor(v + 0.5) goes wrong. 0.49999997f is the largest float below a
// half, and adding 0.5f gives exactly 1.0f, so that shortcut answers 1 instead of 0. In the same
// way 8388609.0f + 0.5f becomes 8388610.0f.
template <typename S>
struct ExactCase {
    S value;
    int32_t rounded;
};

// Ties go away from zero; the values just inside a half stay; large values
// keep their fraction.
constexpr ExactCase<float> kFloatCases[] = {
    {0.0f, 0},          {-0.0f, 0},         {0.5f, 1},           {-0.5f, -1},           {1.5f, 2},
    {-1.5f, -2},        {2.5f, 3},          {-2.5f, -3},         {0.49999997f, 0},      {-0.49999997f, 0},
    {0.50000006f, 1},   {-0.50000006f, -1}, {1.4999999f, 1},     {-1.4999999f, -1},     {2.4999998f, 2},
    {8388607.5f, 8388608}, {-8388607.5f, -8388608}, {8388609.0f, 8388609}, {16777216.0f, 16777216},
    {-2147483520.0f, -2147483520}, {2147483520.0f, 2147483520},
};

constexpr ExactCase<double> kDoubleCases[] = {
    {0.0, 0},           {-0.0, 0},          {0.5, 1},            {-0.5, -1},            {1.5, 2},
    {-2.5, -3},         {0.49999999999999994, 0}, {-0.49999999999999994, 0}, {0.5000000000000001, 1},
    {1073741823.5, 1073741824}, {-1073741823.5, -1073741824}, {1073741823.4999999, 1073741823},
    {2147483646.5, 2147483647}, {-2147483647.5, -2147483648LL}, {-7.25, -7}, {3.999999999, 4},
};

}  // namespace

TEST(ColorRoundingTest, RoundHalfAwayExactTable)
{
    for (const ExactCase<float>& c : kFloatCases) {
        EXPECT_EQ(Image::RoundHalfAwayExact(c.value), c.rounded) << c.value;
        EXPECT_EQ(Image::RoundHalfAwayExact(c.value), int32_t(std::lround(c.value))) << c.value;
    }
    for (const ExactCase<double>& c : kDoubleCases) {
        EXPECT_EQ(Image::RoundHalfAwayExact(c.value), c.rounded) << c.value;
        EXPECT_EQ(Image::RoundHalfAwayExact(c.value), int32_t(std::lround(c.value))) << c.value;
    }
}

// Every half from -2^18 to 2^18 and the floats on either side of it.
TEST(ColorRoundingTest, RoundHalfAwayExactBesideEveryFloatHalf)
{
    for (int32_t i = -(1 << 18); i < (1 << 18); ++i) {
        // The sum is exact, since these halves need fewer than the 24 significant bits of a float,
        // so v really covers the tie and its two direct neighbours.
        const float half = float(i) + 0.5f;
        for (const float v : {std::nextafter(half, -INFINITY), half, std::nextafter(half, INFINITY)})
            ASSERT_EQ(Image::RoundHalfAwayExact(v), int32_t(std::lround(v))) << v;
    }
}
