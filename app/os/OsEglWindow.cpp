/*
 * Sets up and drives OpenGL drawing to an X11 window through EGL. The usual path opens a display
 * from the X connection, picks a config for the window's visual, creates a surface and a context
 * from it, binds both, and then swaps buffers after each frame. Config searches go through the
 * shared ChooseConfig. The caller owns each handle and passes it back in.
 */
#include "app/os/OsEglWindow.h"

namespace OsEgl {

Display OpenX11Display(const Api& api, void* x11Display, const char*& failedStep)
{
    Display display = api.eglGetPlatformDisplayEXT(kPlatformX11, x11Display, nullptr);
    if (!display) {
        failedStep = "eglGetPlatformDisplayEXT";
        return nullptr;
    }
    int32_t major = 0;
    int32_t minor = 0;
    if (!api.eglInitialize(display, &major, &minor)) {
        failedStep = "eglInitialize";
        return nullptr;
    }
    return display;
}

bool TerminateDisplay(const Api& api, Display display)
{
    return api.eglTerminate && api.eglTerminate(display) != 0;
}

// The bit counts are minimums, so 0 accepts a config without that buffer. doubleBuffered is not
// part of the search; it takes effect when the surface is created.
Config ChooseWindowConfig(const Api& api, Display display, const WindowPixelFormat& format, uint32_t visualId)
{
    const int32_t attributes[] = {kSurfaceType, kWindowBit, kRenderableType, kOpenGlBit, kRedSize, 8,
                                  kGreenSize, 8, kBlueSize, 8, kDepthSize, format.depthBits,
                                  kStencilSize, format.stencilBits, kNone};
    return ChooseConfig(api, display, attributes, visualId);
}

Config FindConfigById(const Api& api, Display display, int32_t configId)
{
    // When a config identifier is given, EGL ignores other criteria, so at most one config comes
    // back; visual 0 then accepts it whatever its visual is.
    const int32_t attributes[] = {kConfigId, configId, kNone};
    return ChooseConfig(api, display, attributes, 0);
}

Surface CreateWindowSurface(const Api& api, Display display, Config config, NativeWindow window,
                            bool doubleBuffered)
{
    if (!api.eglCreateWindowSurface || !config)
        return nullptr;
    const int32_t singleBuffered[] = {kRenderBuffer, kSingleBuffer, kNone};
    // A null attribute list leaves EGL's default, which is rendering to the back buffer.
    return api.eglCreateWindowSurface(display, config, window, doubleBuffered ? nullptr : singleBuffered);
}

bool DestroySurface(const Api& api, Display display, Surface surface)
{
    return api.eglDestroySurface && api.eglDestroySurface(display, surface) != 0;
}

Context CreateConfigContext(const Api& api, Display display, Config config, bool versioned, int32_t major,
                            int32_t minor)
{
    // Null can come from this step or from the creation below; unlike CreateContext, nothing tells
    // the caller which one failed.
    if (!api.eglBindAPI(kOpenGlApi))
        return nullptr;
    const int32_t attributes[] = {kContextMajorVersion, major, kContextMinorVersion, minor, kNone};
    return api.eglCreateContext(display, config, nullptr, versioned ? attributes : nullptr);
}

bool MakeSurfaceCurrent(const Api& api, Display display, Surface surface, Context context)
{
    // One surface serves for both drawing and reading, so pixel reads see what was drawn to the
    // window.
    return api.eglMakeCurrent(display, surface, surface, context) != 0;
}

bool SwapSurfaceBuffers(const Api& api, Display display, Surface surface)
{
    return api.eglSwapBuffers && api.eglSwapBuffers(display, surface) != 0;
}

}  // namespace OsEgl
