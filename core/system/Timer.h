#pragma once
// The process-wide clocks.
//
// The tick source feeds the microsecond stopwatches and the profiler. Until
// Timer::Init it is the millisecond clock (frequency 1000, not high-resolution);
// Init switches it to the high-resolution counter, which ticks at 10 MHz, so
// TicksToMicroseconds overflows only for differences above about 21 days.
// The millisecond clock is separate: it keeps running in milliseconds whatever
// the tick source, and the millisecond stopwatches and the audio system read it.
#include <cstdint>

namespace Timer {

using TickSource = uint64_t (*)();

void Init();                                      // core start-up: the high-resolution counter
void Shutdown();                                  // core shut-down

uint64_t Ticks();                                 // the tick source
uint64_t Frequency();                             // ticks per second
bool IsHighResolution();
// Unsigned difference of two readings of the tick source; the millisecond
// source compares only the low 32 bits, so its readings may wrap.
uint64_t TicksToMicroseconds(uint64_t start, uint64_t end);

uint32_t Milliseconds();                          // monotonic milliseconds, cut to 32 bits (wraps after 49 days)
uint64_t MillisecondTicks();                      // the same as a tick source: upper 32 bits 0
constexpr uint32_t MillisecondFrequency() { return 1000; }
constexpr bool IsMillisecondClockHighResolution() { return false; }

// Replaces the tick source, e.g. to run the microsecond clocks on the
// millisecond one; Init restores the counter.
void SetTickSource(TickSource source, uint64_t frequency, bool highResolution);

}  // namespace Timer
