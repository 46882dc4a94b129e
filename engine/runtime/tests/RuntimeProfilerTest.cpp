// The profiler capture on a test clock: the level saved and restored when
// capture switches, the five-second window of the rings while the view is
// shown, and nothing kept while it is hidden or frozen.
#include <gtest/gtest.h>

#include "core/system/Profiler.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

class RuntimeProfilerTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        TestClock::Install();
        InitRuntime();
        MakeMapInPlace();
        for (int32_t i = 0; i < 4; ++i)
            AddToMap()->asyncRequests = 1;
    }
    void TearDown() override
    {
        Profiler::SetMode(0);
        RuntimeTest::TearDown();
    }

    // Frames at 60 a second on the test clock, each checked after its capture step.
    void RunSeconds(RuntimeFrameDriver& frames, int32_t seconds)
    {
        const uint64_t step = 1000000 / 60;
        for (int32_t i = 0; i < seconds * 60; ++i) {
            TestClock::now += step;
            frames.RunFrame(1.0f / 60.0f, 1.0f / 60.0f);
            const uint64_t windowStart = TestClock::now > 5000000 ? TestClock::now - 5000000 : 0;
            if (!runtime->eventHistory.IsEmpty()) {
                ASSERT_GE(runtime->eventHistory.At(0).ticks, windowStart) << "frame " << i;
            }
            if (!runtime->frameHistory.IsEmpty()) {
                ASSERT_GE(runtime->frameHistory.At(0), windowStart) << "frame " << i;
            }
        }
    }
};

TEST_F(RuntimeProfilerTest, SwitchingOffAndOnRestoresTheLevelThatWasActive)
{
    ProfilerView* view = ProfilerView::Get();
    runtime->ToggleProfiler();                       // shown: capture on at the saved level, 1 at first
    EXPECT_GT(view->targetAlpha, 0.0f);
    EXPECT_TRUE(runtime->IsProfiling());
    EXPECT_TRUE(runtime->IsProfilerOpen());
    EXPECT_EQ(Profiler::GetMode(), 1);
    Profiler::SetMode(3);
    runtime->ToggleProfiler();                       // hidden: off, 3 saved
    EXPECT_FALSE(runtime->IsProfiling());
    EXPECT_FALSE(runtime->IsProfilerOpen());
    EXPECT_EQ(Profiler::GetMode(), 0);
    view->paused = true;
    runtime->ToggleProfiler();
    EXPECT_EQ(Profiler::GetMode(), 3);
    EXPECT_FALSE(view->paused);                      // switching on unfreezes the view

    runtime->SetProfiling(true, 7);                  // already on: nothing
    EXPECT_EQ(Profiler::GetMode(), 3);
    runtime->SetProfiling(false, 0);
    runtime->SetProfiling(true, 5);
    EXPECT_EQ(Profiler::GetMode(), 5);
    runtime->SetProfiling(false, 0);
    runtime->SetProfiling(true, -1);
    EXPECT_EQ(Profiler::GetMode(), 5);
    EXPECT_EQ(runtime->GetTimerFrequency(), 1000000u);
    Profiler::SetMode(1);                            // the saved level as at start, for a repeated run
    runtime->SetProfiling(false, 0);
}

TEST_F(RuntimeProfilerTest, TheRingsKeepTheLastFiveSecondsWhileTheViewIsShown)
{
    runtime->SetProfiling(true, 9);
    ProfilerView::Get()->targetAlpha = 1.0f;
    RuntimeFrameDriver frames(*runtime);
    RunSeconds(frames, 8);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(runtime->eventHistory.IsEmpty());
    EXPECT_GE(runtime->frameHistory.Count(), 299);
    EXPECT_LE(runtime->frameHistory.Count(), 301);
    // The view selected the last complete frame before the newest stamp came
    // and the oldest went; the shift keeps that frame selected.
    EXPECT_EQ(ProfilerView::Get()->selectedFrame, runtime->frameHistory.Count() - 3);
    EXPECT_EQ(ProfilerView::Get()->frames, &runtime->frameHistory);
    EXPECT_EQ(ProfilerView::Get()->events, &runtime->eventHistory);
    EXPECT_EQ(ProfilerView::Get()->ticksPerSecond, 1000000u);
}

TEST_F(RuntimeProfilerTest, NothingEntersTheRingsWhileTheViewIsHiddenOrFrozen)
{
    runtime->SetProfiling(true, 9);
    RuntimeFrameDriver frames(*runtime);
    struct Row {
        const char* what;
        float targetAlpha;
        bool paused;
    };
    for (const Row& row : {Row{"hidden", 0.0f, false}, Row{"frozen", 1.0f, true}}) {
        SCOPED_TRACE(row.what);
        ProfilerView::Get()->targetAlpha = row.targetAlpha;
        ProfilerView::Get()->paused = row.paused;
        RunSeconds(frames, 1);
        EXPECT_TRUE(runtime->eventHistory.IsEmpty());
        EXPECT_TRUE(runtime->frameHistory.IsEmpty());
        EXPECT_FALSE(runtime->frameEvents.IsEmpty());   // each frame's events replace the last
    }
}

TEST_F(RuntimeProfilerTest, TrimmingDropsWhatIsOlderThanTheStart)
{
    runtime->SetProfiling(true, 9);
    ProfilerView::Get()->targetAlpha = 1.0f;
    RuntimeFrameDriver frames(*runtime);
    RunSeconds(frames, 1);
    ASSERT_EQ(runtime->frameHistory.Count(), 60);
    runtime->profileStartTime = runtime->frameHistory.At(10);
    EXPECT_EQ(runtime->TrimProfileHistory(), 10);
    EXPECT_EQ(runtime->frameHistory.Count(), 50);
    EXPECT_GE(runtime->eventHistory.At(0).ticks, runtime->profileStartTime);
    EXPECT_EQ(runtime->TrimProfileHistory(), 0);
}
