/*
 * Wraps the EGL calls that open a display, make a context and pick configs, all through the
 * function table the caller passes in. A headless caller opens the display, creates a context on
 * it and makes that current before issuing GL calls. The config search serves both the multisample
 * lookup here and the window code. No state is kept here: handles belong to the caller, and
 * failures come back as null, false or 0.
 */
#include "app/os/OsEgl.h"

namespace OsEgl {

// failedStep is written only on failure, so the caller must not read it after success unless it
// set a value first.
Display OpenSurfacelessDisplay(const Api& api, const char*& failedStep)
{
    Display display = api.eglGetPlatformDisplayEXT(kPlatformSurfacelessMesa, nullptr, nullptr);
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

Context CreateContext(const Api& api, Display display, int32_t major, int32_t minor, const char*& failedStep)
{
    // EGL starts each thread with OpenGL ES as its current API, so without this call the context
    // would not be a desktop OpenGL one.
    if (!api.eglBindAPI(kOpenGlApi)) {
        failedStep = "eglBindAPI";
        return nullptr;
    }
    const int32_t attributes[] = {kContextMajorVersion, major, kContextMinorVersion, minor, kNone};
    Context context = api.eglCreateContext(display, nullptr, nullptr, attributes);
    if (!context)
        failedStep = "eglCreateContext";
    return context;
}

bool MakeCurrent(const Api& api, Display display, Context context)
{
    return api.eglMakeCurrent(display, nullptr, nullptr, context) != 0;
}

bool ReleaseCurrent(const Api& api, Display display)
{
    return api.eglMakeCurrent(display, nullptr, nullptr, nullptr) != 0;
}

bool DestroyContext(const Api& api, Display display, Context context)
{
    return api.eglDestroyContext(display, context) != 0;
}

Config ChooseConfig(const Api& api, Display display, const int32_t* attributes, uint32_t visualId)
{
    if (!api.eglChooseConfig || !api.eglGetConfigAttrib)
        return nullptr;
    constexpr int32_t kMaxConfigs = 256;
    Config configs[kMaxConfigs] = {};
    int32_t count = 0;
    if (!api.eglChooseConfig(display, attributes, configs, kMaxConfigs, &count))
        return nullptr;
    // EGL returns configs in its own order of preference, so the first match is the best one for
    // that visual. The visual is compared here because eglChooseConfig ignores a native visual in
    // its attribute list.
    for (int32_t i = 0; i < count; ++i) {
        if (visualId == 0 || uint32_t(GetConfigAttribute(api, display, configs[i], kNativeVisualId)) == visualId)
            return configs[i];
    }
    return nullptr;
}

int32_t GetConfigAttribute(const Api& api, Display display, Config config, int32_t attribute)
{
    int32_t value = 0;
    return api.eglGetConfigAttrib && api.eglGetConfigAttrib(display, config, attribute, &value) ? value : 0;
}

int32_t FindMultisampleConfig(const Api& api, Display display, int32_t samples, int32_t stencilBits,
                              uint32_t visualId)
{
    // EGL treats depth, stencil and sample counts as minimums: a request for 4 samples may yield a
    // config with 8 when none has 4.
    const int32_t attributes[] = {kSurfaceType, kWindowBit, kRenderableType, kOpenGlBit, kDepthSize, 24,
                                  kStencilSize, stencilBits, kSampleBuffers, 1, kSamples, samples, kNone};
    Config config = ChooseConfig(api, display, attributes, visualId);
    return config ? GetConfigAttribute(api, display, config, kConfigId) : 0;
}

bool SetSwapInterval(const Api& api, int32_t interval)
{
    if (!api.eglSwapInterval || !api.eglGetCurrentDisplay)
        return false;
    // The interval applies to the surface bound to the calling thread's context, so a context must
    // be made current first.
    Display display = api.eglGetCurrentDisplay();
    return display && api.eglSwapInterval(display, interval) != 0;
}

}  // namespace OsEgl
