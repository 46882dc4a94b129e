// Asynchronous actor ticks: once per frame however often scheduled, on the
// job system's workers, followed by PostTickAsync on the main thread in
// list order, every reference given back; the entries scheduled from
// outside a tick; and the workers the pass wakes before it queues any job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

TEST_F(RuntimeTest, AsyncTicksRunOncePerActorOnTheWorkersThenPostOnTheMainThread)
{
    InitRuntime();
    for (int32_t workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        JobSystem::Global()->Start(workers);
        MakeMapInPlace();
        std::vector<TickProbeActor*> actors;
        for (int32_t i = 0; i < 200; ++i) {
            actors.push_back(AddToMap());
            actors.back()->asyncRequests = 2;
        }
        std::vector<int32_t> countsBefore;
        for (TickProbeActor* actor : actors)
            countsBefore.push_back(Core::Object::StrongCount(actor));
        TickProbeActor::postOrder.clear();

        RuntimeFrameDriver frames(*runtime);
        frames.RunFrame(0.125f, 0.125f);
        frames.Finish();

        ASSERT_EQ(TickProbeActor::postOrder.size(), actors.size());
        for (size_t i = 0; i < actors.size(); ++i) {
            TickProbeActor* actor = actors[i];
            EXPECT_EQ(actor->asyncTicks.load(), 1);
            EXPECT_GE(actor->asyncWorker, 0);
            EXPECT_LT(actor->asyncWorker, JobSystem::Global()->GetThreadCount());
            EXPECT_EQ(actor->asyncSeconds, 0.125f);
            EXPECT_TRUE(actor->postOnMain);
            EXPECT_EQ(TickProbeActor::postOrder[i], actor);   // list order is tick order
            EXPECT_EQ(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);
            EXPECT_EQ(Core::Object::StrongCount(actor), countsBefore[i]);
        }
        EXPECT_TRUE(runtime->asyncTickActors.IsEmpty());
    }
}

TEST_F(RuntimeTest, AnActorScheduledOutsideATickIsDroppedAndCanScheduleAgain)
{
    InitRuntime();
    MakeMapInPlace();
    TickProbeActor* actor = AddToMap();
    const int32_t countBefore = Core::Object::StrongCount(actor);
    actor->ScheduleAsyncTick();                      // between frames: no tick follows
    ASSERT_EQ(runtime->asyncTickActors.count, 1);
    EXPECT_EQ(Core::Object::StrongCount(actor), countBefore + 1);

    RuntimeFrameDriver frames(*runtime);
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(actor->asyncTicks.load(), 0);
    EXPECT_EQ(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);
    EXPECT_EQ(Core::Object::StrongCount(actor), countBefore);

    actor->asyncRequests = 1;                        // the flag no longer refuses it
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(actor->asyncTicks.load(), 1);
}

// Inside "TickAsync" on the main thread, the first of the wake scopes, the
// parallel-for's first submission and the first actor's tick: the wake of
// the workers the pass can use (one fewer than the actors or the workers);
// no wake with one worker, nor with one actor, which runs inline.
TEST_F(RuntimeTest, TheAsyncPassWakesTheWorkersItCanUseBeforeItQueuesAnyJob)
{
    struct Row {
        int32_t workers;
        int32_t actors;
        const char* firstInside;
    };
    InitRuntime();
    for (const Row& row : {Row{1, 200, "JobSystem::Add"}, Row{8, 1, "TickAsync exec"}, Row{2, 200, "WakeUpWorker"},
                           Row{8, 2, "WakeUpWorker"}, Row{8, 200, "WakeUpWorkers"}}) {
        SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.actors << " actors");
        JobSystem::Global()->Start(row.workers);
        MakeMapInPlace();
        for (int32_t i = 0; i < row.actors; ++i)
            AddToMap()->ScheduleAsyncTick();
        Profiler::FlushThreadEvents(Profiler::CurrentContext());
        Profiler::ClearEvents();
        Profiler::SetMode(9);
        runtime->RunAsyncTicks(0.125f);
        Profiler::SetMode(0);
        Profiler::FlushAllThreads();                 // the workers' events too, so none is left for later
        Array<ProfilerRecord> recorded;
        Profiler::TakeEvents(recorded);

        const std::vector<std::string> watched = {"WakeUpWorker", "WakeUpWorkers", "JobSystem::Add", "TickAsync exec"};
        const String* mainThread = nullptr;          // the thread that opened "TickAsync"
        std::string first;
        for (int32_t i = 0; i < recorded.count && first.empty(); ++i) {
            const std::string label = recorded[i].label ? recorded[i].label : "";
            if (!mainThread && label == "TickAsync")
                mainThread = recorded[i].threadName;
            else if (mainThread && recorded[i].threadName == mainThread &&
                     std::find(watched.begin(), watched.end(), label) != watched.end())
                first = label;
        }
        EXPECT_EQ(first, row.firstInside);
        EXPECT_TRUE(runtime->asyncTickActors.IsEmpty());
    }
}
