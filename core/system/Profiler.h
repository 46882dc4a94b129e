#pragma once
// The lightweight profiler: labelled scopes record begin and end events into
// their thread's buffer, cheaply enough to stay in place everywhere.
//
// Levels: each ProfileScope has a fixed level and records only while the
// global profiling level is at least that: 1 the common scopes, 2 the profiled
// locks, 3, 4, 8 script calls, 9 the hottest (heap, job submission, worker
// wake-ups). Level 0 records nothing, level 9 everything. A scope decides once,
// at construction, so an open scope always records its end event.
//
// Events: {ticks of the tick source, label}; a null label ends the most recent
// open event of the same thread. Labels are static texts such as
// "MapRenderer::SetupMap [precache]".
//
// Buffers: every ThreadContext carries a ProfilerContext as its member
// `profiler`; threads without a ThreadContext share the fallback context,
// whose events never reach the global list. FlushThreadEvents moves a thread's
// events to the global list, tagged with the thread's name; the profiler view
// takes them from there once per frame.
//
// Concurrency: a context's spin lock guards its arrays (written by its thread,
// read by the flushing one); the profiler mutex guards the global list and the
// thread-name map. A thread records nothing while its suspend count is
// non-zero, which keeps recording from recursing through the heap's own
// scopes while a buffer grows.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/threads/Mutex.h"

class String;
struct ThreadContext;

struct ProfilerEvent {
    uint64_t ticks;
    const char* label;                               // null: end event
};

// The profiler part of a ThreadContext.
struct ProfilerContext {
    Array<ProfilerEvent> events;                     // being recorded
    Array<ProfilerEvent> handOver;                   // the last batch taken by a flush
    SpinLock lock;
};

// An event of the global list.
struct ProfilerRecord {
    uint64_t ticks;
    const char* label;                               // null: end event
    const String* threadName;                        // shared by all records of a thread
};

namespace Profiler {

extern int32_t g_level;                              // read through GetMode; the address is bound by scripts

void StartUp();                                      // core start-up: the profiler mutex
void Shutdown();                                     // core shut-down: the global list and names freed

inline int32_t GetMode() { return __atomic_load_n(&g_level, __ATOMIC_RELAXED); }
inline void SetMode(int32_t level) { __atomic_store_n(&g_level, level, __ATOMIC_RELAXED); }
inline int32_t* ModeAddress() { return &g_level; }

ThreadContext* CurrentContext();                     // the calling thread's, else the fallback
ThreadContext* FallbackContext();

void BeginEvent(ThreadContext* context, const char* label);
void EndEvent(ThreadContext* context);
void AddEvent(ThreadContext* context, const char* label);   // nothing while suspended

void FlushThreadEvents(ThreadContext* context);     // the fallback context's events are dropped
void FlushAllThreads();                              // every registered thread; once per frame
void TakeEvents(Array<ProfilerRecord>& out);         // copies the global list and empties it
void CopyEvents(Array<ProfilerRecord>& out);
void ClearEvents();

void Suspend();                                      // per thread, counted
void Resume();

}  // namespace Profiler

// A labelled interval in the calling thread's buffer.
class ProfileScope {
public:
    explicit ProfileScope(const char* label, int32_t level = 1) : depth_(Profiler::GetMode() - level)
    {
        if (depth_ >= 0)
            Begin(label);
    }
    ~ProfileScope()
    {
        if (depth_ >= 0)
            Profiler::EndEvent(context_);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    void Begin(const char* label);

    ThreadContext* context_ = nullptr;
    int32_t depth_;                                  // below 0: not recording
};
