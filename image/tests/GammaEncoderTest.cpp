/*
 * Holds the gamma encoder's search to the bytes that powf gives. One encoder is prepared for many
 * encodes and answers through Encode, while a second one, never prepared, is the reference through
 * EncodeByPow. The other tests cover the linear table and the cases where PrepareFor declines and
 * Encode has to agree with powf all the same.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "image/Color.h"
#include "image/bitmap/GammaEncoder.h"

namespace {

// Enough encodes for PrepareFor to choose the search; the 16 used further down are too few.
constexpr int64_t kManyEncodes = int64_t(1) << 20;

// The least non-negative float that powf encodes as byte or more, by
// bisection over the floats' bit patterns (which order like the floats).
uint32_t FirstBitsEncodedAs(const Image::GammaEncoder& encoder, uint32_t byte)
{
    // The answer stays within low..high, which needs 2.0 to encode as byte or more and the encode
    // never to fall as the float grows.
    uint32_t low = 0;
    uint32_t high = std::bit_cast<uint32_t>(2.0f);
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (encoder.EncodeByPow(std::bit_cast<float>(middle)) >= byte)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Across the floats around each step of the encode by powf, random averages
// and the far values, the search answers as powf.
void ExpectSearchEncodesAsPow(float gamma)
{
    SCOPED_TRACE(gamma);
    Image::GammaEncoder byPow(gamma);
    Image::GammaEncoder searched(gamma);
    ASSERT_TRUE(searched.PrepareFor(kManyEncodes));
    int32_t mismatches = 0;
    for (uint32_t byte = 1; byte < 256; ++byte) {
        const uint32_t step = FirstBitsEncodedAs(byPow, byte);
        // The start is held at 0 because step - 256 would wrap to a huge unsigned number and the
        // loop would not run.
        for (uint32_t bits = step < 256 ? 0 : step - 256; bits <= step + 256; ++bits) {
            const float average = std::bit_cast<float>(bits);
            mismatches += searched.Encode(average) != byPow.EncodeByPow(average);
        }
    }
    EXPECT_EQ(mismatches, 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> averages(0.0f, 1.01f);
    for (int32_t i = 0; i < 20000; ++i) {
        const float average = averages(random);
        ASSERT_EQ(searched.Encode(average), byPow.EncodeByPow(average)) << average;
    }
    const float far[] = {0.0f, -0.0f, 1.0f, 2.0f, 3.5f, 1e30f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (float average : far)
        EXPECT_EQ(searched.Encode(average), byPow.EncodeByPow(average)) << average;
}

TEST(GammaEncoder, SearchGivesTheBytesOfPow)
{
    // At gamma 40 even the smallest denormal encodes well above 0, so the lowest steps fall
    // together at the start of the bit patterns.
    for (float gamma : {2.2f, 1.8f, 0.45f, 40.0f})
        ExpectSearchEncodesAsPow(gamma);
}

TEST(GammaEncoder, LinearValuesAreTheGammaTable)
{
    float table[256];
    Image::BuildGammaTable(table, 2.2f);
    const Image::GammaEncoder encoder(2.2f);
    for (uint32_t byte = 0; byte < 256; ++byte)
        ASSERT_EQ(encoder.Linear(byte), table[byte]) << byte;
    EXPECT_EQ(encoder.EncodeByPow(table[186]), 186u);
    // The average is 0.5, and 0.5 to the power 1 / 2.2 is about 0.73, which times 255 gives 186.
    EXPECT_EQ(encoder.EncodeByPow((table[0] + table[255]) / 2.0f), 186u);   // black and white averaged
}

TEST(GammaEncoder, SearchOnlyWhereItPaysAndForAPositiveFiniteGamma)
{
    Image::GammaEncoder few(2.2f);
    EXPECT_FALSE(few.PrepareFor(16));
    EXPECT_EQ(few.Encode(0.5f), few.EncodeByPow(0.5f));
    for (float gamma : {0.0f, -2.2f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(gamma);
        Image::GammaEncoder encoder(gamma);
        EXPECT_FALSE(encoder.PrepareFor(kManyEncodes));
        for (float average : {0.0f, 0.25f, 1.0f})
            EXPECT_EQ(encoder.Encode(average), encoder.EncodeByPow(average));
    }
}

}  // namespace
