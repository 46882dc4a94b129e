/*
 * Both stopwatches keep a start reading, a stored result and a running flag. While running, the
 * elapsed time is the clock minus the start; once stopped, the stored result answers. The scoped
 * timers stop their watch in the destructor and log what it returns.
 */
#include "core/system/Stopwatch.h"

#include "core/system/Log.h"
#include "core/system/Timer.h"

void Stopwatch::Start()
{
    running_ = 1;
    start_ = Timer::Milliseconds();
}

uint32_t Stopwatch::Restart()
{
    // One reading ends this interval and starts the next, so no time is lost between them. The
    // unsigned difference survives one wrap of the clock: start 0xFFFFFFF0 and now 0x10 give 32.
    uint32_t now = Timer::Milliseconds();
    if (running_)
        elapsed_ = now - start_;
    start_ = now;
    running_ = 1;
    return elapsed_;
}

uint32_t Stopwatch::Stop()
{
    if (running_) {
        elapsed_ = Timer::Milliseconds() - start_;
        running_ = 0;
    }
    return elapsed_;
}

uint32_t Stopwatch::Elapsed() const { return running_ ? Timer::Milliseconds() - start_ : elapsed_; }

void PreciseStopwatch::Start()
{
    running_ = true;
    start_ = Timer::Ticks();
}

uint64_t PreciseStopwatch::Lap()
{
    uint64_t now = Timer::Ticks();
    if (running_)
        elapsed_ = Timer::TicksToMicroseconds(start_, now);
    start_ = now;
    running_ = true;
    return elapsed_;
}

uint64_t PreciseStopwatch::Stop()
{
    if (running_) {
        elapsed_ = Timer::TicksToMicroseconds(start_, Timer::Ticks());
        running_ = false;
    }
    return elapsed_;
}

uint64_t PreciseStopwatch::Elapsed() const
{
    return running_ ? Timer::TicksToMicroseconds(start_, Timer::Ticks()) : elapsed_;
}

ScopedTimer::~ScopedTimer() { LogLine::Printf("%s took %d msec", label_, int(watch_.Stop())); }

ScopedTimerUs::~ScopedTimerUs() { LogLine::Printf("%s took %lld usec", label_, static_cast<long long>(watch_.Stop())); }
