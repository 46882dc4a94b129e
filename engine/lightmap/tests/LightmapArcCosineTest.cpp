// LightmapArcCosine against the C library's acosf, bit for bit: spread over
// all floats of [-1, 1], and at the inputs where the two ways part (branch
// borders, the ends, zeros, tiny values whose angle lies at a float's
// rounding border, so that acosf answers).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/lightmap/LightmapArcCosine.h"

TEST(LightmapArcCosineTest, EqualsAcosfAtTheEdges)
{
    const float cases[] = {-1.0f,
                           1.0f,
                           0.0f,
                           -0.0f,
                           0.5f,
                           -0.5f,
                           std::nextafter(0.5f, 0.0f),
                           std::nextafter(-0.5f, 0.0f),
                           std::nextafter(1.0f, 0.0f),
                           std::nextafter(-1.0f, 0.0f),
                           std::bit_cast<float>(0x00000001u),
                           std::bit_cast<float>(0x80800000u),
                           // Angles at a rounding border: left to acosf.
                           std::bit_cast<float>(0x32888280u),
                           std::bit_cast<float>(0x3288827fu),
                           std::bit_cast<float>(0x32888296u)};
    for (float c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(LightmapArcCosine(c)), std::bit_cast<uint32_t>(std::acos(c))) << c;
}

TEST(LightmapArcCosineTest, EqualsAcosfAcrossTheRange)
{
    // Every 4093rd float of either sign up to 1: all exponents, many mantissas.
    int32_t compared = 0;
    for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 4093) {
        for (uint32_t sign : {0u, 0x80000000u}) {
            const float c = std::bit_cast<float>(bits | sign);
            ASSERT_EQ(std::bit_cast<uint32_t>(LightmapArcCosine(c)), std::bit_cast<uint32_t>(std::acos(c))) << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 500000);
}
