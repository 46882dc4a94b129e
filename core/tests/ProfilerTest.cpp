/*
 * Checks which profiling scopes are recorded and how their events travel. A ProfileScope adds a
 * begin event with its label and an end event with a null label to the calling thread's
 * ThreadContext, if the mode allows its level. A flush, or the end of a Thread, hands them to a
 * global list as records that carry the thread's name, and CopyEvents or TakeEvents reads that
 * list. The test thread's context may already hold events from earlier work, so the tests on it
 * compare counts before and after.
 */
#include "core/system/Profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include "core/memory/Heap.h"
#include "core/memory/Memory.h"
#include "core/system/Log.h"
#include "core/threads/Event.h"
#include "core/threads/Mutex.h"
#include "core/text/String.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadContext.h"

namespace {

// The profiler as the core starts it, at level 0 again afterwards.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Profiler::StartUp();
        Profiler::SetMode(0);
    }
    void TearDown() override
    {
        // Recording is switched off before the shutdown, so scopes run afterwards add no events.
        Profiler::SetMode(0);
        Profiler::Shutdown();
    }

    // Counts what still waits in the thread's own buffer; flushed events have left it.
    static int32_t EventCount(ThreadContext* context) { return context->profiler.events.count; }
};

// End events have null labels, so two nulls are equal and a null never reaches strcmp. Comparing
// the text lets equal literals at different addresses match.
bool SameLabel(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

TEST_F(ProfilerTest, LevelsDecideWhichScopesRecord)
{
    struct Case {
        int32_t mode, scopeLevel;
        bool records;
    };
    // A scope records when its level is not above the mode: 2 at mode 2 does, 2 at mode 1 does
    // not. Mode 0 is below the lowest level used here and records nothing.
    const Case cases[] = {
        {0, 1, false}, {0, 9, false}, {1, 1, true}, {1, 9, false}, {1, 2, false},
        {2, 2, true},  {9, 1, true},  {9, 9, true},
    };
    ThreadContext* context = Profiler::CurrentContext();
    for (const Case& c : cases) {
        Profiler::SetMode(c.mode);
        int32_t before = EventCount(context);
        {
            // The end event is added by the destructor, so the inner block must close before the
            // events are counted.
            ProfileScope scope("ProfilerTest::Levels", c.scopeLevel);
        }
        EXPECT_EQ(EventCount(context) - before, c.records ? 2 : 0) << c.mode << " " << c.scopeLevel;
    }
    // The last case, level 9 at mode 9, records, so its pair is at the end of the buffer. Stop
    // here if it is missing, as the indexes below would be out of range.
    ASSERT_GE(context->profiler.events.count, 2);
    const ProfilerEvent& begin = context->profiler.events[context->profiler.events.count - 2];
    const ProfilerEvent& end = context->profiler.events.Last();
    EXPECT_STREQ(begin.label, "ProfilerTest::Levels");
    EXPECT_EQ(end.label, nullptr);
    EXPECT_GE(end.ticks, begin.ticks);
}

TEST_F(ProfilerTest, ScopeKeepsTheDecisionItTookAtConstruction)
{
    ThreadContext* context = Profiler::CurrentContext();
    Profiler::SetMode(1);
    int32_t before = EventCount(context);
    {
        ProfileScope scope("ProfilerTest::Open");
        // Lowering the mode inside the scope must not lose the end event, or the begin event would
        // stay without a partner.
        Profiler::SetMode(0);
    }
    EXPECT_EQ(EventCount(context) - before, 2);
    Profiler::SetMode(1);
    {
        Profiler::SetMode(0);
        ProfileScope scope("ProfilerTest::Closed");
        Profiler::SetMode(1);
    }
    // The reverse order: a scope that began unrecorded adds no lone end event when the mode rises
    // before it closes.
    EXPECT_EQ(EventCount(context) - before, 2);
}

TEST_F(ProfilerTest, SuspendedThreadRecordsNothing)
{
    ThreadContext* context = Profiler::CurrentContext();
    Profiler::SetMode(9);
    int32_t before = EventCount(context);
    Profiler::Suspend();
    {
        ProfileScope scope("ProfilerTest::Suspended");
    }
    // Suspending lasts beyond the scope, so it has to be undone for the tests that follow on this
    // thread.
    Profiler::Resume();
    EXPECT_EQ(EventCount(context), before);
}

TEST_F(ProfilerTest, ThreadWithoutContextUsesTheFallbackWhichIsNeverHandedOn)
{
    Profiler::SetMode(1);
    ThreadContext* seen = nullptr;
    // A std::thread is not started through Thread and so has no context of its own.
    std::thread foreign([&] {
        seen = Profiler::CurrentContext();
        ProfileScope scope("ProfilerTest::Foreign");
    });
    foreign.join();
    EXPECT_EQ(seen, Profiler::FallbackContext());
    // At least 2 and not exactly 2, since the fallback context is shared and may hold events of
    // other threads.
    EXPECT_GE(EventCount(Profiler::FallbackContext()), 2);
    // Flushing the fallback empties it, but its events are dropped and never reach the global
    // list.
    Profiler::FlushThreadEvents(Profiler::FallbackContext());
    EXPECT_EQ(EventCount(Profiler::FallbackContext()), 0);
    Array<ProfilerRecord> records;
    Profiler::TakeEvents(records);
    EXPECT_EQ(records.count, 0);
}

TEST_F(ProfilerTest, FlushHandsEventsOnWithTheSharedThreadName)
{
    Profiler::SetMode(1);
    Thread thread;
    thread.SetName("profiled");
    thread.SetBody(Thread::Body::FromLambda([] {
        for (int round = 0; round < 2; ++round) {
            {
                // The scope has a block of its own so that its end event is in the buffer before
                // the flush.
                ProfileScope scope("ProfilerTest::Work");
            }
            Profiler::FlushThreadEvents(Thread::CurrentContext());
        }
    }));
    ASSERT_TRUE(thread.Start());
    thread.Join();

    Array<ProfilerRecord> copied;
    // Copying leaves the list as it is, and taking empties it, so the copy has to come first for
    // both to see the same four records.
    Profiler::CopyEvents(copied);
    Array<ProfilerRecord> records;
    Profiler::TakeEvents(records);
    ASSERT_EQ(records.count, 4);
    EXPECT_EQ(copied.count, 4);
    const char* labels[] = {"ProfilerTest::Work", nullptr, "ProfilerTest::Work", nullptr};
    for (int32_t i = 0; i < records.count; ++i) {
        EXPECT_TRUE(SameLabel(records[i].label, labels[i])) << i;
        ASSERT_NE(records[i].threadName, nullptr);
        // Compares addresses, not text: both flushes must refer to the same string object.
        EXPECT_EQ(records[i].threadName, records[0].threadName);  // one string per thread
    }
    EXPECT_TRUE(*records[0].threadName == "profiled");

    // The array still holds the four old records; the take must replace them with the now empty
    // list.
    Profiler::TakeEvents(records);
    EXPECT_EQ(records.count, 0);
}

// Sleeping and waiting show in the profile, and a thread's last events are
// handed on when its body returns, without a flush of its own.
TEST_F(ProfilerTest, SleepsAndWaitsAreScopesAndReachTheListWhenTheThreadEnds)
{
    Profiler::SetMode(1);
    Thread thread;
    thread.SetName("sleeper");
    thread.SetBody(Thread::Body::FromLambda([] {
        Thread::Sleep(1);
        Event event(true);
        event.Wait(0);
    }));
    ASSERT_TRUE(thread.Start());
    thread.Join();
    Array<ProfilerRecord> records;
    Profiler::TakeEvents(records);
    const char* labels[] = {"Thread::Sleep", nullptr, "Event::Wait", nullptr};
    // Two events for the sleep and two for the wait. Mode 1 keeps the scopes of higher levels out,
    // which would otherwise add to the count.
    ASSERT_EQ(records.count, 4);
    for (int32_t i = 0; i < records.count; ++i) {
        EXPECT_TRUE(SameLabel(records[i].label, labels[i])) << i;
        ASSERT_NE(records[i].threadName, nullptr);
        EXPECT_TRUE(*records[i].threadName == "sleeper");
    }
}

TEST_F(ProfilerTest, ClearEventsEmptiesTheGlobalList)
{
    Profiler::SetMode(1);
    Thread thread;
    thread.SetBody(Thread::Body::FromLambda([] {
        {
            ProfileScope scope("ProfilerTest::Cleared");
        }
        Profiler::FlushThreadEvents(Thread::CurrentContext());
    }));
    ASSERT_TRUE(thread.Start());
    thread.Join();
    Array<ProfilerRecord> records;
    Profiler::CopyEvents(records);
    EXPECT_EQ(records.count, 2);
    Profiler::ClearEvents();
    // The array goes in with two records, so a count of 0 also shows that a copy replaces the
    // contents and does not append.
    Profiler::CopyEvents(records);
    EXPECT_EQ(records.count, 0);
}

TEST_F(ProfilerTest, ProfiledLocksRecordAtLevelTwo)
{
    struct Case {
        int32_t mode;
        int32_t events;
    };
    // One guard records two scopes, one for locking and one for unlocking, with two events each: 4
    // from mode 2 on, nothing at mode 1. After three guards the total is 12.
    const Case cases[] = {{1, 0}, {2, 4}, {9, 4}};
    ThreadContext* context = Profiler::CurrentContext();
    Mutex mutex;
    ReadWriteMutex rw;
    for (const Case& c : cases) {
        Profiler::SetMode(c.mode);
        int32_t before = EventCount(context);
        { MutexLockProfile lock(mutex); }
        EXPECT_EQ(EventCount(context) - before, c.events) << c.mode;
        { ReadMutexLockProfile lock(rw); }
        { WriteMutexLockProfile lock(rw); }
        EXPECT_EQ(EventCount(context) - before, 3 * c.events) << c.mode;
        { MutexLockProfile skipped(&mutex, true); }
        // The guard above was told to skip its lock, so it must add no events for locking or
        // unlocking.
        EXPECT_EQ(EventCount(context) - before, 3 * c.events) << c.mode;
    }
    // The skipped guard added nothing, so the last four events are those of the write guard: begin
    // and end of the lock, then begin and end of the unlock.
    const ProfilerEvent* last = context->profiler.events.end();
    EXPECT_STREQ(last[-4].label, "WriteMutexLockProfile [lock]");
    EXPECT_STREQ(last[-2].label, "WriteMutexLockProfile [unlock]");
}

// The heap's entry points record their scopes at level 9 only: a begin event
// with the label and its end event, nothing else in between.
TEST_F(ProfilerTest, HeapScopesRecordAtTheHighestLevel)
{
    Heap heap;
    ThreadContext* context = Profiler::CurrentContext();
    struct Step {
        const char* label;
        void (*run)(Heap& heap, void*& block);
    };
    // The order matters: each Free releases the block that the Alloc before it left in the shared
    // pointer. The first two steps use the local heap, the others the Memory functions.
    const Step steps[] = {
        {"Heap::Alloc", [](Heap& h, void*& block) { block = h.Alloc(40, 8); }},
        {"Heap::Free", [](Heap& h, void*& block) { h.Free(block); }},
        {"Heap::Alloc", [](Heap&, void*& block) { block = Memory::AllocAligned(24, 16); }},
        {"Heap::Free", [](Heap&, void*& block) { Memory::FreeAligned(block); }},
    };
    void* block = nullptr;
    // 8 is the highest mode at which nothing may be recorded.
    for (int32_t level : {8, 9}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << step.label << " at level " << level);
            const int32_t before = EventCount(context);
            // The level is raised around the step alone, so the test's own work between steps adds
            // no events.
            Profiler::SetMode(level);
            step.run(heap, block);
            Profiler::SetMode(0);
            if (level < 9) {
                EXPECT_EQ(EventCount(context), before);
                continue;
            }
            ASSERT_EQ(EventCount(context), before + 2);
            EXPECT_STREQ(context->profiler.events[before].label, step.label);
            EXPECT_EQ(context->profiler.events[before + 1].label, nullptr);
        }
    }
}

// The dump reaches the log line by line, as the sink form gives it.
TEST_F(ProfilerTest, HeapDumpGoesToTheLog)
{
    Heap heap;
    // Stays allocated until both dumps are done, so that they describe the same heap state and the
    // first line counts one block.
    void* block = heap.Alloc(100, 4);
    std::vector<std::string> sinkLines;
    // The lambda captures nothing and so can be passed as a plain function; the vector reaches it
    // through the context pointer.
    heap.Dump([](void* lines, const char* line) { static_cast<std::vector<std::string>*>(lines)->push_back(line); },
              &sinkLines);
    // Another part of the program may have created the log already. Only a log created here is
    // destroyed here.
    const bool ownsLog = Log::Get() == nullptr;
    if (ownsLog)
        Log::Create();
    std::vector<std::string> logLines;
    LogCallback callback = LogCallback::FromLambda([&logLines](const String& line) { logLines.push_back(line.CStr()); });
    Log::Get()->AddCallback(callback);
    heap.DumpToLog();
    // The callback refers to the local vector, so it must be removed before the test returns, and
    // while the log still exists.
    Log::Get()->RemoveCallback(callback);
    if (ownsLog)
        Log::Destroy();
    heap.Free(block);
    EXPECT_EQ(logLines, sinkLines);
    ASSERT_FALSE(logLines.empty());
    EXPECT_EQ(logLines[0], "allocBlocks .... 1");
}

}  // namespace
