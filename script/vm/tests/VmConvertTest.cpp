// The written-out conversions at their boundaries.
#include "script/vm/VmConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fractions drop toward zero before the range is judged, so 2147483647.999 still fits as
// INT32_MAX, while 2147483648.0, NaN and both infinities give INT32_MIN. That result alone
// therefore can't tell a real minimum from a failed conversion.
TEST(VmConvert, FloatAndDoubleToIntTruncateOrGiveTheIndefiniteValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0}, {-0.9, 0}, {2147483647.999, INT32_MAX}, {-2147483648.999, INT32_MIN}, {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN}, {nan, INT32_MIN}, {inf, INT32_MIN}, {-inf, INT32_MIN}, {-1e300, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VmConvert::DoubleToInt(c.in), c.out) << c.in;
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest that fits and the next
    // one up is already out of range.
    EXPECT_EQ(VmConvert::FloatToInt(2147483520.0f), 2147483520);
    EXPECT_EQ(VmConvert::FloatToInt(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(VmConvert::FloatToInt(2147483648.0f), INT32_MIN);
}

// -3.9 truncates to -3, whose low word is 4294967293, and 2^32 + 1 leaves 1. Inputs beyond the
// signed 64-bit range, and NaN, give 0.
TEST(VmConvert, ToUnsignedKeepsTheLow32BitsOfThe64BitTruncation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        uint32_t out;
    } cases[] = {
        {3.9, 3u}, {-3.9, 4294967293u}, {4294967295.5, 4294967295u}, {4294967296.0, 0u}, {4294967297.0, 1u},
        {-9223372036854775808.0, 0u}, {9223372036854775808.0, 0u}, {nan, 0u}, {inf, 0u}, {-inf, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VmConvert::DoubleToUInt(c.in), c.out) << c.in;
    EXPECT_EQ(VmConvert::FloatToUInt(-1.0f), 0xffffffffu);
}

TEST(VmConvert, DivisionByMinusOneNeverFaults)
{
    // The true quotient, 2147483648, has no int32_t value, and a plain C++ division here would be
    // undefined.
    EXPECT_EQ(VmConvert::DivideInt(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(VmConvert::RemainderInt(INT32_MIN, -1), 0);
    EXPECT_EQ(VmConvert::DivideInt(7, -1), -7);
    EXPECT_EQ(VmConvert::DivideInt(-7, 2), -3);
    // The remainder takes the dividend's sign: -3 * 2 + -1 is -7.
    EXPECT_EQ(VmConvert::RemainderInt(-7, 2), -1);
    EXPECT_EQ(VmConvert::RemainderInt(7, -2), 1);
}

TEST(VmConvert, UnsignedToFloatRoundsOnce)
{
    // Through double the value is exact; a direct two-step rounding could differ.
    EXPECT_EQ(VmConvert::UIntToFloat(0xffffffffu), 4294967296.0f);
    // Floats from 2^31 up are 256 apart, so adding 0x80 lands exactly halfway and 0x81 just past
    // it.
    EXPECT_EQ(VmConvert::UIntToFloat(0x80000080u), 2147483648.0f);  // a tie rounds to even
    EXPECT_EQ(VmConvert::UIntToFloat(0x80000081u), 2147483904.0f);
}

}  // namespace
