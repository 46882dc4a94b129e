#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/tests/TestFolder.h"
#include "geom/Half.h"
#include "geom/tests/NumpyOracle.h"

namespace {

using Geom::FloatToHalf;
using Geom::HalfToFloat;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(Half, FloatToHalfRows)
{
    const struct {
        float value;
        uint16_t half;
    } kRows[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},                 // largest finite half
        {65505.0f, 0x7C00},                 // beyond it: infinity, never the largest finite
        {-65505.0f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {-0.0f, 0x0000},                    // negative zero encodes as +0
        {0.0f, 0x0000},
        {1e-5f, 0x0000},                    // flushed: no subnormals are produced
        {-1e-5f, 0x8000},
        {6.103515625e-05f, 0x0400},         // 2^-14, the smallest normal half
        {6.1035152e-05f, 0x0000},           // just below it
        {2047.9f, 0x6800},                  // the mantissa rounds up into the next exponent
        {0.5f, 0x3800},
        {1.00048828125f, 0x3C01},           // 1 + 2^-11: half up
        {1.00048816f, 0x3C00},              // just below the half
        {-3.140625f, 0xC248},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
        {-std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FloatToHalf(row.value), row.half);
    }
}

TEST(Half, HalfToFloatRows)
{
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Bits(HalfToFloat(0xFE00)), 0x7FC00000u);
    EXPECT_EQ(Bits(HalfToFloat(0x7C01)), 0x7FC00000u);
    EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);  // -0 keeps its sign
}

// Every normal half survives the round trip; subnormals flush to a signed zero.
TEST(Half, RoundTripOfEveryHalf)
{
    for (uint32_t h = 0; h < 0x10000; ++h) {
        uint16_t half = uint16_t(h);
        uint32_t exponent = (h >> 10) & 0x1F;
        uint16_t expected = half;
        if (exponent == 0x1F && (h & 0x3FF) != 0)
            expected = 0x7FFF;
        else if (exponent == 0)
            expected = (h & 0x8000) && (h & 0x3FF) ? 0x8000 : 0;  // -0 encodes as +0
        ASSERT_EQ(FloatToHalf(HalfToFloat(half)), expected) << std::hex << h;
    }
}

// The decoder against numpy's float16 -> float32 for all 65,536 inputs.
TEST(Half, HalfToFloatMatchesNumpy)
{
    TestFolder folder;
    const char* program = "import sys\n"
                          "import numpy as np\n"
                          "np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)"
                          ".astype(np.float32).view(np.uint32).astype('<u4').tofile(sys.argv[2])\n";
    if (!NumpyOracle::Run(folder, program, "", "table.bin"))
        GTEST_SKIP() << "python3 with numpy (Debian: python3-numpy) is not available";
    const std::string bytes = folder.Read("table.bin");
    ASSERT_EQ(bytes.size(), 65536u * 4u);
    int32_t mismatches = 0;
    for (uint32_t h = 0; h < 0x10000; ++h) {
        uint32_t expected;
        std::memcpy(&expected, bytes.data() + 4 * h, 4);
        if ((expected & 0x7F800000u) == 0x7F800000u && (expected & 0x007FFFFFu) != 0)
            expected = 0x7FC00000u;  // every NaN decodes to the one quiet NaN
        uint32_t actual = Bits(HalfToFloat(uint16_t(h)));
        if (actual != expected && ++mismatches <= 5)
            ADD_FAILURE() << std::hex << "half 0x" << h << ": 0x" << actual << " instead of 0x" << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
