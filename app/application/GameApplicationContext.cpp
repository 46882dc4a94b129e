// The main window's OpenGL context: EGL on the window's X display, a config
// for the pixel format the creation flags describe, the window surface, and
// the end-of-frame fences.
#include "app/application/GameApplication.h"

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/os/OsEglWindow.h"
#include "app/os/OsX11Window.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"

namespace {

// With no flags set the request is 24 depth bits, no stencil and double buffering; kNoDepth drops
// depth without touching stencil.
OsEgl::WindowPixelFormat PixelFormatForFlags(uint32_t flags)
{
    OsEgl::WindowPixelFormat format;
    format.depthBits = (flags & AppFlag::kNoDepth) ? 0 : 24;
    format.stencilBits = (flags & AppFlag::kStencil) ? 8 : 0;
    format.doubleBuffered = !(flags & AppFlag::kSingleBuffered);
    return format;
}

// The window surface of the format, or of the multisample config while one
// is in use; a surface that cannot be made drops the multisample config once
// (multisampleFormat becomes 0).
bool SetMainWindowPixelFormat(MainWindowContext& record, uint32_t flags, int32_t& multisampleFormat)
{
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    const OsEgl::WindowPixelFormat format = PixelFormatForFlags(flags);
    // At most two passes: the second runs with multisampleFormat at 0, so a further failure
    // returns false. The caller sees the reset value through the reference and must not treat the
    // window as multisampled after that.
    for (;;) {
        const OsEgl::Config config = multisampleFormat
                                         ? OsEgl::FindConfigById(egl, record.display, multisampleFormat)
                                         : OsEgl::ChooseWindowConfig(egl, record.display, format, record.visual);
        record.surface = OsEgl::CreateWindowSurface(egl, record.display, config, record.window, format.doubleBuffered);
        if (record.surface) {
            // The config is recorded together with its surface because CreateMainGlContext builds
            // the context from record.config, and EGL needs the two to be compatible.
            record.config = config;
            return true;
        }
        LogLine::Print("Failed to set pixel format on main window!");
        if (!multisampleFormat)
            return false;
        LogLine::Print("Reverting to no MSAA");
        multisampleFormat = 0;
    }
}

// The version attributes are the path of EGL_KHR_create_context, taken for
// 3.2 and under RenderDoc; the plain path gets the driver's default context.
OsEgl::Context CreateMainGlContext(const MainWindowContext& record)
{
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    const bool version32 = OpenGLWrapper::IsVersion32();
    const char* extensions = egl.eglQueryString(record.display, OsEgl::kExtensions);
    // With 3.2 in use the request is version 3.2; with r_renderdoc alone it is 2.1. A display
    // lacking the extension takes the plain path, since the version attributes would be rejected
    // there.
    const bool versioned = (version32 || CVars::r_renderdoc.value != 0) &&
                           OpenGLWrapper::ExtensionListHas(extensions, "EGL_KHR_create_context");
    OsEgl::Context context = nullptr;
    if (versioned)
        context = OsEgl::CreateConfigContext(egl, record.display, record.config, true, version32 ? 3 : 2,
                                             version32 ? 2 : 1);
    // Reached when no version was asked for and also when the versioned attempt failed, so a
    // refused 3.2 request still ends in a default context if the driver grants one.
    if (!context)
        context = OsEgl::CreateConfigContext(egl, record.display, record.config, false, 0, 0);
    return context;
}

}  // namespace

// Has to succeed before CreateMainContext, which calls through the EGL table that Init fills. A
// null eglCreateContext is taken as the sign that loading failed, and Shutdown then undoes the
// partial start.
bool GameApplication::StartOpenGl()
{
    Stopwatch stopwatch;
    stopwatch.Start();
    OpenGLWrapper::Init();
    if (!OpenGLWrapper::GetEgl().eglCreateContext) {
        LogLine::Print("Failed to initialize OpenGL!");
        OpenGLWrapper::Shutdown();
        return false;
    }
    LogLine::Printf("OpenGL Init took %d msec", int32_t(stopwatch.Stop()));
    return true;
}

// Works on a local record, so context_ and device_ are replaced only after every step has
// succeeded. The render device is built last because CreateContext leaves the new context current.
bool GameApplication::CreateMainContext(X11AppWindow& window, uint32_t flags)
{
    MainWindowContext record;
    record.nativeDisplay = window.NativeDisplay();
    record.window = window.NativeWindow();
    record.visual = window.NativeVisual();
    if (!CreateContext(flags, record))
        return false;
    context_ = record;
    device_ = std::make_unique<RenderDeviceGLES20>();
    return true;
}

// The index combines two choices: 0 is 2x, 1 is 4x, 2 is 2x with stencil and 3 is 4x with stencil.
// If stencil with 4x (2 + 1 = 3) has no format, the call repeats with 2x (2 + 0 = 2). The repeat
// has kMultisample4x cleared, so it cannot recurse again; 0 means neither count is available.
int32_t GameApplication::FindMultisampleFormat(uint32_t flags)
{
    const int32_t index = ((flags & AppFlag::kStencil) ? 2 : 0) + ((flags & AppFlag::kMultisample2x) ? 0 : 1);
    const int32_t format = OpenGLWrapper::GetMultisampleFormat(index);
    if (format == 0 && (flags & AppFlag::kMultisample4x))
        return FindMultisampleFormat((flags & ~AppFlag::kMultisample4x) | AppFlag::kMultisample2x);
    return format;
}

// The order is fixed by dependency: display, config and surface, context, making it current, then
// entry points. Once the display is open, each failure goes through DestroyContext, so the caller
// gets a record without live EGL handles.
bool GameApplication::CreateContext(uint32_t flags, MainWindowContext& record)
{
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    const char* failedStep = nullptr;
    record.display = OsEgl::OpenX11Display(egl, record.nativeDisplay, failedStep);
    if (!record.display) {
        LogLine::Print("Failed to obtain main window device context");
        return false;
    }
    OpenGLWrapper::ProbeMultisample(record.display, record.visual);

    int32_t multisampleFormat = 0;
    if (OpenGLWrapper::CanMultisample() && (flags & (AppFlag::kMultisample2x | AppFlag::kMultisample4x))) {
        multisampleFormat = FindMultisampleFormat(flags);
        if (multisampleFormat == 0)
            OpenGLWrapper::ForbidMultisample();
    }
    // May set multisampleFormat back to 0, in which case the glDisable further down is skipped.
    if (!SetMainWindowPixelFormat(record, flags, multisampleFormat)) {
        DestroyContext(record);
        return false;
    }
    record.context = CreateMainGlContext(record);
    if (!record.context) {
        LogLine::Print("Failed to create GL context");
        DestroyContext(record);
        return false;
    }
    // Has to precede the GL calls below, which act on the current context; the swap interval
    // likewise applies to the surface bound here.
    if (!OsEgl::MakeSurfaceCurrent(egl, record.display, record.surface, record.context)) {
        LogLine::Print("Couldn't activate GL context");
        DestroyContext(record);
        return false;
    }
    // A context without a required entry would make the first draw call a
    // null pointer: it is not reported as created.
    if (!OpenGLWrapper::LoadEntryPoints(record.display)) {
        DestroyContext(record);
        return false;
    }
    OpenGLWrapper::SetSwapInterval(1);
    // GL starts with multisampling enabled, so a multisampled window would use it from the first
    // draw; it is off until something enables it.
    if (multisampleFormat != 0)
        gl.glDisable(Gl::kMultisample);
    // Reads and drops an error flag left by the setup, so that a later check does not blame its
    // own call for it.
    egl.glGetError();
    return true;
}

// Fences go first, because deleting a sync object needs a current context and ReleaseCurrent takes
// that away. The ring belongs to the application, not to the record, so it is emptied whichever
// record is passed.
void GameApplication::DestroyContext(MainWindowContext& record)
{
    for (GLsync& fence : fences_.slots) {
        if (fence && OpenGLWrapper::IsVersion32() && gl.glDeleteSync) {
            gl.glDeleteSync(fence);
            fence = nullptr;
        }
    }
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    if (record.display) {
        // EGL postpones destroying a context or surface that is still current, so the thread lets
        // go of both before they are destroyed and the display is terminated.
        OsEgl::ReleaseCurrent(egl, record.display);
        if (record.context)
            OsEgl::DestroyContext(egl, record.display, record.context);
        if (record.surface)
            OsEgl::DestroySurface(egl, record.display, record.surface);
        OsEgl::TerminateDisplay(egl, record.display);
    }
    // Cleared handles make a second call skip the EGL part. The native display, window and visual
    // are left in place.
    record.display = nullptr;
    record.config = nullptr;
    record.surface = nullptr;
    record.context = nullptr;
}

bool GameApplication::MakeContextCurrent()
{
    return context_.context &&
           OsEgl::MakeSurfaceCurrent(OpenGLWrapper::GetEgl(), context_.display, context_.surface, context_.context);
}

bool GameApplication::ReleaseContextCurrent()
{
    return context_.display && OsEgl::ReleaseCurrent(OpenGLWrapper::GetEgl(), context_.display);
}

// Binds the context without a surface before destroying it, so that the surface is no longer
// current and the context, with its GL objects, stays alive. Later calls find a null surface and
// return.
void GameApplication::ReleaseWindowSurface()
{
    if (!context_.surface)
        return;
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    OsEgl::MakeSurfaceCurrent(egl, context_.display, nullptr, context_.context);
    OsEgl::DestroySurface(egl, context_.display, context_.surface);
    context_.surface = nullptr;
}

void GameApplication::WaitForOldestFence()
{
    // The slot about to be reused holds the fence set kSlotCount frames ago, so the CPU runs at
    // most that many frames ahead unless the wait times out. With three slots, for example, frame
    // 7 uses slot 1, last filled in frame 4.
    GLsync& slot = fences_.slots[fences_.frame % FrameFenceRing::kSlotCount];
    ++fences_.frame;
    if (slot) {
        // The flush bit submits pending commands so that the fence can be reached at all. The wait
        // is bounded: after kWaitNanoseconds the frame goes on regardless.
        gl.glClientWaitSync(slot, Gl::kSyncFlushCommandsBit, FrameFenceRing::kWaitNanoseconds);
        if (gl.glDeleteSync)
            gl.glDeleteSync(slot);
        slot = nullptr;
    }
    slot = gl.glFenceSync(Gl::kSyncGpuCommandsComplete, 0);
}

// Uses window_ unchecked; EndFrame tests it before calling.
void GameApplication::SwapMainBuffers()
{
    if (context_.surface)
        OsEgl::SwapSurfaceBuffers(OpenGLWrapper::GetEgl(), context_.display, context_.surface);
    window_->SwapBuffers();
}
