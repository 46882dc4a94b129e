// The main window's OpenGL context on a real X server (Xvfb in the test run),
// for 2.1 and 3.2 contexts: creation, a cleared frame seen in the window,
// the end-of-frame fences, multisample configs and their fall-backs, a
// context missing an entry, destruction and re-creation. Skips with "no X
// display" where none can be opened.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/os/OsEgl.h"
#include "app/os/OsX11Window.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/GlTestSupport.h"
#include "image/bitmap/Bitmap.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// (Xutil.h is left out: its Region is the engine's too.)
#include <X11/Xlib.h>

namespace X11GlShims {

// Window surfaces of multisample configs fail; counts the attempts.
int g_surfaceCalls = 0;
// Holds the real entry while RefuseMultisampleSurface stands in for it. It must be filled before
// the table is patched, because the shim calls through it.
OsEgl::Surface (*g_createWindowSurface)(OsEgl::Display, OsEgl::Config, OsEgl::NativeWindow, const int32_t*) = nullptr;

// Has the signature of eglCreateWindowSurface so that it can be put in the wrapper's entry table.
// A config with a sample buffer gets a null surface, any other goes on to the saved entry, so one
// refused try followed by a plain one leaves the counter at 2.
OsEgl::Surface RefuseMultisampleSurface(OsEgl::Display display, OsEgl::Config config, OsEgl::NativeWindow window,
                                        const int32_t* attributes)
{
    ++g_surfaceCalls;
    if (OsEgl::GetConfigAttribute(OpenGLWrapper::GetEgl(), display, config, OsEgl::kSampleBuffers) > 0)
        return nullptr;
    return g_createWindowSurface(display, config, window, attributes);
}

// The driver does not know glViewport.
void* (*g_getProcAddress)(const char*) = nullptr;

void* ProcAddressWithoutViewport(const char* name)
{
    // The name is 10 characters long, so this compares a prefix: a longer name such as
    // glViewportIndexedf is refused too.
    return std::strncmp(name, "glViewport", 10) == 0 ? nullptr : g_getProcAddress(name);
}

}  // namespace X11GlShims

constexpr int32_t kGlWindowWidth = 64;
constexpr int32_t kGlWindowHeight = 48;
constexpr GLenum kGlSamples = 0x80A9;

// Parameter: the context version as major * 10 + minor.
class X11GlWindowTest : public ::testing::TestWithParam<int> {
protected:
    // Opened on first use and kept for the whole run. A failed open is remembered as null as well,
    // so later tests skip without trying again. Reading through a separate connection shows what
    // the server holds, not what the application believes.
    static ::Display* Observer()
    {
        static ::Display* observer = XOpenDisplay(nullptr);
        return observer;
    }

    void SetUp() override
    {
        // The skip leaves SetUp before app_ exists, which is why TearDown has to test it.
        if (!Observer())
            GTEST_SKIP() << "no X display";
        // The last argument 0 keeps a value already set in the environment, so a run can still
        // choose another driver setup.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("DRAW_USE_LLVM", "0", 0);
        // Splits the parameter: 32 gives 32 / 10 = 3 and 32 % 10 = 2, a 3.2 context. It has to
        // come before Create, which makes the context.
        OpenGLWrapper::SetContextVersion(GetParam() / 10, GetParam() % 10);
        app_ = std::make_unique<RecordingApplication>();
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        // Null after a skip or when the test has already ended the application, so the callback is
        // not removed twice.
        if (app_)
            EndApplication();
        // The version is set on the wrapper, not on the fixture, and would otherwise carry over
        // into tests that run later.
        OpenGLWrapper::SetContextVersion(2, 1);
    }
    // The log callback goes with the application: the recorder dies with
    // the fixture, and the program logs on after it (the GL shutdown).
    void EndApplication()
    {
        Log::Get()->RemoveCallback(callback_);
        app_.reset();
    }

    // One application at a time: the old one goes before the next starts.
    void ReplaceApplication()
    {
        EndApplication();
        app_ = std::make_unique<RecordingApplication>();
        // The recorder is not cleared here, so counts taken afterwards cover the lines of both
        // applications.
        Log::Get()->AddCallback(callback_);
    }
    bool CreateGlWindow(uint32_t extraFlags = 0)
    {
        return app_->Create(kGlWindowWidth, kGlWindowHeight, AppFlag::kOpenGl | extraFlags, "x11 gl test");
    }
    X11AppWindow& Window() { return *static_cast<X11AppWindow*>(app_->GetWindow()); }

    // Draws without showing: the colour reaches the window when a later EndFrame swaps. Alpha is
    // fixed at 255, which is the 0xFF000000 part of pixels read back.
    void ClearTo(uint8_t r, uint8_t g, uint8_t b)
    {
        RenderDeviceGLES20& device = *app_->GetRenderDevice();
        const uint8_t rgba[4] = {r, g, b, 255};
        device.SetViewport(Rect(0, 0, kGlWindowWidth, kGlWindowHeight));
        device.SetClearColor(rgba);
        device.Clear(Render::kClearColor);
    }
    // Every pixel of the window as the X server shows it, as 0xRRGGBB; 0 when they differ.
    uint32_t ShownWindowColor()
    {
        // The swap's image goes over the application's connection: a round
        // trip there makes the server draw it before this one asks.
        XSync(static_cast<::Display*>(Window().NativeDisplay()), False);
        // XGetImage needs the window mapped and its whole area on the screen, otherwise the server
        // answers with a BadMatch error.
        XImage* image = XGetImage(Observer(), Window().NativeWindow(), 0, 0, kGlWindowWidth, kGlWindowHeight,
                                  AllPlanes, ZPixmap);
        if (!image)
            return 0;
        // The mask drops the byte above the colour, whose content does not matter here. The pixel
        // is read through the image's own function pointer because the XGetPixel macro lives in
        // Xutil.h.
        const uint32_t first = uint32_t(image->f.get_pixel(image, 0, 0)) & 0xFFFFFFu;
        uint32_t shown = first;
        for (int y = 0; y < kGlWindowHeight; ++y) {
            for (int x = 0; x < kGlWindowWidth; ++x) {
                // One differing pixel settles the result, as nothing sets shown back. A black
                // window also gives 0, so tests that compare the shown colour clear to something
                // other than black.
                if ((uint32_t(image->f.get_pixel(image, x, y)) & 0xFFFFFFu) != first)
                    shown = 0;
            }
        }
        image->f.destroy_image(image);
        return shown;
    }
    GLint Samples()
    {
        // Starts at -1 so that a query that writes nothing is not taken for 0, the answer of a
        // context without multisampling. The application's context must be current.
        GLint samples = -1;
        gl.glGetIntegerv(kGlSamples, &samples);
        return samples;
    }

    std::unique_ptr<RecordingApplication> app_;
    LogLineRecorder log_;
    // Refers to log_ and is declared after it, so it is destroyed first.
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
};

// Runs each test twice, with the suffixes Gl21 and Gl32.
INSTANTIATE_TEST_SUITE_P(X11, X11GlWindowTest, ::testing::Values(21, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return "Gl" + std::to_string(info.param); });

TEST_P(X11GlWindowTest, CreateMakesWindowContextAndDevice)
{
    ASSERT_TRUE(CreateGlWindow()) << (log_.lines.empty() ? "" : log_.lines.back());
    ASSERT_NE(app_->GetRenderDevice(), nullptr);
    int initLines = 0;
    // The prefix has 17 characters and " msec" has 5, so a length above 22 means that something,
    // the time, stands between them.
    for (const std::string& line : log_.lines)
        initLines += line.rfind("OpenGL Init took ", 0) == 0 && line.size() > 22 && line.find(" msec") != std::string::npos;
    EXPECT_EQ(initLines, 1);
    EXPECT_EQ(log_.Count("Failed to initialize OpenGL!"), 0);

    char* title = nullptr;
    ASSERT_TRUE(XFetchName(Observer(), Window().NativeWindow(), &title));
    EXPECT_STREQ(title, "x11 gl test");
    XFree(title);
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* classes = nullptr;
    // WM_CLASS holds two strings, each ended by a zero byte, so the comparison below stops after
    // the first. The length 256 counts 32-bit units, not bytes.
    ASSERT_EQ(XGetWindowProperty(Observer(), Window().NativeWindow(), XInternAtom(Observer(), "WM_CLASS", False), 0,
                                 256, False, AnyPropertyType, &type, &format, &count, &remaining, &classes),
              Success);
    ASSERT_NE(classes, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(classes), kGameWindowClass);  // the name, then the class
    XFree(classes);

    const char* version = reinterpret_cast<const char*>(OpenGLWrapper::GetEgl().glGetString(Gl::kVersion));
    ASSERT_NE(version, nullptr);
    // atoi stops at the first dot, so this compares major versions: "3.2" gives 3 against 32 / 10
    // = 3. A newer context than the one asked for passes.
    EXPECT_GE(std::atoi(version), GetParam() / 10) << version;
    EXPECT_FALSE(CreateGlWindow());                  // one window per application
}

TEST_P(X11GlWindowTest, ClearedFrameShowsInTheWindowAfterTheSwap)
{
    ASSERT_TRUE(CreateGlWindow());
    // Two different colours, so a window still showing the first frame fails in the second round.
    // The first one, 200, 100, 50, is expected as 0xC86432.
    for (const auto& [r, g, b] : {std::tuple{200, 100, 50}, std::tuple{10, 220, 130}}) {
        ClearTo(uint8_t(r), uint8_t(g), uint8_t(b));
        Bitmap before;
        // Read before the swap, after which the colour buffer need not hold the frame any more.
        ASSERT_TRUE(app_->GetRenderDevice()->ReadPixels(0, 0, kGlWindowWidth, kGlWindowHeight, before));
        const uint32_t expected = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        EXPECT_EQ(before.Row(0)[0], 0xFF000000u | expected);
        EXPECT_EQ(before.Row(kGlWindowHeight - 1)[kGlWindowWidth - 1], 0xFF000000u | expected);
        app_->BeginFrame();
        app_->EndFrame();
        EXPECT_EQ(ShownWindowColor(), expected);
    }
}

// 3.2 waits on a ring of four fences; 2.1 has none; the flags turn it off
// or into glFinish.
TEST_P(X11GlWindowTest, EndFrameKeepsAtMostFourFencesAndDestroyDeletesThem)
{
    ASSERT_TRUE(CreateGlWindow());
    // Made after creation, so start-up calls are not counted, and still alive at EndApplication,
    // so the deletions there are.
    GlCallRecorder recorder;
    for (int frame = 0; frame < 10; ++frame) {
        app_->BeginFrame();
        app_->EndFrame();
        const int live = recorder.Count("glFenceSync(") - recorder.Count("glDeleteSync(");
        EXPECT_LE(live, 4) << frame;
    }
    const bool fenced = GetParam() == 32;
    EXPECT_EQ(recorder.Count("glFenceSync(37143, 0)"), fenced ? 10 : 0);
    // The first four frames find a free place in the ring. From the fifth on a frame waits for an
    // older fence first, which makes 10 - 4 = 6 waits.
    EXPECT_EQ(recorder.Count("glClientWaitSync(ptr, 1, 1000000)"), fenced ? 6 : 0);
    EXPECT_EQ(recorder.Count("glFinish("), 0);
    EndApplication();
    // Equal to the number created: what the frames had not yet deleted goes with the application.
    EXPECT_EQ(recorder.Count("glDeleteSync(ptr)"), fenced ? 10 : 0);
}

TEST_P(X11GlWindowTest, FinishAndNoFenceFlags)
{
    ASSERT_TRUE(CreateGlWindow(AppFlag::kFinishEachFrame));
    {
        // The inner scope ends this recorder before the next application starts, so the two counts
        // stay apart.
        GlCallRecorder recorder;
        app_->BeginFrame();
        app_->EndFrame();
        EXPECT_EQ(recorder.Count("glFinish()"), 1);
        EXPECT_EQ(recorder.Count("glFenceSync("), 0);
    }
    ReplaceApplication();
    ASSERT_TRUE(CreateGlWindow(AppFlag::kNoFences));
    GlCallRecorder recorder;
    app_->BeginFrame();
    app_->EndFrame();
    EXPECT_EQ(recorder.Count("glFinish()") + recorder.Count("glFenceSync("), 0);
}

TEST_P(X11GlWindowTest, FourTimesMultisamplingGetsAMultisampleConfig)
{
    ASSERT_TRUE(CreateGlWindow(AppFlag::kMultisample4x));
    // Asks for at least two samples and not exactly four, since the twice config is an accepted
    // result as well.
    EXPECT_GE(Samples(), 2);
    EXPECT_EQ(log_.Count("Reverting to no MSAA"), 0);
    EXPECT_TRUE(OpenGLWrapper::CanMultisample());
    // Starts at 1 so that a query that writes nothing fails the check.
    GLboolean enabled = 1;
    gl.glGetBooleanv(Gl::kMultisample, &enabled);
    EXPECT_EQ(enabled, 0);                           // off until the device turns it on
    ClearTo(0, 0, 255);
    app_->BeginFrame();
    app_->EndFrame();
    EXPECT_EQ(ShownWindowColor(), 0x0000FFu);
}

TEST_P(X11GlWindowTest, FourTimesWithoutItsConfigTakesTheTwiceOne)
{
    ASSERT_TRUE(CreateGlWindow());                   // probes this server's configs
    const int32_t twice = OpenGLWrapper::GetMultisampleFormat(0);
    ASSERT_NE(twice, 0);
    ReplaceApplication();
    // The first place is the twice config and 0 marks a missing one, so the request for four has
    // to fall back.
    const int32_t withoutFourTimes[4] = {twice, 0, 0, 0};
    OpenGLWrapper::ForceMultisampleFormats(withoutFourTimes);
    const bool created = CreateGlWindow(AppFlag::kMultisample4x);
    // Lifted before the ASSERT, which returns from the test on failure and would leave the forced
    // formats to the tests after it.
    OpenGLWrapper::ForceMultisampleFormats(nullptr);
    ASSERT_TRUE(created);
    EXPECT_GE(Samples(), 2);
    EXPECT_EQ(log_.Count("Reverting to no MSAA"), 0);
}

TEST_P(X11GlWindowTest, WithoutMultisampleConfigsMultisamplingIsForbidden)
{
    const int32_t none[4] = {0, 0, 0, 0};
    OpenGLWrapper::ForceMultisampleFormats(none);
    const bool created = CreateGlWindow(AppFlag::kMultisample4x | AppFlag::kStencil);
    // Asked while the empty formats are still forced, as the next line lifts them.
    const bool canMultisample = OpenGLWrapper::CanMultisample();
    OpenGLWrapper::ForceMultisampleFormats(nullptr);
    ASSERT_TRUE(created);
    EXPECT_FALSE(canMultisample);
    EXPECT_EQ(Samples(), 0);
    // The plain config is chosen from the start here, not after a failed attempt, so no failure is
    // logged.
    EXPECT_EQ(log_.Count("Failed to set pixel format on main window!"), 0);
}

TEST_P(X11GlWindowTest, FailedMultisampleSurfaceRevertsToNoMultisampling)
{
    OpenGLWrapper::Init();                           // keeps the shim across Create's start-up
    OsEgl::Api& egl = OpenGLWrapper::GetWritableEgl();
    // Saved first, then patched: the shim would otherwise call a null pointer for the plain
    // config.
    X11GlShims::g_createWindowSurface = egl.eglCreateWindowSurface;
    X11GlShims::g_surfaceCalls = 0;
    egl.eglCreateWindowSurface = &X11GlShims::RefuseMultisampleSurface;
    const bool created = CreateGlWindow(AppFlag::kMultisample4x);
    egl.eglCreateWindowSurface = X11GlShims::g_createWindowSurface;
    EXPECT_TRUE(created);
    // One call for the multisample config, refused, and one for the plain config, passed on. The
    // two log lines below belong to that single failure.
    EXPECT_EQ(X11GlShims::g_surfaceCalls, 2);
    EXPECT_EQ(log_.Count("Failed to set pixel format on main window!"), 1);
    EXPECT_EQ(log_.Count("Reverting to no MSAA"), 1);
    if (created) {
        EXPECT_EQ(Samples(), 0);
    }
    // The application goes before the wrapper shuts down, because its context and surface still
    // use the wrapper's EGL entries.
    EndApplication();
    OpenGLWrapper::Shutdown();
}

TEST_P(X11GlWindowTest, MissingRequiredEntryFailsCreation)
{
    OpenGLWrapper::Init();
    OsEgl::Api& egl = OpenGLWrapper::GetWritableEgl();
    X11GlShims::g_getProcAddress = egl.eglGetProcAddress;
    egl.eglGetProcAddress = &X11GlShims::ProcAddressWithoutViewport;
    const bool created = CreateGlWindow();
    // Put back before the checks, so the second creation below finds glViewport again.
    egl.eglGetProcAddress = X11GlShims::g_getProcAddress;
    EXPECT_FALSE(created);
    EXPECT_EQ(log_.Count("Failed to get function for glViewport"), 1);
    EXPECT_FALSE(app_->HasWindow());
    EXPECT_EQ(app_->GetRenderDevice(), nullptr);
    OpenGLWrapper::Shutdown();

    // The failure left nothing behind: the same application creates afresh.
    ASSERT_TRUE(CreateGlWindow());
    ClearTo(40, 80, 120);
    app_->BeginFrame();
    app_->EndFrame();
    // 40, 80, 120 in hexadecimal are 28, 50, 78.
    EXPECT_EQ(ShownWindowColor(), 0x285078u);
}

TEST_P(X11GlWindowTest, DestroyedAndRecreatedApplicationsDrawAgain)
{
    for (int round = 0; round < 3; ++round) {
        if (round > 0)
            ReplaceApplication();
        ASSERT_TRUE(CreateGlWindow()) << round;
        // Gives 60, 120 and 180, a new colour per round, so a picture left from an earlier round
        // does not pass.
        const uint8_t level = uint8_t(60 * (round + 1));
        ClearTo(level, 0, level);
        app_->BeginFrame();
        app_->EndFrame();
        EXPECT_EQ(ShownWindowColor(), (uint32_t(level) << 16) | level) << round;
    }
}

TEST_P(X11GlWindowTest, ClosingTheWindowEndsTheLoopAndDestructionFollows)
{
    ASSERT_TRUE(CreateGlWindow());
    int frames = 0;
    app_->tickDelegate = GameApplication::FrameDelegate::FromLambda([this, &frames](float) {
        ClearTo(0, 128, 0);
        // Equality asks for the close once, although the loop may still run further frames. That
        // is why the count is checked as at least 3.
        if (++frames == 3)
            app_->Close();
    });
    app_->SetTargetFrameRate(0);
    app_->OnActivate(true);
    EXPECT_EQ(app_->RunMainLoop(), 0);
    EXPECT_GE(frames, 3);
    EndApplication();                                // context and surface outlive the X window
}

// An adopted window of another client: the config is chosen for its visual.
TEST_P(X11GlWindowTest, AdoptedWindowGetsTheContext)
{
    ::Display* owner = Observer();
    const ::Window owned = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, kGlWindowWidth,
                                               kGlWindowHeight, 0, 0, 0);
    XMapWindow(owner, owned);
    // The server must know the window before the application names it over another connection.
    XSync(owner, False);
    const bool created =
        app_->Create(kGlWindowWidth, kGlWindowHeight, AppFlag::kOpenGl, "adopted gl test", uint32_t(owned));
    EXPECT_TRUE(created);
    if (created) {
        EXPECT_EQ(Window().NativeWindow(), uint32_t(owned));
        ClearTo(90, 30, 150);
        app_->BeginFrame();
        app_->EndFrame();
        EXPECT_EQ(ShownWindowColor(), 0x5A1E96u);
    }
    // The application lets go of its surface before the owner destroys the window under it.
    EndApplication();
    XDestroyWindow(owner, owned);
    XSync(owner, False);
}
