// Frames through the Runtime and its map renderer: the fixture map
// loads, a thousand frames at one and at four job workers read back the
// clear colour, a missing map fails with the runtime's line, and the early
// visibility setting puts SetView before RenderScene with flag 8.
#include <mutex>
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/render/RenderFrameStats.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostCamera.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

class HeadlessHostFrameTest : public HeadlessHostTest {
protected:
    void TearDown() override
    {
        if (host && Log::Get())
            Log::Get()->RemoveCallback(logCallback_);
        logCallback_ = LogCallback();                // the lambdas live in the core's pools
        HeadlessHostTest::TearDown();
    }
    // The host started, its log kept.
    void StartRecordingHost()
    {
        StartHost();
        if (!host)
            return;
        logCallback_.BindLambda([this](const String& line) { Keep(std::string("log: ") + line.CStr()); });
        Log::Get()->AddCallback(logCallback_);
    }
    String WriteRoom()
    {
        const String path = folder.Path("room.cmap");
        EXPECT_TRUE(FixtureMaps::Write(String("room"), path));
        return path;
    }

    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    bool Noted(const std::string& line)
    {
        for (const std::string& note : Notes())
            if (note == line)
                return true;
        return false;
    }

    TestFolder folder;

private:
    void Keep(std::string line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(std::move(line));
    }

    LogCallback logCallback_;
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

TEST_F(HeadlessHostFrameTest, TheRoomFixtureLoads)
{
    StartRecordingHost();
    if (!host)
        return;
    const String path = WriteRoom();
    ASSERT_TRUE(host->LoadMap(path));
    EXPECT_TRUE(host->GetRuntime()->mapPath == path);
    host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
    EXPECT_TRUE(AllPixels(host->ReadPixels(0), Argb(10, 20, 30)));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The frame statistics are the frame's own: every frame counts its scenes
// from zero, so what keys on the first scene of a frame happens every frame.
TEST_F(HeadlessHostFrameTest, EachFrameCountsItsOwnScenes)
{
    StartHost();
    if (!host)
        return;
    ASSERT_TRUE(host->LoadMap(WriteRoom()));
    const HostCamera camera = FixtureMaps::DefaultCamera();
    std::vector<uint32_t> scenes;
    for (int32_t frame = 0; frame < 3; ++frame) {
        host->RunFrame(camera, 1.0f / 60.0f);
        scenes.push_back(uint32_t(host->GetRuntime()->GetFrameStats().words[RenderFrameStats::kScenes]));
    }
    ASSERT_GT(scenes[0], 0u);
    EXPECT_EQ(scenes, std::vector<uint32_t>(3, scenes[0]));
}

TEST_F(HeadlessHostFrameTest, AMissingMapFailsWithTheRuntimesLine)
{
    StartRecordingHost();
    if (!host)
        return;
    const String path = folder.Path("absent.cmap");
    EXPECT_FALSE(host->LoadMap(path));
    EXPECT_TRUE(Noted(std::string("log: failed to open mapfile `") + path.CStr() + "'"));
}

TEST_F(HeadlessHostFrameTest, SceneFlagsFollowTheEarlyVisibilitySetting)
{
    for (const bool early : {false, true}) {
        settings.earlyVisibility = early;
        StartRecordingHost();
        if (!host)
            return;
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        const Runtime* runtime = host->GetRuntime();
        const MapRenderer& mapRenderer = runtime->renderer.mapRenderer;
        EXPECT_EQ(runtime->GetFrameStats().words[RenderFrameStats::kScenes], 1u) << "early " << early;
        // One stamp a frame: the view's, when it started visibility and the
        // scene (flag 8) only waited for it; else the scene's own, which
        // culled its view with flags 0.
        EXPECT_EQ(mapRenderer.frameStamp, 1) << "early " << early;
        const Rect culled = early ? Rect() : HostCamera::Viewport(settings.width, settings.height);
        EXPECT_EQ(mapRenderer.cullView.viewport, culled) << "early " << early;
        EXPECT_EQ(mapRenderer.cullView.flags, 0) << "early " << early;
        TearDown();
        host.reset();
    }
}

class HeadlessHostSoakTest : public HeadlessHostFrameTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HeadlessHostSoakTest, AThousandFramesReadBackTheClearColour)
{
    settings.runtime.jobThreadCount = GetParam();
    StartHost();
    if (!host)
        return;
    ASSERT_TRUE(host->LoadMap(WriteRoom()));
    const HostCamera camera = FixtureMaps::DefaultCamera();
    int32_t wrong = 0;
    for (int32_t frame = 0; frame < 1000; ++frame) {
        host->RunFrame(camera, 1.0f / 60.0f);
        wrong += !AllPixels(host->ReadPixels(0), Argb(10, 20, 30));
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host->GetFrameDriver()->frames, 1000);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, HeadlessHostSoakTest, ::testing::Values(1, 4));
