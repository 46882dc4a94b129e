// The frame's times and the game tick: time scale, pause, what the actor
// loop leaves out, volumes, queued input and the permanent decal backdrop.
#include <gtest/gtest.h>

#include "audio/HighLevelAudio.h"
#include "audio/playback/PacedPlayback.h"
#include "core/system/CVarTable.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

// Checks how a frame's two steps, the game's and the real one, are shaped and then handed to the
// game and its actors. The two time-scale tests call AdjustFrameTime directly, while the others
// push whole frames through a RuntimeFrameDriver and read what the probes recorded. Where map
// state matters, the map is made in place after InitRuntime and before the first frame. A test
// that hands a local HighLevelAudio to the runtime destroys the runtime itself, before that local
// goes out of scope.
TEST_F(RuntimeTest, TimeScaleScalesTheGameStepOnly)
{
    HighLevelAudio audio(4);
    Ref<PlaybackDevice> device(new NullPlayback());
    Audio::CurrentPlaybackDevice() = device;
    InitRuntime(&audio);

    float dt = 0.1f;
    float realDt = 0.1f;
    runtime->SetTimeScale(0.5f, 0.0f);               // no MapInfo: nothing
    EXPECT_EQ(runtime->GetTimeScale(), 1.0f);
    runtime->AdjustFrameTime(dt, realDt);
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(device->GetRateFactor(), 1.0f);

    // With a MapInfo present the same call takes hold, and at once because the ramp time is 0. The
    // step is still 0.1 from the first pass, so it becomes 0.05 while the real step stays 0.1.
    MakeMapInPlace();
    runtime->SetTimeScale(0.5f, 0.0f);
    EXPECT_EQ(runtime->GetTimeScale(), 0.5f);
    runtime->AdjustFrameTime(dt, realDt);
    EXPECT_FLOAT_EQ(dt, 0.05f);
    EXPECT_EQ(realDt, 0.1f);
    EXPECT_EQ(device->GetRateFactor(), 0.5f);
    // The fixture destroys the runtime only in TearDown, after the local audio is gone, so it has
    // to go here.
    Runtime::Destroy();
}

// The ramp advances by the frame's step, the fixed one included, before
// that step is scaled; the real step is never scaled.
TEST_F(RuntimeTest, TheTimeScaleRampAdvancesByTheStepBeforeScalingIt)
{
    InitRuntime();
    MakeMapInPlace();
    runtime->SetTimeScale(0.5f, 0.0f);
    runtime->fixedStepFrames = 2;                    // as after a load
    struct Row {
        const char* what;
        float rampTo, rampSeconds;                   // rampSeconds 0: no new ramp
        float measured;
        float dt, realDt, scale;
    };
    // The rows are one sequence and can't be reordered: each starts from the scale the last one
    // left, and the first two use up the fixed steps. The ramp from 0.5 to 0 over one second loses
    // 0.5 * 0.016667 in row two, giving 0.491667, then 0.5 * 0.25 in row three, giving 0.366667.
    // Row four would pass below zero and stops at 0.
    const Row rows[] = {
        {"fixed step, no ramp", 0.0f, 0.0f, 0.25f, 0.008333334f, 0.016666668f, 0.5f},
        // Toward 0 at 0.5 per second, from the fixed step on.
        {"fixed step, ramp", 0.0f, 1.0f, 0.25f, 0.016666668f * 0.49166667f, 0.016666668f, 0.49166667f},
        {"measured step, ramp", 0.0f, 0.0f, 0.25f, 0.25f * 0.36666667f, 0.5f, 0.36666667f},
        {"the ramp ends at its target", 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A call in every row would restart the ramp, so rows with 0 seconds let the running one
        // go on.
        if (row.rampSeconds > 0.0f)
            runtime->SetTimeScale(row.rampTo, row.rampSeconds);
        float dt = row.measured;
        float realDt = 0.5f;
        runtime->AdjustFrameTime(dt, realDt);
        EXPECT_FLOAT_EQ(dt, row.dt);
        EXPECT_EQ(realDt, row.realDt);
        EXPECT_FLOAT_EQ(runtime->GetTimeScale(), row.scale);
    }
    Runtime::Destroy();
}

// A pause needs both paused and playing set. Paused actors are still ticked, with a step of 0, so
// one entry is expected in every row.
TEST_F(RuntimeTest, ActorsTickWithTheFrameStepUnlessTheGameIsPaused)
{
    InputProbeGame* game = MakeGame();
    InitRuntime();
    MakeMapInPlace();
    TickProbeActor* actor = AddToMap();
    auto* loose = static_cast<TickProbeActor*>(ClassDesc::CreateInstance(TickProbeActor::staticClass));
    // This actor is in no heap, so the frame's loop doesn't reach it and the test's own reference
    // keeps it alive until Release.
    loose->AddRef();
    struct Row {
        const char* what;
        uint8_t paused, playing;
        bool pauseInTick;
        float expected;
    };
    const Row rows[] = {
        {"running", 0, 1, false, 0.25f},
        {"menu open, no game in progress", 1, 0, false, 0.25f},
        {"paused", 1, 1, false, 0.0f},
        {"the game pauses in its own tick", 0, 1, true, 0.0f},
    };
    RuntimeFrameDriver frames(*runtime);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        game->paused = row.paused;
        game->playing = row.playing;
        game->pauseInTick = row.pauseInTick;
        actor->ticks.clear();
        frames.RunFrame(0.25f, 0.25f);
        EXPECT_EQ(actor->ticks, std::vector<float>{row.expected});
        // The game is given the full step even in the paused rows.
        EXPECT_EQ(game->frameTime, 0.25f);
        EXPECT_EQ(game->frameRealTime, 0.25f);
        loose->ticks.clear();
        // The pause state left by the frame also governs a direct call: 0.5 arrives whole or as 0.
        runtime->TickActor(0.5f, loose);
        EXPECT_EQ(loose->ticks, std::vector<float>{row.expected == 0.0f ? 0.0f : 0.5f});
    }
    loose->Release();
}

TEST_F(RuntimeTest, TheActorLoopLeavesOutTheSkippedTheUntickedAndNonActors)
{
    InitRuntime();
    MakeMapInPlace();
    TickProbeActor* ticked = AddToMap();
    TickProbeActor* skipped = AddToMap();
    TickProbeActor* unticked = AddToMap();
    unticked->flags |= Core::Object::kFlagNoLongerTicked;
    runtime->mapFile.mapHeap->CreateObject(Core::Object::StaticClass()->className, false);
    RuntimeFrameDriver frames(*runtime);
    frames.skipped = skipped;
    frames.RunFrame(0.125f, 0.125f);
    EXPECT_EQ(ticked->ticks.size(), 1u);
    EXPECT_TRUE(skipped->ticks.empty());
    EXPECT_TRUE(unticked->ticks.empty());
    // The flag holds for a direct call as well, not just inside the loop.
    runtime->TickActor(0.125f, unticked);
    EXPECT_TRUE(unticked->ticks.empty());
    runtime->TickActor(0.125f, runtime->mapFile.mapHeap->children[3]);   // a plain object: nothing, no crash
}

// The volume setting is a percentage, so 50 arrives as 0.5. A push happens when it differs from
// appliedMusicVolume, which is why the 0.3 set behind the runtime's back survives the second
// frame.
TEST_F(RuntimeTest, VolumesArePushedOnlyWhenTheyChange)
{
    HighLevelAudio audio(4);
    CVars::s_musicvol.value = 50;
    InitRuntime(&audio);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.5f);
    RuntimeFrameDriver frames(*runtime);
    CVars::s_musicvol.value = 70;
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.7f);
    EXPECT_EQ(runtime->appliedMusicVolume, 70);
    audio.SetMusicVolume(0.3f);                      // a push on the next tick would overwrite this
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.3f);
    frames.Finish();
    // The setting is global and would carry 70 into later tests.
    CVars::s_musicvol.value = CVars::s_musicvol.GetDefault();
    Runtime::Destroy();
}

TEST_F(RuntimeTest, QueuedInputReachesTheGameInOrderOrIsDropped)
{
    InitRuntime();
    RuntimeFrameDriver frames(*runtime);
    // Queues three keys in each frame; the game must end up with three, not six, since those of
    // the first frame are gone.
    frames.input = [this] {
        for (int32_t key : {65, 66, 160}) {
            GameInputEvent event;
            event.keyCode = key;
            runtime->inputQueue.Add(event);
        }
    };
    frames.RunFrame(0.1f, 0.1f);                     // no game object: dropped
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    InputProbeGame* game = MakeGame();
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(game->keyCodes, (std::vector<int32_t>{65, 66, 160}));
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
}

TEST_F(RuntimeTest, ANegativeDecalBackdropBecomesThePermanentDecalCount)
{
    InitRuntime();
    Engine::MapInfo* info = MakeMapInPlace();
    info->permanentDecals.Resize(3);
    // The replacement depends on a negative start value, so the test stops here without one.
    ASSERT_LT(info->permanentDecalsBackdrop, 0);
    RuntimeFrameDriver frames(*runtime);
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(info->permanentDecalsBackdrop, 3);
    // The backdrop is now 3 and no longer negative, so a later growth to 5 leaves it alone.
    info->permanentDecals.Resize(5);
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(info->permanentDecalsBackdrop, 3);
}
