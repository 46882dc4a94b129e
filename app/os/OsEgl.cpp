#include "app/os/OsEgl.h"

namespace OsEgl {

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

int32_t FindMultisampleConfig(const Api& api, Display display, int32_t samples, int32_t stencilBits)
{
    if (!api.eglChooseConfig || !api.eglGetConfigAttrib)
        return 0;
    const int32_t attributes[] = {kSurfaceType, kWindowBit, kRenderableType, kOpenGlBit, kDepthSize, 24,
                                  kStencilSize, stencilBits, kSampleBuffers, 1, kSamples, samples, kNone};
    Config config = nullptr;
    int32_t count = 0;
    if (!api.eglChooseConfig(display, attributes, &config, 1, &count) || count < 1)
        return 0;
    int32_t id = 0;
    return api.eglGetConfigAttrib(display, config, kConfigId, &id) ? id : 0;
}

bool SetSwapInterval(const Api& api, int32_t interval)
{
    if (!api.eglSwapInterval || !api.eglGetCurrentDisplay)
        return false;
    Display display = api.eglGetCurrentDisplay();
    return display && api.eglSwapInterval(display, interval) != 0;
}

}  // namespace OsEgl
