#include "core/system/Timer.h"

#include "core/os/OsClock.h"

namespace {

Timer::TickSource g_tickSource = &Timer::MillisecondTicks;
uint64_t g_frequency = Timer::MillisecondFrequency();
bool g_highResolution = false;

}  // namespace

namespace Timer {

// Linux has no system-wide timer period to raise: sleeps and waits already
// wake within well under a millisecond, so there is nothing to begin or end.
void Init() { SetTickSource(&OsClock::Ticks, OsClock::kTickFrequency, true); }
void Shutdown() {}

uint64_t Ticks() { return g_tickSource(); }
uint64_t Frequency() { return g_frequency; }
bool IsHighResolution() { return g_highResolution; }

uint64_t TicksToMicroseconds(uint64_t start, uint64_t end)
{
    if (g_highResolution)
        return (end - start) * 1000000u / g_frequency;
    return uint64_t(uint32_t(end) - uint32_t(start)) * 1000u;
}

uint32_t Milliseconds() { return OsClock::Milliseconds(); }
uint64_t MillisecondTicks() { return OsClock::Milliseconds(); }

void SetTickSource(TickSource source, uint64_t frequency, bool highResolution)
{
    g_tickSource = source;
    g_frequency = frequency;
    g_highResolution = highResolution;
}

}  // namespace Timer
