#pragma once
// The profiler view's built frame: the spans of one frame, per thread, in
// rows the view only draws. A span is one execution of one profiler scope;
// a row is a run of one thread's spans that do not overlap, ordered by start.
// Times are ticks of the timer the events were stamped with.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

struct ProfilerSpan {
    uint64_t start;
    uint64_t end;
    uint64_t self;                                   // end - start less the spans nested directly in it, >= 0
    const char* label;                               // the scope's static label text
    int32_t beginIndex;                              // the begin event's index in the event ring
};

struct ProfilerRow {
    String name;                                     // the thread's name
    Array<ProfilerSpan> spans;                       // ordered by start, none overlapping
    double value = 0.0;                              // sort key: minus the row's total ticks (mode 2)
};

// A scope whose begin event has no end event yet.
struct OpenScope {
    uint64_t start;
    const char* label;
    int32_t beginIndex;
};
