#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "app/application/MainThreadQueue.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/tests/AppTestSupport.h"
#include "core/system/CommandLine.h"
#include "core/system/Core.h"

// Records how many Core users remained when the lambda holding it went.
struct CoreUsersAtRelease {
    int32_t* seen;
    explicit CoreUsersAtRelease(int32_t* out) : seen(out) {}
    CoreUsersAtRelease(const CoreUsersAtRelease& other) = default;
    ~CoreUsersAtRelease() { *seen = Core::UserCount(); }
};

// The frame delegates' lambdas live in Core's pools, which Core's last
// shut-down frees: the application lets go of them while Core still runs.
TEST(GameApplicationLifetime, DelegatesAreReleasedBeforeCoreStops)
{
    const int32_t usersBefore = Core::UserCount();
    int32_t tickUsers = -1;
    int32_t idleUsers = -1;
    int32_t userUsers = -1;
    {
        GameApplication app(nullptr);
        app.tickDelegate = GameApplication::FrameDelegate::FromLambda([w = CoreUsersAtRelease(&tickUsers)](float) {});
        app.idleDelegate = GameApplication::FrameDelegate::FromLambda([w = CoreUsersAtRelease(&idleUsers)](float) {});
        app.userDelegate = Delegate<void()>::FromLambda([w = CoreUsersAtRelease(&userUsers)] {});
        tickUsers = idleUsers = userUsers = -1;          // the copies made while binding
    }
    EXPECT_GT(tickUsers, usersBefore);
    EXPECT_GT(idleUsers, usersBefore);
    EXPECT_GT(userUsers, usersBefore);
}

// The probed formats by index (2 with stencil) + (1 for 4x); a 4x wish
// without its format takes the 2x one of the same stencil.
TEST(GameApplicationContext, MultisampleFormatChoice)
{
    int32_t saved[4];
    for (int32_t i = 0; i < 4; ++i)
        saved[i] = OpenGLWrapper::GetMultisampleFormat(i);
    constexpr uint32_t k2x = AppFlag::kMultisample2x;
    constexpr uint32_t k4x = AppFlag::kMultisample4x;
    constexpr uint32_t kStencil = AppFlag::kStencil;
    struct Case {
        int32_t formats[4];
        uint32_t flags;
        int32_t expected;
    };
    const Case cases[] = {
        {{11, 22, 33, 44}, k2x, 11},           {{11, 22, 33, 44}, k4x, 22},
        {{11, 22, 33, 44}, k2x | kStencil, 33}, {{11, 22, 33, 44}, k4x | kStencil, 44},
        {{11, 22, 33, 44}, k2x | k4x, 11},      {{11, 0, 33, 0}, k4x, 11},
        {{11, 0, 33, 0}, k4x | kStencil, 33},   {{0, 22, 0, 0}, k2x, 0},
        {{0, 0, 0, 0}, k4x, 0},                 {{0, 0, 0, 0}, k4x | kStencil, 0},
    };
    for (const Case& c : cases) {
        OpenGLWrapper::ForceMultisampleFormats(c.formats);
        OpenGLWrapper::ProbeMultisample(nullptr, 0);
        EXPECT_EQ(GameApplication::FindMultisampleFormat(c.flags), c.expected)
            << c.formats[0] << " " << c.formats[1] << " " << c.formats[2] << " " << c.formats[3] << " flags " << c.flags;
    }
    OpenGLWrapper::ForceMultisampleFormats(saved);
    OpenGLWrapper::ProbeMultisample(nullptr, 0);
    OpenGLWrapper::ForceMultisampleFormats(nullptr);
}

TEST(MainThreadQueue, GrowthSteps)
{
    Core::Init(nullptr);
    MainThreadQueue queue;
    const int32_t expectedSlots[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13};
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(queue.Post(DeferredCall()));
        EXPECT_EQ(queue.PostingSlotCount(), expectedSlots[i]) << "after " << i + 1 << " calls";
    }
    queue.Clear();
    Core::Shutdown();
}

// A full nine-slot ring whose oldest call stands at each slot in turn grows
// to 13 slots keeping every call in order. A drain started by a running call
// makes the partly run ring (its head moved on) the posting ring again.
TEST(MainThreadQueue, FullWrappedRingGrowsInOrder)
{
    Core::Init(nullptr);
    for (int32_t head = 0; head < 9; ++head) {
        SCOPED_TRACE(head);
        MainThreadQueue queue;
        std::vector<int> ran;
        int next = 0;
        int32_t slotsAfterGrowth = 0;
        std::function<void()> post;
        auto fillAndGrow = [&] {
            for (int32_t i = 0; i <= head; ++i)       // head calls fill the ring, one more grows it
                post();
            slotsAfterGrowth = queue.PostingSlotCount();
        };
        post = [&] {
            const int value = next++;
            const bool nests = head > 0 && value == head - 1;
            queue.Post(DeferredCall::FromLambda([&, value, nests] {
                ran.push_back(value);
                if (nests) {
                    queue.Drain();
                    fillAndGrow();
                }
            }));
        };
        for (int32_t i = 0; i < 9; ++i)
            post();
        ASSERT_EQ(queue.PostingSlotCount(), 9);
        if (head == 0)
            fillAndGrow();
        queue.Drain();
        queue.Drain();
        EXPECT_EQ(slotsAfterGrowth, 13);
        std::vector<int> expected(size_t(10 + head));
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = int(i);
        EXPECT_EQ(ran, expected);
        queue.Clear();
    }
    Core::Shutdown();
}

TEST(MainThreadQueue, ThreePostersWhileTheMainThreadDrains)
{
    Core::Init(nullptr);
    constexpr int kPosters = 3;
    constexpr int kCallsEach = 100000;
    MainThreadQueue queue;
    std::vector<int> lastSeen(kPosters, -1);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> ranCount{0};
    std::atomic<int> postersDone{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kCallsEach; ++i)
                queue.Post(DeferredCall::FromLambda([&, p, i] {
                    if (lastSeen[size_t(p)] != i - 1)
                        ++outOfOrder;
                    lastSeen[size_t(p)] = i;
                    ++ranCount;
                }));
            ++postersDone;
        });
    while (postersDone.load() < kPosters)
        queue.Drain();
    for (std::thread& t : posters)
        t.join();
    queue.Drain();
    EXPECT_EQ(ranCount.load(), kPosters * kCallsEach);
    EXPECT_EQ(outOfOrder.load(), 0);
    for (int p = 0; p < kPosters; ++p)
        EXPECT_EQ(lastSeen[size_t(p)], kCallsEach - 1);
    queue.Clear();
    Core::Shutdown();
}

TEST(MainThreadQueue, CallsPostedByARunningCallWaitForTheNextDrain)
{
    Core::Init(nullptr);
    MainThreadQueue queue;
    std::vector<std::string> ran;
    queue.Post(DeferredCall::FromLambda([&] {
        ran.push_back("first");
        queue.Post(DeferredCall::FromLambda([&] { ran.push_back("posted by first"); }));
    }));
    queue.Post(DeferredCall::FromLambda([&] { ran.push_back("second"); }));
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
    queue.Clear();
    Core::Shutdown();
}

// A running call that posts and then drains: what it posted, and what the
// nested drain leaves, still run after the calls queued before them.
TEST(MainThreadQueue, ADrainStartedByARunningCallKeepsPostingOrder)
{
    Core::Init(nullptr);
    MainThreadQueue queue;
    std::vector<std::string> ran;
    auto record = [&](const char* name) { return DeferredCall::FromLambda([&ran, name] { ran.push_back(name); }); };
    queue.Post(DeferredCall::FromLambda([&] {
        ran.push_back("first");
        queue.Post(record("posted by first"));
        queue.Drain();
        queue.Post(record("posted after the nested drain"));
    }));
    queue.Post(record("second"));
    queue.Post(record("third"));
    queue.Drain();
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "posted by first",
                                             "posted after the nested drain"}));
    queue.Clear();
    Core::Shutdown();
}

TEST(GameApplication, ModulesStartAndStopInOrder)
{
    LogLineRecorder recorder;
    const LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    Core::Init(nullptr);                          // so that the log exists before the application
    Log::Get()->AddCallback(callback);
    {
        GameApplication app(nullptr);
        EXPECT_EQ(GameApplication::Instance(), &app);
        EXPECT_EQ(app.GetTargetFrameRate(), 150);
        EXPECT_EQ(app.GetMinFrameMilliseconds(), 6);
        int ran = 0;
        PostDeferredCall.Invoke(DeferredCall::FromLambda([&ran] { ++ran; }));
        EXPECT_EQ(ran, 0);
        RunDeferredCalls.Invoke();
        EXPECT_EQ(ran, 1);
    }
    EXPECT_EQ(GameApplication::Instance(), nullptr);
    EXPECT_TRUE(PostDeferredCall.IsEmpty());
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();
    auto position = [&recorder](const char* line) {
        for (size_t i = 0; i < recorder.lines.size(); ++i)
            if (recorder.lines[i].find(line) != std::string::npos)
                return int(i);
        return -1;
    };
    ASSERT_GE(position("Audio initialized"), 0);
    EXPECT_LT(position("Geom initialized"), position("Audio initialized"));
    EXPECT_LT(position("Audio initialized"), position("Image initialized"));
    ASSERT_GE(position("shutting down Audio"), 0);
    EXPECT_LT(position("shutting down Image"), position("shutting down Audio"));
}

using AppShellFrameTest = AppShellTest;

TEST_F(AppShellFrameTest, UiScaleAndFrameRate)
{
    const struct {
        int32_t width, height, scale;
    } scales[] = {{1280, 720, 1}, {1920, 1080, 2}, {3840, 2160, 4}, {0, 0, 1}};
    for (const auto& s : scales) {
        app_->OnResize(s.width, s.height);
        EXPECT_EQ(app_->GetUiScale(), s.scale) << s.width;
    }
    const struct {
        int32_t fps, minMs;
    } rates[] = {{0, 0}, {1000, 1}, {144, 6}, {150, 6}};
    for (const auto& r : rates) {
        app_->SetTargetFrameRate(r.fps);
        EXPECT_EQ(app_->GetMinFrameMilliseconds(), r.minMs) << r.fps;
    }
}

TEST(GameApplicationFrames, RenderOnDemand)
{
    RecordingApplication app;
    auto window = std::make_unique<ScriptedAppWindow>();
    ASSERT_TRUE(app.AttachWindow(std::move(window), "frames", 64, 64, AppFlag::kRenderOnDemand));
    std::vector<bool> rendered;
    for (int frame = 0; frame < 5; ++frame) {
        app.BeginFrame();
        rendered.push_back(app.IsRenderingThisFrame());
    }
    EXPECT_EQ(rendered, (std::vector<bool>{true, true, true, false, false}));
    app.RequestRedraw();
    rendered.clear();
    for (int frame = 0; frame < 3; ++frame) {
        app.BeginFrame();
        rendered.push_back(app.IsRenderingThisFrame());
    }
    EXPECT_EQ(rendered, (std::vector<bool>{true, true, false}));
}

TEST(GameApplicationFrames, RedrawRequestKeepsALargerCount)
{
    RecordingApplication app;
    ASSERT_TRUE(app.AttachWindow(std::make_unique<ScriptedAppWindow>(), "frames", 64, 64, AppFlag::kRenderOnDemand));
    app.RequestRedraw();                          // 3 left: kept
    int renders = 0;
    for (int frame = 0; frame < 6; ++frame) {
        app.BeginFrame();
        renders += app.IsRenderingThisFrame();
    }
    EXPECT_EQ(renders, 3);
}

TEST_F(AppShellFrameTest, QuitEndsTheLoopBeforeThatFrame)
{
    app_->OnActivate(true);
    app_->TakeHooks();
    window_->pumpSteps.push_back([](GameApplication& app) {
        // A call posted from the frame's Tick must run before the next pump.
        app.tickDelegate = GameApplication::FrameDelegate::FromLambda([&app](float) {
            PostDeferredCall.Invoke(DeferredCall::FromLambda([&app] {
                static_cast<RecordingApplication&>(app).hooks.push_back("posted by tick");
            }));
        });
        return true;
    });
    window_->pumpSteps.push_back([](GameApplication& app) {
        static_cast<RecordingApplication&>(app).hooks.push_back("pump 2");
        app.HandleWindowDestroyed();
        return false;
    });
    EXPECT_EQ(app_->RunMainLoop(), 0);
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"tick", "render", "posted by tick", "pump 2", "destroy"}));
}

TEST_F(AppShellFrameTest, InactiveApplicationsIdle)
{
    window_->pumpSteps.push_back([](GameApplication&) { return true; });
    window_->pumpSteps.push_back([](GameApplication&) { return false; });
    EXPECT_EQ(app_->RunMainLoop(), 0);
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"idle"}));
}

TEST(DisplayModeSearch, Rules)
{
    using Modes = std::vector<DisplayMode>;
    const struct {
        const char* name;
        Modes modes;
        int32_t refresh;
        bool allowRotated;
        bool found;
        int32_t index;                            // of the chosen mode
    } cases[] = {
        {"deepest wins whatever its refresh", {{800, 600, 16, 75}, {800, 600, 32, 50}, {800, 600, 16, 60}}, 75, false, true, 1},
        {"refresh 0 takes the last of the best depth", {{800, 600, 32, 60}, {800, 600, 32, 75}, {800, 600, 16, 85}}, 0, false, true, 1},
        {"wanted refresh missing keeps the first", {{800, 600, 32, 60}, {800, 600, 32, 59}}, 75, false, true, 0},
        {"wanted refresh found", {{800, 600, 32, 60}, {800, 600, 32, 75}, {800, 600, 32, 60}}, 75, false, true, 1},
        {"nothing of the size", {{1024, 768, 32, 60}}, 75, false, false, -1},
        {"rotated skipped", {{800, 600, 32, 60, true}}, 60, false, false, -1},
        {"rotated allowed", {{800, 600, 32, 60, true}}, 60, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array<DisplayMode> modes;
        for (const DisplayMode& m : c.modes)
            modes.Add(m);
        DisplayMode chosen;
        EXPECT_EQ(GameApplication::ChooseDisplayMode(modes, 800, 600, c.refresh, c.allowRotated, chosen), c.found);
        if (c.found) {
            EXPECT_EQ(chosen.bitsPerPixel, c.modes[size_t(c.index)].bitsPerPixel);
            EXPECT_EQ(chosen.refresh, c.modes[size_t(c.index)].refresh);
        }
    }
}

using AppShellDisplayTest = AppShellTest;

TEST_F(AppShellDisplayTest, SelectDisplay)
{
    EXPECT_EQ(app_->GetDisplayCount(), 1);
    EXPECT_TRUE(app_->SelectDisplay(-5));
    EXPECT_EQ(app_->GetSelectedDisplay(), -1);
    EXPECT_TRUE(app_->SelectDisplay(0));
    EXPECT_FALSE(app_->SelectDisplay(app_->GetDisplayCount()));
    EXPECT_EQ(app_->GetSelectedDisplay(), 0);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(app_->GetDisplaySize(width, height, 0));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_FALSE(app_->GetDisplaySize(width, height, 1));
}

TEST_F(AppShellDisplayTest, FullscreenFallsBackToWindowed)
{
    window_->modes.Add(DisplayMode{1920, 1080, 32, 60, false});
    EXPECT_TRUE(app_->SetFullscreen(true));       // 800 x 600: no such mode
    EXPECT_FALSE(app_->IsFullscreen());
    EXPECT_EQ(log_.Count("Failed to enter fullscreen mode, falling back to windowed"), 1);
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"fullscreen 0,0 800x600", "fixed 800x600"}));
    EXPECT_EQ(app_->GetWidth(), 800);

    window_->calls.clear();
    app_->OnResize(1920, 1080);
    EXPECT_TRUE(app_->SetFullscreen(true));
    EXPECT_TRUE(app_->IsFullscreen());
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"fullscreen 0,0 1920x1080", "mode 1920x1080"}));

    // Losing the focus leaves fullscreen and keeps the wish; regaining it returns.
    app_->OnActivate(true);
    window_->calls.clear();
    app_->OnActivate(false);
    EXPECT_FALSE(app_->IsFullscreen());
    EXPECT_TRUE(app_->GetAppliedFlags() & AppFlag::kFullscreen);
    app_->OnActivate(true);
    EXPECT_TRUE(app_->IsFullscreen());
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"release", "restore mode", "fixed 1920x1080",
                                                         "fullscreen 0,0 1920x1080", "mode 1920x1080"}));
}

TEST(CommandLineSplit, TheShellsExample)
{
    Core::Init(nullptr);
    int32_t count = 0;
    const char** vector = nullptr;
    CommandLine line("game.exe  \"two words\"  plain", count, vector);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(vector[1], "two words");
    EXPECT_STREQ(vector[2], "plain");
    Core::Shutdown();
}

namespace {

Array<String> g_runWindowedArguments;

int32_t RecordRunWindowedArguments(const Array<String>& arguments)
{
    g_runWindowedArguments = arguments;
    return 7;
}

}  // namespace

TEST(GameApplicationEntry, RunWindowedDropsTheProgramPath)
{
    Core::Init(nullptr);
    int32_t count = 0;
    const char** vector = nullptr;
    CommandLine line(count, vector);
    ASSERT_GE(count, 1);
    EXPECT_EQ(GameApplication::RunWindowed(&RecordRunWindowedArguments), 7);
    ASSERT_EQ(g_runWindowedArguments.count, count - 1);
    for (int32_t i = 1; i < count; ++i)
        EXPECT_STREQ(g_runWindowedArguments[i - 1].CStr(), vector[i]);
    g_runWindowedArguments.Free();
    Core::Shutdown();
}

// Frame times of `frames` empty frames of the loop (the first one's
// excluded), in milliseconds.
std::vector<double> PacedFrameMilliseconds(RecordingApplication& app, ScriptedAppWindow& window, int frames)
{
    std::vector<double> times;
    app.OnActivate(true);
    app.tickDelegate = GameApplication::FrameDelegate::FromLambda([&times](float seconds) {
        times.push_back(double(seconds) * 1000.0);
    });
    for (int i = 0; i < frames; ++i)
        window.pumpSteps.push_back([](GameApplication&) { return true; });
    window.pumpSteps.push_back([](GameApplication&) { return false; });
    EXPECT_EQ(app.RunMainLoop(), 0);
    app.tickDelegate.Reset();
    if (!times.empty())
        times.erase(times.begin());
    return times;
}

// The stopwatch restart that paces a frame and the tick read that measures it
// are two readings: a thread preempted between them (a loaded machine) moves
// time from one frame into the one before. So no frame may end below the
// bound counted from every earlier frame start at once: the index of the
// first frame whose times since some earlier start all fall short of the
// bound per frame, or -1. Without pacing the first frame already fails.
int FirstFrameBelowBound(const std::vector<double>& times, double bound)
{
    double excess = 0.0;
    double lowestExcess = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        excess += times[i] - bound;
        if (excess < lowestExcess)
            return int(i);
        lowestExcess = std::min(lowestExcess, excess);
    }
    return -1;
}

// The pacing reads a millisecond stopwatch in whole milliseconds, so a
// frame the stopwatch reads below the minimum is at least the minimum less
// one millisecond long (the stopwatch may have started late within its
// millisecond); lower bounds only, jitter is the benchmark's.
TEST_F(AppShellFrameTest, DefaultPacingKeepsTheMinimumFrameTime)
{
    const std::vector<double> times = PacedFrameMilliseconds(*app_, *window_, 120);
    ASSERT_EQ(times.size(), 119u);
    EXPECT_EQ(FirstFrameBelowBound(times, app_->GetMinFrameMilliseconds() - 1 - 0.1), -1);
    int heldToMinimum = 0;
    for (double time : times)
        heldToMinimum += time >= app_->GetMinFrameMilliseconds() - 0.1;
    EXPECT_GT(heldToMinimum, int(times.size()) / 2);
}

// The precise wait holds a frame the stopwatch reads below the minimum until
// 1 / target rate has passed on the tick counter; a frame it does not hold
// took at least the minimum less the stopwatch's millisecond.
TEST_F(AppShellFrameTest, PrecisePacingHoldsFramesToTheTargetRate)
{
    app_->SetPrecisePacing(true);
    const std::vector<double> times = PacedFrameMilliseconds(*app_, *window_, 120);
    ASSERT_EQ(times.size(), 119u);
    const double target = 1000.0 / app_->GetTargetFrameRate();
    EXPECT_EQ(FirstFrameBelowBound(times, app_->GetMinFrameMilliseconds() - 1 - 0.1), -1);
    int held = 0;
    for (double time : times)
        held += time >= target - 0.1;
    EXPECT_GT(held, int(times.size()) / 2);
}
