/*
 * Exercises Thread from start to join: index order, context and temporary storage, names,
 * priorities, stop requests, the registry, and AttachCurrent, which borrows the calling thread.
 * Bodies report through captured locals or members, which the test reads after a join or once an
 * Event shows that the body got far enough. The two subclasses wake their waiting bodies from
 * RequestStop. Index checks on started threads are relative to an earlier start, because the
 * numbers go on growing from test to test within a process.
 */
#include "core/threads/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/threads/Atomic.h"
#include "core/system/Core.h"
#include "core/threads/Event.h"
#include "core/system/Profiler.h"
#include "core/containers/TempArray.h"
#include "core/threads/ThreadContext.h"
#include "core/threads/ThreadLocalBlock.h"

namespace {

// What a thread saw of its own per-thread state.
struct Observed {
    int32_t index = -1;
    ThreadContext* context = nullptr;
    TempStorage* storage = nullptr;
    bool arrayInOwnBlock = false;
    // Non-null markers, so that a null seen later proves the block was really copied.
    ThreadLocalBlock block{reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
};

// Must run on the thread being examined, since the Current calls answer for their caller; the
// thread argument only tells which storage the array is expected to lie in.
void Observe(Observed* seen, Thread* thread)
{
    seen->index = Thread::CurrentIndex();
    seen->context = Thread::CurrentContext();
    seen->storage = TempStorage::Current();
    seen->block = ThreadLocalBlock::Current();
    TempArray<int32_t> array;
    array.Add(1);
    TempStorage& own = thread->GetTempStorage();
    auto* item = reinterpret_cast<const unsigned char*>(array.items);
    seen->arrayInOwnBlock = item >= own.Base() && item < own.End();
}

// A thread whose body waits until it is asked to stop; its RequestStop wakes
// it, as the job workers' does.
class WaitingThread : public Thread {
public:
    // Joining in the base destructor would be too late: the events and this class's RequestStop
    // would already be destroyed while Run might still be waiting.
    ~WaitingThread() override { Join(); }
    void RequestStop() override
    {
        AtomicIncrement(&stopHooks);
        wake.Set();
    }
    void Run() override
    {
        running.Set();
        wake.Wait(-1);
    }

    Event running{true};
    Event wake{true};
    volatile int32_t stopHooks = 0;
};

// Stands in for a main-thread queue that binds the core's deferred calls.
struct DeferredCalls {
    void Post(const DeferredCall&) {}
    void Run() {}
};

// Linux keeps this entry only while the thread exists; for a thread that has ended the open fails
// and the name comes back empty, so the caller holds the thread in its body meanwhile.
std::string KernelName(int32_t osId)
{
    std::ifstream file("/proc/self/task/" + std::to_string(osId) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

TEST(Thread, MainAndForeignThreadsHaveIndexZero)
{
    EXPECT_EQ(Thread::CurrentIndex(), 0);
    int32_t foreign = -1;
    ThreadLocalBlock block{reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    std::thread thread([&] {
        foreign = Thread::CurrentIndex();
        block = ThreadLocalBlock::Current();
    });
    thread.join();
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(block.overrideActorTree, nullptr);
    EXPECT_EQ(block.currentStaticModel, nullptr);
}

// Started in the order probe, second, first: if probe gets 3, second must get 4 and first 5,
// although first was created before second.
TEST(Thread, IndicesFollowStartOrderNotCreationOrder)
{
    Thread probe;
    Thread first;
    Thread second;
    ASSERT_TRUE(probe.Start());
    int32_t base = probe.Index();
    EXPECT_GE(base, 1);
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(first.Start());
    EXPECT_EQ(second.Index(), base + 1);
    EXPECT_EQ(first.Index(), base + 2);
}

TEST(Thread, BodyRunsWithItsOwnIndexContextAndTemporaryStorage)
{
    Thread thread;
    Observed seen;
    thread.SetBody(Thread::Body::FromLambda([&seen, &thread] { Observe(&seen, &thread); }));
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start()) << "already started";
    thread.Join();
    EXPECT_EQ(seen.index, thread.Index());
    ASSERT_NE(seen.context, nullptr);
    EXPECT_EQ(seen.storage, &thread.GetTempStorage());
    EXPECT_TRUE(seen.arrayInOwnBlock);
    EXPECT_EQ(seen.block.overrideActorTree, nullptr);
    EXPECT_EQ(seen.block.currentStaticModel, nullptr);
    // Joining gave the thread's state back.
    EXPECT_EQ(thread.Context(), nullptr);
    EXPECT_EQ(thread.GetTempStorage().Base(), nullptr);
    EXPECT_FALSE(thread.IsStarted());
}

// Looks at the context while the body is held in its wait, as a join takes it away. A strong count
// of 1 also shows that the Context calls added no strong reference.
TEST(Thread, ContextNamesItsThreadWhileRunning)
{
    WaitingThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.running.Wait(10000));
    ASSERT_NE(thread.Context(), nullptr);
    EXPECT_EQ(thread.Context()->owner, &thread);
    EXPECT_EQ(RefCountedRecord<ThreadContext>::StrongCount(thread.Context()), 1);
}

TEST(Thread, UnnamedThreadIsNamedByItsAddress)
{
    Thread thread;
    ASSERT_TRUE(thread.Start());
    thread.Join();
    std::string name = thread.GetName().CStr();
    ASSERT_EQ(name.substr(0, 2), "0x");
    EXPECT_EQ(std::strtoull(name.c_str() + 2, nullptr, 16), reinterpret_cast<uintptr_t>(&thread)) << name;
}

// The kernel holds 15 bytes and a terminator. In the third case 14 bytes fit and the next
// character needs bytes 15 and 16, so it is left out whole and the x after it goes too. GetName
// still returns the uncut name.
TEST(Thread, NameReachesTheSystemCutToFifteenBytes)
{
    const struct {
        const char* name;
        const char* kernelName;
    } cases[] = {
        {"job thread 3", "job thread 3"},
        {"a-much-too-long-thread-name", "a-much-too-long"},
        {"fourteen-bytes\xC3\xA9x", "fourteen-bytes"},  // a two-byte character is not split
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitingThread thread;
        thread.SetName(c.name);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(thread.running.Wait(10000));
        EXPECT_EQ(KernelName(thread.OsId()), c.kernelName);
        EXPECT_EQ(std::string(thread.GetName().CStr()), c.name);
    }
}

// The two ends differ: levels above 3 are held at TimeCritical, but those below -3 give Normal
// rather than Idle, so 7 maps to TimeCritical and -4 to Normal.
TEST(Thread, PriorityLevelsAreClampedAndMapped)
{
    const struct {
        int32_t level;
        ThreadPriority priority;
    } cases[] = {
        {7, ThreadPriority::TimeCritical}, {3, ThreadPriority::TimeCritical}, {2, ThreadPriority::Highest},
        {1, ThreadPriority::AboveNormal},  {0, ThreadPriority::Normal},       {-1, ThreadPriority::BelowNormal},
        {-2, ThreadPriority::Lowest},      {-3, ThreadPriority::Idle},        {-4, ThreadPriority::Normal},
        {-9, ThreadPriority::Normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Thread::PriorityForLevel(c.level), c.priority) << "level " << c.level;
}

TEST(Thread, SetPriorityNeedsARunningThread)
{
    WaitingThread thread;
    EXPECT_FALSE(thread.SetPriority(-1)) << "before start";
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.SetPriority(-1)) << "right after start, before the thread may have run";
    // Linux may deny an unprivileged process a higher priority, so the result must not depend on
    // the account that runs the tests.
    EXPECT_TRUE(thread.SetPriority(2)) << "a refused raise is not an error";
    thread.Join();
    EXPECT_FALSE(thread.SetPriority(0)) << "after join";
}

// Nothing else here asks for a stop, so the loop ends only because Join raises the request itself;
// a join that merely waited would hang. The request must stay up until the body has seen it, and
// is down again when Join returns.
TEST(Thread, JoinRequestsStopAndHoldsTheRequestWhileWaiting)
{
    volatile int32_t sawStop = 0;
    Thread thread;
    thread.SetBody(Thread::Body::FromLambda([&] {
        while (!thread.IsStopRequested())
            Thread::Sleep(1);
        sawStop = 1;
    }));
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_EQ(sawStop, 1);
    EXPECT_FALSE(thread.IsStopRequested()) << "the request ends with the join";
}

// The job workers' pattern: a body that sleeps on an event until stopped. A
// hook that wakes it before the request is raised would let it sleep again.
class SleeperThread : public Thread {
public:
    ~SleeperThread() override { Join(); }
    void RequestStop() override
    {
        wake.Set();
        Thread::Sleep(20);                            // lets the woken body look first
    }
    void Run() override
    {
        running.Set();
        while (!IsStopRequested()) {
            // A successful wait with no request raised means the hook ran too early and is
            // counted. A wait that times out after 2000 ms just goes round again.
            if (wake.Wait(2000) && !IsStopRequested())
                AtomicIncrement(&wokenWithoutRequest);
        }
    }

    Event running{true};
    Event wake{true};
    volatile int32_t wokenWithoutRequest = 0;
};

TEST(Thread, JoinRaisesTheRequestBeforeTheHookWakesTheBody)
{
    SleeperThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.running.Wait(10000));
    thread.Join();
    EXPECT_EQ(thread.wokenWithoutRequest, 0);
}

TEST(Thread, JoinAndDeleteWakesTheBodyThroughRequestStop)
{
    // The body waits without a time limit, so the test can finish only if RequestStop is reached.
    // The pointer is not used after JoinAndDelete, which disposes of the object.
    auto* thread = new WaitingThread;
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->running.Wait(10000));
    thread->JoinAndDelete();
}

TEST(Thread, DestroyingAStartedThreadJoinsIt)
{
    // Declared outside the inner scope so that the body can still write to it while the thread is
    // being destroyed. A 1 proves that the destructor both asked for the stop and waited for the
    // body.
    volatile int32_t finished = 0;
    {
        Thread thread;
        thread.SetBody(Thread::Body::FromLambda([&] {
            while (!thread.IsStopRequested())
                Thread::Sleep(1);
            finished = 1;
        }));
        ASSERT_TRUE(thread.Start());
    }
    EXPECT_EQ(finished, 1);
}

TEST(Thread, DestroyingAnUnstartedThreadDoesNotBlock)
{
    auto* thread = new Thread;
    thread->SetName("never started");
    thread->JoinAndDelete();
    Thread local;
}

TEST(Thread, FinishedThreadStaysRegisteredUntilJoined)
{
    Event done(true);
    Thread thread;
    thread.SetName("finishing");
    thread.SetBody(Thread::Body::FromLambda([&] { done.Set(); }));
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(done.Wait(10000));
    Thread::Sleep(20);                               // let the body return
    EXPECT_EQ(std::string(Thread::FindNameById(thread.OsId()).CStr()), "finishing");
    int32_t visits = 0;
    Thread::ForEachRegistered(Delegate<void(Thread*)>::FromLambda([&](Thread* t) { visits += t == &thread; }));
    EXPECT_EQ(visits, 1);

    thread.Join();
    EXPECT_TRUE(Thread::FindNameById(thread.OsId()).IsEmpty());
}

// The per-frame profiler flush visits every registered thread's context while
// it holds the registry; a join meanwhile must not take the context away
// before the thread has left the registry.
TEST(Thread, JoinKeepsTheContextWhileAVisitorHoldsTheRegistry)
{
    Event done(true);
    Thread thread;
    thread.SetBody(Thread::Body::FromLambda([&] { done.Set(); }));
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(done.Wait(10000));

    Event visiting(false);
    int32_t strongAfterWaiting = -1;
    std::thread visitor([&] {
        Thread::ForEachRegistered(Delegate<void(Thread*)>::FromLambda([&](Thread* t) {
            // Other threads are passed over. If this one had no context, visiting would never be
            // set and the main thread's wait would time out.
            ThreadContext* context = t == &thread ? t->Context() : nullptr;
            if (!context)
                return;
            ThreadContext::AddWeakRef(context);      // keeps the memory readable whatever happens
            visiting.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the join runs meanwhile
            // A 0 would mean that the join dropped the strong reference during the sleep, without
            // waiting for this visit to end.
            strongAfterWaiting = ThreadContext::StrongCount(context);
            ThreadContext::ReleaseWeakRef(context);
        }));
    });
    // The join may begin only once the visitor is inside the callback; otherwise the thread could
    // leave the registry first and nothing would overlap.
    ASSERT_TRUE(visiting.Wait(10000));
    thread.Join();
    visitor.join();
    EXPECT_EQ(strongAfterWaiting, 1) << "the context was released while a visitor used it";
    EXPECT_EQ(thread.Context(), nullptr);
}

TEST(Thread, JoinedThreadMayStartAgainWithANewIndex)
{
    Thread thread;
    ASSERT_TRUE(thread.Start());
    thread.Join();
    int32_t firstIndex = thread.Index();
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_GT(thread.Index(), firstIndex);
}

TEST(Thread, MainThreadGetsItsStateAtStartUpAndLosesItAtShutDown)
{
    ASSERT_EQ(Thread::CurrentContext(), nullptr) << "the core is not running";
    Thread::InitMainThread();
    Thread& main = Thread::MainThread();
    EXPECT_EQ(std::string(main.GetName().CStr()), "main");
    EXPECT_FALSE(main.IsStarted());
    EXPECT_EQ(Thread::CurrentIndex(), 0);
    ASSERT_NE(Thread::CurrentContext(), nullptr);
    EXPECT_EQ(Thread::CurrentContext()->owner, &main);
    EXPECT_EQ(TempStorage::Current(), &main.GetTempStorage());
    EXPECT_EQ(std::string(Thread::FindNameById(main.OsId()).CStr()), "main");
    {
        // The inner block ends the array's life before the shutdown takes its storage away.
        TempArray<int32_t> array;
        array.Add(5);
        EXPECT_EQ(main.GetTempStorage().LiveCount(), 1);
    }

    // Object-bound, so that no pooled holder is involved.
    DeferredCalls deferred;
    // Bound here so that the shutdown has something to empty; deferred is a local, and a delegate
    // left bound would point to a dead object.
    PostDeferredCall = Delegate<void(const DeferredCall&)>::FromMethod(&deferred, &DeferredCalls::Post);
    RunDeferredCalls = DeferredCall::FromMethod(&deferred, &DeferredCalls::Run);

    Thread::ShutdownMainThread();
    EXPECT_TRUE(PostDeferredCall.IsEmpty());
    EXPECT_TRUE(RunDeferredCalls.IsEmpty());
    EXPECT_EQ(Thread::CurrentContext(), nullptr);
    EXPECT_EQ(TempStorage::Current(), nullptr);
    EXPECT_EQ(main.GetTempStorage().Base(), nullptr);
    EXPECT_TRUE(main.GetName().IsEmpty());
    EXPECT_TRUE(Thread::FindNameById(main.OsId()).IsEmpty());

    // Recording, suspended while the state was torn down, is on again.
    Profiler::SetMode(1);
    // With the main thread's context gone, the scope's events are looked for in the fallback
    // context. One scope is expected to add two, so a count of 10 must become 12 after its block
    // has closed.
    const int32_t before = Profiler::FallbackContext()->profiler.events.count;
    {
        ProfileScope scope("ThreadTest::AfterShutDown");
    }
    Profiler::SetMode(0);
    EXPECT_EQ(Profiler::FallbackContext()->profiler.events.count, before + 2);
}

// AttachCurrent runs the body on the calling thread with the Thread's own
// state (a fresh index and context, its temporary storage), then gives the
// calling thread its own state back and leaves the Thread as a joined one.
TEST(Thread, AttachCurrentRunsTheBodyHereWithTheThreadsState)
{
    Thread probe;
    ASSERT_TRUE(probe.Start());
    probe.Join();
    // Saved rather than assumed, since the calling thread's context and storage may be null here;
    // whatever they were must be back afterwards.
    const int32_t ownIndex = Thread::CurrentIndex();
    ThreadContext* ownContext = Thread::CurrentContext();
    TempStorage* ownStorage = TempStorage::Current();

    Thread attached;
    attached.SetName("attached");
    Observed seen;
    bool registered = false;
    // The registry entry is gone once AttachCurrent returns, so the body itself must look it up
    // and keep the answer.
    attached.SetBody(Thread::Body::FromLambda([&] {
        Observe(&seen, &attached);
        registered = std::string(Thread::FindNameById(attached.OsId()).CStr()) == "attached";
    }));
    ASSERT_TRUE(attached.AttachCurrent());
    EXPECT_EQ(seen.index, probe.Index() + 1) << "the next index after the last thread started";
    EXPECT_EQ(attached.Index(), seen.index);
    ASSERT_NE(seen.context, nullptr);
    EXPECT_NE(seen.context, ownContext);
    EXPECT_EQ(seen.storage, &attached.GetTempStorage());
    EXPECT_TRUE(seen.arrayInOwnBlock);
    EXPECT_TRUE(registered);

    EXPECT_EQ(Thread::CurrentIndex(), ownIndex);
    EXPECT_EQ(Thread::CurrentContext(), ownContext);
    EXPECT_EQ(TempStorage::Current(), ownStorage);
    EXPECT_EQ(attached.Context(), nullptr);
    EXPECT_EQ(attached.GetTempStorage().Base(), nullptr);
    EXPECT_TRUE(Thread::FindNameById(attached.OsId()).IsEmpty());
}

TEST(Thread, AttachCurrentRefusesAStartedThread)
{
    Event release(false);
    Thread thread;
    thread.SetBody(Thread::Body::FromLambda([&release] { release.Wait(-1); }));
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.AttachCurrent());
    // Must come before the join: the body waits without limit on this event and does not look at
    // the stop request.
    release.Set();
    thread.Join();
}

TEST(Thread, SleepWaitsAtLeastTheTime)
{
    auto start = std::chrono::steady_clock::now();
    Thread::Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
