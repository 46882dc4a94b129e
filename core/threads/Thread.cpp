#include "core/threads/Thread.h"

#include <cinttypes>
#include <new>

#include "core/threads/Atomic.h"
#include "core/system/Core.h"
#include "core/containers/Hash.h"
#include "core/containers/HashSet.h"
#include "core/threads/Mutex.h"
#include "core/system/Profiler.h"
#include "core/threads/ThreadContext.h"
#include "core/threads/ThreadIndex.h"

namespace {

struct ThreadPointerHasher {
    static uint32_t Hash(Thread* thread) { return HashBytes(&thread, sizeof(thread)); }
    static bool Equal(Thread* a, Thread* b) { return a == b; }
};

struct ThreadRegistry {
    Mutex mutex;                                     // the thread-set mutex
    HashSet<Thread*, ThreadPointerHasher> threads;
};

// Never destroyed: exit-time destructors of other objects may still join
// threads, which unregisters them.
ThreadRegistry& Registry()
{
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

volatile int32_t g_threadCounter = 0;               // the last index given out
__thread ThreadContext* t_context = nullptr;

constexpr int32_t kLowestLevel = -4;
constexpr int32_t kHighestLevel = 3;
// Indexed by level - kLowestLevel.
constexpr ThreadPriority kPriorities[] = {
    ThreadPriority::Normal,                          // -4
    ThreadPriority::Idle,                            // -3
    ThreadPriority::Lowest,                          // -2
    ThreadPriority::BelowNormal,                     // -1
    ThreadPriority::Normal,                          //  0
    ThreadPriority::AboveNormal,                     //  1
    ThreadPriority::Highest,                         //  2
    ThreadPriority::TimeCritical,                    //  3
};
static_assert(sizeof(kPriorities) / sizeof(kPriorities[0]) == kHighestLevel - kLowestLevel + 1);

// The main thread's object. Built by static initialisation (it allocates
// nothing) and never started.
Thread g_mainThread;

}  // namespace

Thread::Thread() : tempStorage_(TempStorage::kThreadMinimumBlock, TempStorage::kThreadLimit) {}

Thread::~Thread()
{
    if (AtomicLoad(&stopRequests_) == 0) {
        AtomicIncrement(&stopRequests_);
        Join();
    }
}

bool Thread::Start()
{
    if (handle_)
        return false;
    if (name_.IsEmpty())
        name_ = String::FromFormat("0x%0*" PRIXPTR, int(sizeof(void*) * 2), reinterpret_cast<uintptr_t>(this));
    osId_ = 0;
    // Taken here rather than on the new thread, so that indices follow the
    // order of Start calls and Index() is valid once Start returns.
    index_ = AtomicIncrement(&g_threadCounter);
    handle_ = OsThread::Start(&EntryPoint, this, kStackSize);
    return handle_ != 0;
}

void* Thread::EntryPoint(void* argument)
{
    auto* thread = static_cast<Thread*>(argument);
    // First, since SetPriority on the starting thread waits for it.
    AtomicCompareExchange(&thread->osId_, OsThread::CurrentId(), 0);
    OsThread::SetCurrentName(thread->name_.CStr());
    thread->RunAttached();
    return nullptr;
}

// The index was taken by Start (or AttachCurrent), so that indices follow the
// order of those calls.
void Thread::RunAttached()
{
    TempStorage::SetCurrent(&tempStorage_);
    AttachContext();
    ThreadIndex::Set(index_);
    Register(this);
    AtomicCompareExchange(&osId_, OsThread::CurrentId(), 0);
    Run();
    // Join clears the pointer only after the body has ended.
    Profiler::FlushThreadEvents(context_ ? context_ : Profiler::FallbackContext());
}

bool Thread::AttachCurrent()
{
    if (handle_)
        return false;
    TempStorage* ownStorage = TempStorage::Current();
    ThreadContext* ownContext = t_context;
    const int32_t ownIndex = ThreadIndex::Current();
    osId_ = 0;
    index_ = AtomicIncrement(&g_threadCounter);
    RunAttached();
    TempStorage::SetCurrent(ownStorage);
    t_context = ownContext;
    ThreadIndex::Set(ownIndex);
    ReleaseThreadState();
    return true;
}

void Thread::AttachContext()
{
    // Without memory for one, the thread runs without a context.
    context_ = new (std::nothrow) ThreadContext;
    if (context_) {
        context_->owner = this;
        context_->AddRef();
    }
    t_context = context_;
}

void Thread::Join()
{
    if (!handle_)
        return;
    // Raised before the hook: a body woken by RequestStop must find the
    // request, or it may go back to sleep and never end.
    AtomicIncrement(&stopRequests_);
    RequestStop();
    OsThread::Join(handle_);
    handle_ = 0;
    AtomicDecrement(&stopRequests_);
    ReleaseThreadState();
}

// The thread leaves the registry first: a visitor of the registered threads
// (the profiler's flush) holds the registry while it uses their contexts, so
// the context may go only once no visitor can reach it.
void Thread::ReleaseThreadState()
{
    Unregister(this);
    if (ThreadContext* context = context_) {
        context_ = nullptr;
        context->Release();
    }
    tempStorage_.ReleaseBlock();
}

void Thread::JoinAndDelete()
{
    AtomicIncrement(&stopRequests_);
    Join();
    delete this;
}

ThreadPriority Thread::PriorityForLevel(int32_t level)
{
    level = level < kLowestLevel ? kLowestLevel : level > kHighestLevel ? kHighestLevel : level;
    return kPriorities[level - kLowestLevel];
}

bool Thread::SetPriority(int32_t level)
{
    if (!handle_)
        return false;
    int32_t id;
    while ((id = OsId()) == 0)
        OsThread::Yield();
    return OsThread::SetPriority(id, PriorityForLevel(level));
}

void Thread::Sleep(uint32_t milliseconds)
{
    ProfileScope scope("Thread::Sleep");
    OsThread::Sleep(milliseconds);
}

int32_t Thread::CurrentIndex() { return ThreadIndex::Current(); }
ThreadContext* Thread::CurrentContext() { return t_context; }
Thread& Thread::MainThread() { return g_mainThread; }

String Thread::FindNameById(int32_t osId)
{
    ThreadRegistry& registry = Registry();
    MutexLock lock(registry.mutex);
    for (const auto& entry : registry.threads)
        if (entry.key->OsId() == osId)
            return entry.key->name_;
    return String();
}

void Thread::ForEachRegistered(const Delegate<void(Thread*)>& visit)
{
    ThreadRegistry& registry = Registry();
    MutexLock lock(registry.mutex);
    for (const auto& entry : registry.threads)
        visit.Invoke(entry.key);
}

void Thread::Register(Thread* thread)
{
    ThreadRegistry& registry = Registry();
    MutexLock lock(registry.mutex);
    registry.threads.Add(thread);
}

void Thread::Unregister(Thread* thread)
{
    ThreadRegistry& registry = Registry();
    MutexLock lock(registry.mutex);
    registry.threads.Remove(thread);
}

void Thread::InitMainThread()
{
    Thread& main = g_mainThread;
    main.name_ = "main";
    main.osId_ = OsThread::CurrentId();
    main.AttachContext();
    ThreadIndex::Set(0);
    TempStorage::SetCurrent(&main.tempStorage_);
    Register(&main);
}

void Thread::ShutdownMainThread()
{
    // Tearing down the context must not record into it.
    Profiler::Suspend();
    {
        ThreadRegistry& registry = Registry();
        MutexLock lock(registry.mutex);
        registry.threads.Free();
    }
    Thread& main = g_mainThread;
    main.name_.Clear();
    if (ThreadContext* context = main.context_) {
        main.context_ = nullptr;
        context->Release();
    }
    t_context = nullptr;
    main.tempStorage_.ReleaseBlock();
    // Buffers still live in the block are freed through it later, so the
    // thread keeps its storage until they are gone.
    if (main.tempStorage_.LiveCount() == 0)
        TempStorage::SetCurrent(nullptr);
    ThreadIndex::Set(0);
    PostDeferredCall.Reset();
    RunDeferredCalls.Reset();
    Profiler::Resume();
}
