// The renderer's frame on the recording device: the base state of a scene,
// "rcp_resolution" during and after it, the scene counters, the device
// statistics with their 64-bit carry, the debug lists' lifetime, the warm-up
// countdown, the shader reload and a device that refuses its resources.
#include <chrono>
#include <thread>

#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "engine/render/tests/RendererTestSupport.h"

namespace {

// Width and height differ, so a swap of the two would show in the recorded SetViewport call and in
// the reciprocals 1/640 and 1/480.
const Rect kViewport{0, 0, 640, 480};

// Identity matrices keep the view free of any transform; fields not set here keep whatever
// RenderCamera gives them by default.
RenderCamera IdentityCamera()
{
    RenderCamera camera;
    camera.viewMatrix = Geom::Mat4::Identity;
    camera.projection = Geom::Mat4::Identity;
    camera.cameraExtra = Geom::Mat4::Identity;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    return camera;
}

bool IsBaseStateCall(const std::string& call)
{
    // rfind with position 0 can only match at the start, so this is a prefix test. The open
    // parenthesis pins the exact call name; "SetBlend" has none and therefore takes every call
    // whose name begins that way.
    for (const char* name : {"SetDepthRange(", "SetBlend", "SetDepthFunc(", "SetDepthTest(", "SetDepthWrite(",
                             "SetCullMode(", "SetViewport(", "Clear("})
        if (call.rfind(name, 0) == 0)
            return true;
    return false;
}

// The recording device with chosen kinds of resource refused.
class FailingDevice : public StatsDevice {
public:
    // All four flags start false, and then the device behaves as StatsDevice does. They are read
    // at each call, so a test must set them before InitRenderer starts asking for resources.
    bool noTextures = false;
    bool noFrameBuffers = false;
    bool noPrograms = false;
    // Differs from noFrameBuffers: the frame buffer object is created, and only the later status
    // check fails. This drives the caller's other error path.
    bool incompleteFrameBuffers = false;

    RenderTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format) override
    {
        return noTextures ? nullptr : StatsDevice::CreateTexture(kind, width, height, format);
    }
    RenderFrameBuffer* CreateFrameBuffer() override
    {
        return noFrameBuffers ? nullptr : StatsDevice::CreateFrameBuffer();
    }
    RenderProgram* CreateProgram() override { return noPrograms ? nullptr : StatsDevice::CreateProgram(); }
    bool CheckFrameBufferStatus() override { return !incompleteFrameBuffers; }
};

}  // namespace

class RendererFrameTest : public RecordingRendererTest {
protected:
    // A material file that creates the variable "rcp_resolution".
    void DefineRcpResolution()
    {
        folder.Write("rcp.mat", "material rcp { variable rcp_resolution }\n");
        // ASSERT_TRUE returns from this helper only, not from the test that called it; it also
        // needs the helper to return void.
        ASSERT_TRUE(renderer->materialCache.LoadFile(folder.Path("rcp.mat")));
    }
    Geom::Vec4 RcpResolution()
    {
        // The name is looked up afresh on each call. A negative index means the variable does not
        // exist; the result is then -1 in all components, which matches no value expected in these
        // tests, so a missing variable fails the comparison.
        const int32_t index = renderer->materialCache.FindVariable(HashedName("rcp_resolution"));
        return index >= 0 ? renderer->materialCache.VariableValue(index) : Geom::Vec4(-1.0f, -1.0f, -1.0f, -1.0f);
    }

    TestFolder folder;
};

TEST_F(RendererFrameTest, ASceneRecordsTheBaseStateInOrderWithoutAColourClear)
{
    InitRenderer();
    // Calls made during set-up are flushed and thrown away here, so the list read later holds the
    // scene's calls alone.
    commandBuffer->Flush(false);
    TakeCalls();
    renderer->RenderScene(IdentityCamera(), kViewport, 0);
    commandBuffer->Flush(true);
    std::vector<std::string> baseState;
    // Filtering keeps the recorded order and lets other device calls stand in between.
    for (const std::string& call : TakeCalls())
        if (IsBaseStateCall(call))
            baseState.push_back(call);
    const std::vector<std::string> expected = {"SetDepthRange(0, 1)", "SetBlend(0, 0, 0, 0)", "SetDepthFunc(1)",
                                               "SetDepthTest(true)",  "SetDepthWrite(true)",  "SetCullMode(2)",
                                               "SetViewport(0, 0, 640, 480)", "Clear(6)"};
    // The whole lists are compared, so a missing, repeated or reordered base state call fails, and
    // so does one with other arguments.
    EXPECT_EQ(baseState, expected);
}

TEST_F(RendererFrameTest, RcpResolutionHoldsTheViewportDuringTheSceneAndItsValueAfter)
{
    InitRenderer();
    DefineRcpResolution();
    // Four distinct values, none of which the scene writes, so both a lost restore and swapped
    // components would be seen.
    renderer->materialCache.SetVariable(HashedName("rcp_resolution"), 7.0f, 8.0f, 9.0f, 10.0f);
    // Starts at zero, so if the callback never ran, the checks of x and y against 1/640 and 1/480
    // would fail.
    Geom::Vec4 during(0.0f, 0.0f, 0.0f, 0.0f);
    DuringEachScene([&] { during = RcpResolution(); });
    renderer->RenderScene(IdentityCamera(), kViewport, 0);
    EXPECT_FLOAT_EQ(during.x, 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(during.y, 1.0f / 480.0f);
    // z and w held 9 and 10 before the scene, so zero here means the scene replaces the whole
    // vector and not just x and y.
    EXPECT_EQ(during.z, 0.0f);
    EXPECT_EQ(during.w, 0.0f);
    const Geom::Vec4 after = RcpResolution();
    EXPECT_EQ(after.x, 7.0f);
    EXPECT_EQ(after.y, 8.0f);
    EXPECT_EQ(after.z, 9.0f);
    EXPECT_EQ(after.w, 10.0f);
}

TEST_F(RendererFrameTest, ScenesAreCountedAndTheirTimeAdded)
{
    InitRenderer();
    // sleep_for waits at least the given time, so each scene lasts 2000 microseconds or more. It
    // may last longer, which is why the time checks below are lower bounds.
    DuringEachScene([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    const RenderFrameStats& stats = renderer->GetFrameStats();
    const MapRenderer& mapRenderer = renderer->mapRenderer;
    // The map renderer sees the flags as passed: each scene, not started by
    // SetView, culls its own view.
    renderer->RenderScene(IdentityCamera(), kViewport, 0);
    EXPECT_EQ(mapRenderer.cullView.flags, 0);
    // Kept so that the second scene's share can be checked alone: if the first took 2100, the
    // total must reach 4100. A total that was overwritten instead of added to would normally fall
    // short.
    const uint64_t first = stats.Read64(RenderFrameStats::kSceneTimeUs);
    renderer->RenderScene(IdentityCamera(), kViewport, RenderViewFlags::kShadowView);
    EXPECT_EQ(mapRenderer.cullView.flags, RenderViewFlags::kShadowView);
    EXPECT_EQ(mapRenderer.frameStamp, 2);
    EXPECT_EQ(stats.words[RenderFrameStats::kScenes], 2u);
    EXPECT_GE(first, 2000u);
    EXPECT_GE(stats.Read64(RenderFrameStats::kSceneTimeUs), first + 2000u);
}

TEST_F(RendererFrameTest, CollectFrameStatsAddsTheDeviceStatisticsAndCarriesIntoTheHighWord)
{
    InitRenderer();
    // A marker value: with no map set up the collection must leave this word as it is, and even a
    // write of zero would show.
    renderer->frameStats.words[RenderFrameStats::kDrawListsPerMaterial] = 99;
    device->stats.drawCalls = 3;
    device->stats.triangles = 40;
    // The largest 32-bit value, so the next bytes added must carry: 0xFFFFFFFF + 2 = 0x100000001,
    // which is 1 in the low word and 1 in the high word.
    device->stats.bytesUploaded = 0xFFFFFFFFull;
    renderer->CollectFrameStats();
    // The second round adds to the first: 3 + 4 = 7 draw calls and 40 + 2 = 42 triangles.
    device->stats.drawCalls = 4;
    device->stats.triangles = 2;
    device->stats.bytesUploaded = 2;
    renderer->CollectFrameStats();
    const RenderFrameStats& stats = renderer->GetFrameStats();
    EXPECT_EQ(stats.words[RenderFrameStats::kDeviceStat0], 7u);
    EXPECT_EQ(stats.words[RenderFrameStats::kDeviceStat1], 42u);
    EXPECT_EQ(stats.words[RenderFrameStats::kDeviceStat64], 1u);
    EXPECT_EQ(stats.words[RenderFrameStats::kDeviceStat64 + 1], 1u);
    EXPECT_EQ(device->stats.drawCalls, 0) << "the device's statistics are reset";
    EXPECT_EQ(stats.words[RenderFrameStats::kDrawListsPerMaterial], 99u) << "without a map nothing is counted";
}

TEST_F(RendererFrameTest, CollectFrameStatsLatchesTheFrameStampAndTheDeviceVariantDoesNot)
{
    InitRenderer();
    renderer->mapRenderer.frameStamp = 12;
    // Has to run before CollectFrameStats; once the stamp is latched, this check could no longer
    // tell the two calls apart.
    renderer->CollectDeviceStats();
    EXPECT_EQ(renderer->mapRenderer.lastFrameStamp, 0);
    renderer->CollectFrameStats();
    EXPECT_EQ(renderer->mapRenderer.lastFrameStamp, 12);
}

TEST_F(RendererFrameTest, ResetFrameStatsZeroesAllWords)
{
    // word + 1 gives every word a value other than zero, the first included, so a word left out of
    // the reset is found.
    for (int32_t word = 0; word < RenderFrameStats::kWordCount; ++word)
        renderer->frameStats.words[word] = uint32_t(word + 1);
    renderer->ResetFrameStats();
    for (int32_t word = 0; word < RenderFrameStats::kWordCount; ++word)
        EXPECT_EQ(renderer->frameStats.words[word], 0u) << word;
}

// Game code's primitives survive a scene; EndFrame empties the lists.
TEST_F(RendererFrameTest, DebugListsSurviveASceneAndEndFrameEmptiesThem)
{
    InitRenderer();
    renderer->debugPrims.Add(DebugPrimitive{1, 0, 0xff0000ffu, 2});
    renderer->debugVertices.Add(Geom::Vec3(0.0f, 0.0f, 0.0f));
    renderer->debugVertices.Add(Geom::Vec3(1.0f, 0.0f, 0.0f));
    renderer->debugPrims2D.Add(DebugPrimitive{2, 0, 0xffffffffu, 0});
    int32_t duringScene = 0;
    DuringEachScene([&] {
        // Added while the scene runs, on top of the one from before it: the count goes from 1 to 2
        // and must be back at 1 afterwards.
        renderer->debugPrims.Add(DebugPrimitive{5, 2, 0, 0});
        // Sampled inside the callback, because the scene has already dropped the extra primitive
        // by the time RenderScene returns.
        duringScene = renderer->debugPrims.count;
    });
    renderer->RenderScene(IdentityCamera(), kViewport, 0);
    EXPECT_EQ(duringScene, 2);
    EXPECT_EQ(renderer->debugPrims.count, 1) << "a pass's primitive is dropped";
    EXPECT_EQ(renderer->debugVertices.count, 2);
    renderer->EndFrame();
    EXPECT_EQ(renderer->debugPrims.count + renderer->debugPrims2D.count + renderer->debugVertices.count, 0);
}

TEST_F(RendererFrameTest, TheUnlockedClearEmptiesTheListsUnderTheCallersLock)
{
    renderer->debugPrims.Add(DebugPrimitive{1, 0, 0, 2});
    renderer->debugVertices.Add(Geom::Vec3(0.0f, 0.0f, 0.0f));
    // The caller takes the lock, as the clear relies on it being held. It stays held to the end of
    // the test, so the counts are read under it too.
    MutexLock lock(renderer->debugLock);
    renderer->ClearDebugListsUnlocked();
    EXPECT_EQ(renderer->debugPrims.count + renderer->debugVertices.count, 0);
}

TEST_F(RendererFrameTest, TheWarmupCountdownReadsTwoOneZeroAfterSetupMap)
{
    InitRenderer();
    renderer->SetupMap(false, false);
    // The first entry is taken before any tick and shows the value SetupMap leaves.
    std::vector<int32_t> countdown = {renderer->particleWarmupFrames};
    // Two ticks bring the count from 2 to 0; the third shows that it stops there and does not go
    // on to -1.
    for (int32_t tick = 0; tick < 3; ++tick) {
        renderer->Tick(1.0f / 60.0f);
        countdown.push_back(renderer->particleWarmupFrames);
    }
    EXPECT_EQ(countdown, (std::vector<int32_t>{2, 1, 0, 0}));
}

TEST_F(RendererFrameTest, ReloadShadersIsDoneOnceWithNewProgramsAndOneNotification)
{
    InitRenderer();
    MapRenderer& map = renderer->mapRenderer;
    // These references keep the old programs alive through the reload, so a new program cannot
    // land at an old one's address and the pointer comparison at the end means something.
    const Ref<RenderProgram> before[] = {map.fogProgram, map.groundShadowBlurH, map.groundShadowBlurV,
                                         map.groundShadowProgram};
    int32_t notifications = 0;
    CVars::r_reload_shaders.onChange.BindLambda([&notifications] { ++notifications; });
    CVars::r_reload_shaders.value = 1;
    EXPECT_TRUE(map.IsShaderReloadPending());
    {
        ContentDirectory content;
        renderer->Tick(0.0f);
        // The second tick finds the variable already back at 0, so it must neither reload nor
        // notify again.
        renderer->Tick(0.0f);
    }
    // The variable is global and the lambda refers to a local counter, so the binding must be gone
    // before the test returns.
    CVars::r_reload_shaders.onChange.Reset();
    EXPECT_EQ(CVars::r_reload_shaders.value, 0);
    EXPECT_EQ(notifications, 1);
    const Ref<RenderProgram> after[] = {map.fogProgram, map.groundShadowBlurH, map.groundShadowBlurV,
                                        map.groundShadowProgram};
    for (int32_t i = 0; i < 4; ++i) {
        // Checked first because a null pointer also differs from the old program and would pass
        // the next comparison.
        ASSERT_TRUE(after[i]) << i;
        EXPECT_NE(after[i].Get(), before[i].Get()) << i;
    }
}

TEST_F(RendererFrameTest, RenderTexturesTakeTheirFormatFromTheFlags)
{
    InitRenderer();
    struct Case {
        bool withAlpha;
        bool halfFloat;
        int32_t format;
    };
    // Half float counts only together with alpha: without alpha both settings give kFormatRgb.
    const Case cases[] = {{true, true, Render::kFormatRgba16f},
                          {true, false, Render::kFormatRgba},
                          {false, true, Render::kFormatRgb},
                          {false, false, Render::kFormatRgb}};
    for (const Case& c : cases) {
        // Drops the calls of set-up or of the previous case, so the comparison below also proves
        // that exactly one texture is created.
        TakeCalls();
        Ref<RenderTexture> texture(renderer->CreateRenderTexture(32, 16, c.withAlpha, c.halfFloat));
        EXPECT_TRUE(texture);
        const std::vector<std::string> created = TakeCalls("CreateTexture");
        EXPECT_EQ(created, (std::vector<std::string>{"CreateTexture(0, 32, 16, " + std::to_string(c.format) + ")"}))
            << Render::kTextureFormatNames[c.format];
    }
}

// Read once by Init; with neither variable set the cache's defines are not touched.
TEST_F(RendererFrameTest, GlobalDefinesFollowTheDeferredBufferSettings)
{
    struct Case {
        int32_t noSpecBuffer;
        int32_t noNormBuffer;
        const char* defines;
    };
    const Case cases[] = {{1, 1, "NO_SPEC_BUFFER,NO_NORM_BUFFER"},
                          {0, 1, "NO_NORM_BUFFER"},
                          {1, 0, "NO_SPEC_BUFFER"},
                          {0, 0, "untouched"}};
    for (const Case& c : cases) {
        // The settings are read at Init, so each case needs a new renderer. The marker string goes
        // in before Init to show whether Init replaced it.
        renderer = std::make_unique<Renderer>();
        renderer->materialCache.SetGlobalDefines(String("untouched"));
        CVars::r_no_spec_buffer.value = c.noSpecBuffer;
        CVars::r_no_norm_buffer.value = c.noNormBuffer;
        InitRenderer();
        // The variables are global and go back to 0 for later tests. The defines are compared
        // after this, so they must have been fixed during Init.
        CVars::r_no_spec_buffer.value = 0;
        CVars::r_no_norm_buffer.value = 0;
        EXPECT_STREQ(renderer->materialCache.GlobalDefines().CStr(), c.defines);
    }
    // The log is not cleared between cases, so four renderers give four lines.
    EXPECT_EQ(log.Count("Parsing materials..."), 4);
    EXPECT_EQ(log.Count("Failed to parse default.mat"), 0);
}

TEST_F(RendererFrameTest, TheDebugProgramAndTheFourProgramsAreMadeAtInit)
{
    InitRenderer();
    const MapRenderer& map = renderer->mapRenderer;
    EXPECT_TRUE(renderer->debugLineProgram);
    EXPECT_TRUE(map.fogProgram && map.groundShadowBlurH && map.groundShadowBlurV && map.groundShadowProgram);
    EXPECT_TRUE(map.dynamicLightMaterialName == "dynamic_light");
    // The values Init leaves, before any map is set up or scene rendered.
    EXPECT_EQ(map.eyeLeaf, -1);
    EXPECT_EQ(map.pvsMode, 0);
    EXPECT_EQ(map.cullFrustum.planeCount, 6);
}

// Every failed render target is logged, set-up goes on and the frame still runs.
TEST_F(RendererFrameTest, EachFailedTargetIsLoggedAndTheFrameStillRuns)
{
    struct Case {
        const char* name;
        bool noTextures;
        bool noFrameBuffers;
        bool noPrograms;
        bool incomplete;
    };
    // Each case breaks one kind of resource and leaves the rest working, so a failed count points
    // to a single cause.
    const Case cases[] = {{"no textures", true, false, false, false},
                          {"no frame buffers", false, true, false, false},
                          {"incomplete frame buffers", false, false, false, true},
                          {"no programs", false, false, true, false}};
    for (const Case& c : cases) {
        // Makes the counts below apply to this case alone.
        log.lines.clear();
        // Renderer and command buffer go before the device they were given.
        renderer.reset();
        commandBuffer.reset();
        auto failing = std::make_unique<FailingDevice>();
        failing->noTextures = c.noTextures;
        failing->noFrameBuffers = c.noFrameBuffers;
        failing->noPrograms = c.noPrograms;
        failing->incompleteFrameBuffers = c.incomplete;
        // The flags are set before this line because the move leaves the local pointer empty.
        device = std::move(failing);
        commandBuffer = std::make_unique<CommandBufferPosColorUv>();
        renderer = std::make_unique<Renderer>();
        InitRenderer();
        renderer->SetupMap(false, false);
        // Refused programs do not stop render targets from being made, so that case expects
        // neither message.
        const bool targetsFail = c.noTextures || c.noFrameBuffers || c.incomplete;
        EXPECT_EQ(log.Count("couldn't create ground shadow render target"), targetsFail ? 1 : 0) << c.name;
        // Eight shadow map targets are attempted and each logs its own failure, so the first
        // failure does not end the loop.
        EXPECT_EQ(log.Count("couldn't create shadowmap render target"), targetsFail ? 8 : 0) << c.name;
        EXPECT_EQ(log.Count("Parsing materials..."), 1) << c.name;

        // Puts a debug primitive into the frame, so the scene runs with one pending even where
        // programs are refused, and EndFrame has something to empty.
        renderer->DebugLine(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 0.0f, 0.0f), 0xff0000ffu);
        // Two ticks use up the warm-up count of 2 that SetupMap leaves, so the scene is rendered
        // with the countdown at 0.
        renderer->Tick(1.0f / 60.0f);
        renderer->Tick(1.0f / 60.0f);
        renderer->RenderScene(IdentityCamera(), kViewport, 0);
        commandBuffer->Flush(true);
        renderer->CollectFrameStats();
        renderer->EndFrame();
        // Read after EndFrame, so the scene count has to outlast both the collection and the end
        // of the frame.
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kScenes], 1u) << c.name;
        EXPECT_EQ(renderer->debugPrims.count, 0) << c.name;
    }
}
