#pragma once
// Stopwatches: Stopwatch counts milliseconds on the millisecond clock,
// PreciseStopwatch microseconds on the tick source (in steps of 1000 while the
// tick source is the millisecond clock). The scoped timers log their label and
// the time between construction and destruction.
#include <cstdint>

class Stopwatch {
public:
    void Start();
    uint32_t Restart();                           // the elapsed time so far (0 when never started), then Start
    uint32_t Stop();                              // the elapsed time; again the same when already stopped
    uint32_t Elapsed() const;                     // so far while running, else the stored result

private:
    uint32_t start_ = 0;                          // ms
    uint32_t elapsed_ = 0;                        // ms
    int32_t running_ = 0;
};

class PreciseStopwatch {
public:
    void Start();
    uint64_t Lap();                               // as Stopwatch::Restart
    uint64_t Stop();
    uint64_t Elapsed() const;

private:
    uint64_t start_ = 0;                          // ticks
    uint64_t elapsed_ = 0;                        // us
    bool running_ = false;
};

// Logs "<label> took <n> msec" at destruction.
class ScopedTimer {
public:
    explicit ScopedTimer(const char* label) : label_(label) { watch_.Start(); }
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    const char* label_;
    Stopwatch watch_;
};

// Logs "<label> took <n> usec" at destruction.
class ScopedTimerUs {
public:
    explicit ScopedTimerUs(const char* label) : label_(label) { watch_.Start(); }
    ~ScopedTimerUs();
    ScopedTimerUs(const ScopedTimerUs&) = delete;
    ScopedTimerUs& operator=(const ScopedTimerUs&) = delete;

private:
    const char* label_;
    PreciseStopwatch watch_;
};
