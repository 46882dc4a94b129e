/*
 * Collects timestamped begin and end events, an end being an event with a null label. Each thread
 * appends to its context's buffer under a spin lock; a flush moves that buffer into the global
 * list under the mutex and adds the thread's name. Readers then take or copy the global list,
 * which needs StartUp to have created the mutex.
 */
#include "core/system/Profiler.h"

#include <new>

#include "core/containers/HashMap.h"
#include "core/text/String.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadContext.h"
#include "core/system/Timer.h"

namespace {

struct ProfilerState {
    Mutex* mutex = nullptr;                          // exists from start-up to shut-down
    Array<ProfilerRecord> records;                   // the global event list
    HashMap<String, String*> threadNames;            // one shared name per thread name
};

ProfilerState g_state;
// Serves threads without a ThreadContext; it has no owner, so its events are
// never handed on.
ThreadContext g_fallbackContext;
__thread int32_t t_suspendCount = 0;

// Recording allocates; the raised count keeps the heap's scopes from
// recording into the buffer being grown.
class SuspendScope {
public:
    SuspendScope() { ++t_suspendCount; }
    ~SuspendScope() { --t_suspendCount; }
};

// Call with the global mutex held, since it guards the map. Null when memory runs out; the flush
// then records its events without a name.
const String* SharedThreadName(const String& name)
{
    auto entry = g_state.threadNames.FindOrAdd(name);
    if (!entry)
        return nullptr;
    // The name is a heap object of its own, so its address stays the same when the map grows.
    if (!entry.Value())
        entry.Value() = new (std::nothrow) String(name);
    return entry.Value();
}

}  // namespace

namespace Profiler {

int32_t g_level = 0;

void StartUp()
{
    if (!g_state.mutex)
        g_state.mutex = new Mutex(true);
    g_fallbackContext.AddRef();
}

// The mutex is deleted without being held, so no other thread may be flushing or reading the list
// by now. Later flushes see the null mutex and discard their events.
void Shutdown()
{
    delete g_state.mutex;
    g_state.mutex = nullptr;
    g_state.records.Free();
    for (auto& entry : g_state.threadNames)
        delete entry.value;
    g_state.threadNames.Free();
    SpinLockScope hold(g_fallbackContext.profiler.lock);
    g_fallbackContext.profiler.events.Free();
}

ThreadContext* CurrentContext()
{
    ThreadContext* context = Thread::CurrentContext();
    return context ? context : &g_fallbackContext;
}

ThreadContext* FallbackContext() { return &g_fallbackContext; }

void BeginEvent(ThreadContext* context, const char* label) { AddEvent(context, label); }
void EndEvent(ThreadContext* context) { AddEvent(context, nullptr); }

void AddEvent(ThreadContext* context, const char* label)
{
    // Tested before the lock is taken: an event raised while Add grows the buffer would otherwise
    // ask for the spin lock its own thread holds.
    if (t_suspendCount != 0)
        return;
    SuspendScope suspend;
    ProfilerContext& profiler = context->profiler;
    SpinLockScope hold(profiler.lock);
    // The ticks are read under the lock, so entries are stamped in the order they are stored, even
    // when threads share the fallback context.
    profiler.events.Add(ProfilerEvent{Timer::Ticks(), label});
}

void FlushThreadEvents(ThreadContext* context)
{
    // Before start-up and after shut-down there is no list to hand over to.
    if (!g_state.mutex) {
        SuspendScope suspend;
        SpinLockScope hold(context->profiler.lock);
        context->profiler.events.Clear();
        return;
    }
    MutexLock lock(g_state.mutex);
    ProfilerContext& profiler = context->profiler;
    {
        SuspendScope suspend;
        SpinLockScope hold(profiler.lock);
        // Copying to handOver, which the mutex guards, lets the spin lock go before the slower
        // name lookup and list growth. Events recorded meanwhile land in the emptied buffer and
        // wait for the next flush.
        profiler.handOver.Assign(profiler.events);
        profiler.events.Clear();
    }
    if (!context->owner)
        return;
    const String* name = SharedThreadName(context->owner->GetName());
    for (const ProfilerEvent& event : profiler.handOver)
        g_state.records.Add(ProfilerRecord{event.ticks, event.label, name});
}

void FlushAllThreads()
{
    Thread::ForEachRegistered(Delegate<void(Thread*)>::FromFunction([](Thread* thread) {
        if (ThreadContext* context = thread->Context())
            FlushThreadEvents(context);
    }));
}

void TakeEvents(Array<ProfilerRecord>& out)
{
    MutexLock lock(g_state.mutex);
    // Copy and clear share one lock, so no event flushed in between is lost.
    out.Assign(g_state.records);
    g_state.records.Clear();
}

void CopyEvents(Array<ProfilerRecord>& out)
{
    MutexLock lock(g_state.mutex);
    out.Assign(g_state.records);
}

void ClearEvents()
{
    MutexLock lock(g_state.mutex);
    g_state.records.Clear();
}

// Counts per thread, so calls nest and each Suspend needs its Resume on the same thread.
void Suspend() { ++t_suspendCount; }
void Resume() { --t_suspendCount; }

}  // namespace Profiler

void ProfileScope::Begin(const char* label)
{
    context_ = Profiler::CurrentContext();
    Profiler::BeginEvent(context_, label);
}
