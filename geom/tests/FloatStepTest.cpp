#include "geom/FloatStep.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using Geom::NextFloatToward;
using FloatStepLimits = std::numeric_limits<float>;

uint32_t StepBits(float f) { return std::bit_cast<uint32_t>(f); }

// Every pair of a table of values at the edges of the format: signed zeros,
// the smallest and largest denormals, the smallest normal, values across a
// change of exponent, the largest finite, infinities and NaN; the same bits
// as the library's nextafter, NaN included.
TEST(FloatStepTest, TableOfEdgesAnswersAsTheLibrary)
{
    const float values[] = {0.0f,
                            -0.0f,
                            FloatStepLimits::denorm_min(),
                            -FloatStepLimits::denorm_min(),
                            std::bit_cast<float>(0x007FFFFFu),   // the largest denormal
                            -std::bit_cast<float>(0x007FFFFFu),
                            FloatStepLimits::min(),
                            -FloatStepLimits::min(),
                            1.0f,
                            -1.0f,
                            std::bit_cast<float>(0x3F7FFFFFu),   // just below 1
                            1.5f,
                            -2.0f,
                            1e-37f,
                            1e37f,
                            -1e37f,
                            FloatStepLimits::max(),
                            -FloatStepLimits::max(),
                            FloatStepLimits::infinity(),
                            -FloatStepLimits::infinity(),
                            FloatStepLimits::quiet_NaN()};
    int32_t steps = 0;
    for (float from : values)
        for (float toward : values) {
            const float want = std::nextafter(from, toward);
            const float got = NextFloatToward(from, toward);
            EXPECT_EQ(StepBits(got), StepBits(want)) << "from " << from << " (" << std::hex << StepBits(from) << ") toward "
                                             << toward << " (" << StepBits(toward) << ")";
            steps += StepBits(want) != StepBits(from);
        }
    EXPECT_GT(steps, 300);
}

// Random bit patterns (any exponent, denormals and NaN payloads included)
// stepped toward the walk's ends and toward each other.
TEST(FloatStepTest, RandomPatternsAnswerAsTheLibrary)
{
    std::mt19937 random(17);
    const float ends[] = {1e37f, -1e37f, FloatStepLimits::infinity(), -FloatStepLimits::infinity(), 0.0f, -0.0f};
    for (int32_t i = 0; i < 20000; ++i) {
        const float from = std::bit_cast<float>(uint32_t(random()));
        const float other = std::bit_cast<float>(uint32_t(random()));
        for (float toward : {ends[i % 6], other}) {
            ASSERT_EQ(StepBits(NextFloatToward(from, toward)), StepBits(std::nextafter(from, toward)))
                << std::hex << StepBits(from) << " toward " << StepBits(toward);
        }
    }
}

}  // namespace
