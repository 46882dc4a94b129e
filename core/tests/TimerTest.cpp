/*
 * Checks the tick conversions and both stopwatches, using real sleeps for the true clock and, for
 * exact results, FakeClock, which makes Timer read a counter that the test sets by hand.
 */
#include "core/system/Stopwatch.h"
#include "core/system/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

uint64_t g_fakeTicks = 0;
uint64_t FakeTicks() { return g_fakeTicks; }

// Runs the tick source on a counter the test moves; Init restores the counter.
class FakeClock {
public:
    FakeClock(uint64_t frequency, bool highResolution)
    {
        // The counter is shared by the whole file, so each clock starts it at zero again before
        // Timer reads it.
        g_fakeTicks = 0;
        Timer::SetTickSource(&FakeTicks, frequency, highResolution);
    }
    ~FakeClock() { Timer::Init(); }
};

TEST(Timer, InitSelectsTheTenMegahertzCounter)
{
    Timer::Init();
    EXPECT_TRUE(Timer::IsHighResolution());
    EXPECT_EQ(Timer::Frequency(), 10000000u);
    uint64_t a = Timer::Ticks();
    std::this_thread::sleep_for(2ms);
    uint64_t b = Timer::Ticks();
    EXPECT_GE(Timer::TicksToMicroseconds(a, b), 2000u);
    EXPECT_EQ(Timer::MillisecondFrequency(), 1000u);
    EXPECT_FALSE(Timer::IsMillisecondClockHighResolution());
}

TEST(Timer, TicksToMicroseconds)
{
    struct Case {
        uint64_t frequency;
        bool highResolution;
        uint64_t start, end, expected;
    };
    // 21 days are near the most that ticks times 1000000 can hold in 64 bits: about 1.81e19
    // against 1.84e19.
    const uint64_t day = 86400ull * 10000000;    // 10 MHz ticks
    // In the wrapped case the low halves go from 0xFFFFFFFE to 1, a distance of 3 ms, hence 3000.
    const Case cases[] = {
        {10000000, true, 0, 10, 1},
        {10000000, true, 5, 14, 0},                // truncated
        {10000000, true, 100, 10000100, 1000000},
        {10000000, true, 0, 21 * day, 21ull * 86400 * 1000000},
        {1000, false, 0x1FFFFFFFFull, 0x200000001ull, 2000},   // only the low 32 bits count
        {1000, false, 0xFFFFFFFEull, 0x100000001ull, 3000},    // wrapped
        {1000, false, 7, 7, 0},
    };
    for (const Case& c : cases) {
        FakeClock clock(c.frequency, c.highResolution);
        EXPECT_EQ(Timer::TicksToMicroseconds(c.start, c.end), c.expected) << c.start << " " << c.end;
    }
}

TEST(Timer, MillisecondClockIsMonotonic)
{
    uint32_t a = Timer::Milliseconds();
    std::this_thread::sleep_for(3ms);
    uint32_t b = Timer::Milliseconds();
    // Unsigned subtraction gives the right distance even if the counter wraps between the two
    // readings.
    EXPECT_GE(b - a, 2u);
    EXPECT_LT(b - a, 5000u);
    EXPECT_EQ(uint32_t(Timer::MillisecondTicks() >> 32), 0u);
}

TEST(Stopwatch, FreshRestartReturnsZeroAndStarts)
{
    Stopwatch watch;
    EXPECT_EQ(watch.Elapsed(), 0u);
    EXPECT_EQ(watch.Restart(), 0u);
    std::this_thread::sleep_for(3ms);
    EXPECT_GE(watch.Elapsed(), 2u);
}

TEST(Stopwatch, StopTwiceReturnsTheSameResult)
{
    Stopwatch watch;
    watch.Start();
    std::this_thread::sleep_for(3ms);
    uint32_t first = watch.Stop();
    EXPECT_GE(first, 2u);
    std::this_thread::sleep_for(3ms);
    EXPECT_EQ(watch.Stop(), first);
    EXPECT_EQ(watch.Elapsed(), first);
}

TEST(PreciseStopwatch, OperationsOnTheTickSource)
{
    FakeClock clock(10000000, true);
    PreciseStopwatch watch;
    EXPECT_EQ(watch.Lap(), 0u);                    // never started
    // At 10 ticks per microsecond, 25 ticks are cut from 2.5 to 2. Lap restarts at 25, so 125
    // gives 100 ticks or 10, which a further Stop repeats until Start measures again from 1000.
    g_fakeTicks = 25;
    EXPECT_EQ(watch.Elapsed(), 2u);
    EXPECT_EQ(watch.Lap(), 2u);                    // restarts at 25
    g_fakeTicks = 125;
    EXPECT_EQ(watch.Stop(), 10u);
    g_fakeTicks = 1000;
    EXPECT_EQ(watch.Stop(), 10u);
    EXPECT_EQ(watch.Elapsed(), 10u);
    watch.Start();
    g_fakeTicks = 1010;
    EXPECT_EQ(watch.Elapsed(), 1u);
}

TEST(PreciseStopwatch, MillisecondSourceMeasuresInSteps)
{
    // One tick is a whole millisecond here, so results move in steps of 1000: the reading 7 gives
    // 7000.
    FakeClock clock(1000, false);
    PreciseStopwatch watch;
    watch.Start();
    for (uint64_t ms : {0, 1, 2, 7}) {
        g_fakeTicks = ms;
        EXPECT_EQ(watch.Elapsed(), ms * 1000);
    }
}

}  // namespace
