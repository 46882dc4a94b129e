/*
 * Checks by table how a latency in seconds becomes unsigned microseconds: truncated toward zero, 0
 * for negative values and NaN, and UINT_MAX past the range.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

#include "audio/playback/AlsaPlayback.h"

namespace {

struct LatencyCase {
    float seconds;
    unsigned microseconds;
};

TEST(AlsaLatencyTest, ConvertsToMicrosecondsWithinTheParameterRange)
{
    // A 32-bit unsigned ends at 4294967295 microseconds, about 4294.97 seconds, so 4096 s still
    // fits while 4295 s would need 4295000000.
    const LatencyCase cases[] = {
        {0.05f, 50000},
        {0.1f, 100000},
        {1.0f, 1000000},
        {4096.0f, 4096000000u},                  // near the top, still in range
        {2.5e-7f, 0},                            // under a microsecond truncates
        {0.0f, 0},
        {-0.0f, 0},
        {-1.0f, 0},
        {-INFINITY, 0},
        {NAN, 0},
        {4295.0f, UINT_MAX},                     // just past the range
        {1.0e6f, UINT_MAX},
        {FLT_MAX, UINT_MAX},
        {INFINITY, UINT_MAX},
    };
    for (const LatencyCase& c : cases)
        EXPECT_EQ(AlsaPlayback::LatencyMicroseconds(c.seconds), c.microseconds) << c.seconds;
}

}  // namespace
