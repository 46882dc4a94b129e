#include "geom/Morton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Geom;

namespace {

// Bit by bit: bit k of each biased coordinate goes to bit 3k + axis.
uint64_t ReferenceCode(int32_t x, int32_t y, int32_t z)
{
    const uint32_t u[3] = {uint32_t(x) + 0x100000u, uint32_t(y) + 0x100000u, uint32_t(z) + 0x100000u};
    uint64_t code = 0;
    for (int k = 0; k < 21; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            if (u[axis] & (1u << k))
                code |= uint64_t(1) << (3 * k + axis);
        }
    }
    return code;
}

}  // namespace

TEST(MortonTest, TableEntries)
{
    InitMortonTable();
    EXPECT_EQ(MortonTableEntry(0), 0u);
    EXPECT_EQ(MortonTableEntry(1), 1u);
    EXPECT_EQ(MortonTableEntry(2), 8u);
    EXPECT_EQ(MortonTableEntry(3), 9u);
    uint64_t expected = 0;
    for (int k = 0; k <= 10; ++k)
        expected |= uint64_t(1) << (3 * k);
    EXPECT_EQ(MortonTableEntry(2047), expected);
}

TEST(MortonTest, OriginSetsOnlyTheTopBias)
{
    const uint64_t bias = (uint64_t(1) << 60) | (uint64_t(1) << 61) | (uint64_t(1) << 62);
    for (float scale : {1.0f, 4.0f, 0.001f, 1e6f})
        EXPECT_EQ(MortonCode3({0, 0, 0}, scale), bias) << scale;
    EXPECT_EQ(MortonCode3({-0.0f, 0, -0.0f}, 1), bias);
}

TEST(MortonTest, RoundsHalfAwayFromZero)
{
    struct Case {
        float x;
        int32_t rounded;
    };
    const Case cases[] = {{0.49f, 0}, {0.5f, 1}, {-0.5f, -1}, {-0.49f, 0}, {1.5f, 2}, {-2.5f, -3}, {7.0f, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(MortonCode3({c.x, 0, 0}, 1), ReferenceCode(c.rounded, 0, 0)) << c.x;
    EXPECT_EQ(MortonCode3({0.25f, -1, 2}, 4), ReferenceCode(1, -4, 8));
}

TEST(MortonTest, RandomPointsMatchBitByBitReference)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> coordinate(-(1 << 20), (1 << 20) - 1);
    for (int i = 0; i < 2000; ++i) {
        const int32_t x = coordinate(random), y = coordinate(random), z = coordinate(random);
        EXPECT_EQ(MortonCode3({float(x), float(y), float(z)}, 1), ReferenceCode(x, y, z)) << x << " " << y << " " << z;
    }
    for (const int32_t v : {-(1 << 20), (1 << 20) - 1}) {
        const uint64_t code = MortonCode3({float(v), float(v), float(v)}, 1);
        EXPECT_EQ(code, ReferenceCode(v, v, v));
        EXPECT_EQ(code >> 63, 0u);
    }
}

TEST(MortonTest, OrderIsZOrder)
{
    // Along one axis with the others fixed, codes grow with the coordinate.
    uint64_t previous = 0;
    for (int x = -40; x < 40; ++x) {
        const uint64_t code = MortonCode3({float(x), 3, -5}, 1);
        if (x > -40) {
            EXPECT_GT(code, previous) << x;
        }
        previous = code;
    }
    // The 2x2x2 cell of the origin comes out x first, then y, then z.
    EXPECT_EQ(MortonCode3({1, 0, 0}, 1) - MortonCode3({0, 0, 0}, 1), 1u);
    EXPECT_EQ(MortonCode3({0, 1, 0}, 1) - MortonCode3({0, 0, 0}, 1), 2u);
    EXPECT_EQ(MortonCode3({0, 0, 1}, 1) - MortonCode3({0, 0, 0}, 1), 4u);
}

TEST(MortonTest, OutOfRangeWraps)
{
    // Only the low 21 bits of the biased integer enter the code.
    EXPECT_EQ(MortonCode3({float(1 << 21), 0, 0}, 1), MortonCode3({0, 0, 0}, 1));
    EXPECT_EQ(MortonCode3({float(1 << 20), 0, 0}, 1), ReferenceCode(-(1 << 20), 0, 0));
    // Beyond the integer range the conversion saturates to one fixed key instead of being undefined.
    EXPECT_EQ(MortonCode3({1e30f, 0, 0}, 1), MortonCode3({-1e30f, 0, 0}, 1));
    EXPECT_EQ(MortonCode3({std::nanf(""), 0, 0}, 1), MortonCode3({1e30f, 0, 0}, 1));
}
