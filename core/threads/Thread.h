#pragma once
// Thread: an operating-system thread as a reference-counted object whose body
// is a Delegate or an overridden Run, and the per-thread state every thread of
// the core relies on.
//
// Per-thread state (zero on threads not started through Thread):
//   index          1, 2, 3 ... in the order of Start calls; 0 for the main
//                  thread and foreign threads. Picks the pool shard.
//   TempStorage    the Thread's own (core/memory/TempStorage.h).
//   ThreadContext  allocated when the thread starts (core/threads/ThreadContext.h).
//
// Lifecycle: created -> started (Run executes) -> body returned (its profiler
// events flushed; the object keeps its handle and stays registered) -> joined (context released, block
// of temporary storage released, unregistered) -> destroyed; a joined thread
// may be started again. Destroying a started thread joins it first; a
// subclass whose RequestStop wakes its body joins in its own destructor,
// since the base destructor no longer reaches the override.
//
// The main thread is represented by a static Thread that is never started;
// InitMainThread gives it the same per-thread state.
//
// Concurrency: the registered-thread set is guarded by the thread-set mutex;
// the thread counter and the stop-request count change atomically. The rest
// of a Thread belongs to the thread that creates and joins it.
#include <cstddef>
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/memory/TempStorage.h"
#include "core/os/OsThread.h"

struct ThreadContext;

class Thread : public RefCounted {
public:
    using Body = Delegate<void()>;

    // Every thread's stack. Deep frames hold buffers of 64,000 (string
    // building), 16,000 (log lines) and 14,000 bytes, so chains of them need a
    // few hundred kB at most; 1 MiB gives ample margin, and unlike the
    // system's 8 MiB default it does not eat the 32-bit address space the
    // heap segments need when a job thread runs on every core.
    static constexpr size_t kStackSize = size_t(1) << 20;

    Thread();                                        // empty body and name, not started
    ~Thread() override;                              // joins first unless a stop is already requested

    virtual void RequestStop() {}                    // a subclass wakes its body here
    // False when already started or when the system refuses a thread. An
    // unnamed thread is named "0x" and its object's address in hexadecimal.
    virtual bool Start();
    virtual void Run() { body_.Invoke(); }

    // Runs this Thread's body on the calling thread as if it had been started:
    // the Thread's temporary storage, a fresh context and the next index
    // become the calling thread's, the thread is registered, Run executes and
    // its profiler events are flushed. Then the calling thread gets its own
    // state back and the Thread is left as a joined one (context released,
    // block released, unregistered; the index stays). False, running nothing,
    // when the Thread is started.
    bool AttachCurrent();

    // Nothing without a handle. Else a stop request raised (before
    // RequestStop, so that a body it wakes sees it) and held while waiting
    // without time-out, then the thread's state released.
    void Join();
    void JoinAndDelete();                            // for threads made with new

    // Level -4..3 (clamped): 3 time-critical, 2 highest, 1 above normal,
    // -1 below normal, -2 lowest, -3 idle, 0 and -4 normal. False before start.
    bool SetPriority(int32_t level);
    static ThreadPriority PriorityForLevel(int32_t level);

    void SetName(const String& name) { name_ = name; }  // reaches the system when the thread starts
    String GetName() const { return name_; }
    void SetBody(const Body& body) { body_ = body; }
    bool IsStopRequested() const { return AtomicLoad(&stopRequests_) != 0; }  // polled by long bodies
    bool IsStarted() const { return handle_ != 0; }
    int32_t Index() const { return index_; }         // 0 until started
    int32_t OsId() const { return AtomicLoad(&osId_); }  // 0 until the thread runs
    ThreadContext* Context() const { return context_; }  // null before start and after join
    TempStorage& GetTempStorage() { return tempStorage_; }

    static void Sleep(uint32_t milliseconds);        // inside the profiler scope "Thread::Sleep"
    static int32_t CurrentIndex();
    static ThreadContext* CurrentContext();          // null on threads not started through Thread
    static Thread& MainThread();
    static String FindNameById(int32_t osId);        // a registered thread's name, else empty
    // Calls visit for every registered thread under the thread-set mutex.
    static void ForEachRegistered(const Delegate<void(Thread*)>& visit);

    // Core start-up: names the main Thread "main", gives the calling thread
    // its context, index 0 and the main Thread's temporary storage, and
    // registers it. Shut-down undoes it with recording suspended, empties the
    // registered set and resets PostDeferredCall and RunDeferredCalls.
    static void InitMainThread();
    static void ShutdownMainThread();

private:
    static void* EntryPoint(void* argument);         // on the new thread
    static void Register(Thread* thread);
    static void Unregister(Thread* thread);
    void AttachContext();                            // a fresh context for the calling thread
    void RunAttached();                              // EntryPoint's part after the thread is named
    void ReleaseThreadState();                       // Join's part after the thread ended

    OsThread::Handle handle_ = 0;                    // 0 until started, again after joining
    ThreadContext* context_ = nullptr;
    volatile int32_t stopRequests_ = 0;              // non-zero while a stop is requested
    Body body_;
    volatile int32_t osId_ = 0;
    int32_t index_ = 0;
    String name_;
    TempStorage tempStorage_;
};
