#pragma once
// EGL, the platform layer that stands in for WGL and GDI: OpenGL comes from
// the system's libEGL.so.1 (Mesa), loaded at run time like any optional
// system library. Types and enumerants are written out here (fixed by the
// Khronos registry), so no system header is needed.
//
// Contexts are made without a config and drawn without a surface
// (EGL_KHR_no_config_context, EGL_KHR_surfaceless_context) on Mesa's
// surfaceless platform: a headless context renders into frame buffers only.
// A window context (EGL's X11 platform) uses the same calls with a surface.
#include <cstdint>

namespace OsEgl {

using Display = void*;
using Context = void*;
using Config = void*;
using Surface = void*;
using Boolean = uint32_t;
using NativeWindow = unsigned long;                   // an X window's XID

constexpr const char* kLibraryName = "libEGL.so.1";

constexpr int32_t kNone = 0x3038;
constexpr int32_t kExtensions = 0x3055;
constexpr int32_t kSamples = 0x3031;
constexpr int32_t kSampleBuffers = 0x3032;
constexpr int32_t kDepthSize = 0x3025;
constexpr int32_t kStencilSize = 0x3026;
constexpr int32_t kConfigId = 0x3028;
constexpr int32_t kRedSize = 0x3024;
constexpr int32_t kGreenSize = 0x3023;
constexpr int32_t kBlueSize = 0x3022;
constexpr int32_t kNativeVisualId = 0x302E;
constexpr int32_t kRenderBuffer = 0x3086;
constexpr int32_t kSingleBuffer = 0x3085;
constexpr int32_t kSurfaceType = 0x3033;
constexpr int32_t kRenderableType = 0x3040;
constexpr int32_t kWindowBit = 0x0004;
constexpr int32_t kOpenGlBit = 0x0008;
constexpr int32_t kContextMajorVersion = 0x3098;
constexpr int32_t kContextMinorVersion = 0x30FB;
constexpr uint32_t kOpenGlApi = 0x30A2;
constexpr uint32_t kPlatformSurfacelessMesa = 0x31DD;
constexpr uint32_t kPlatformX11 = 0x31D5;

// The calls the layer needs: the first eight and the two GL queries are
// required, the rest optional (null when absent).
struct Api {
    void* (*eglGetProcAddress)(const char* name) = nullptr;
    Display (*eglGetPlatformDisplayEXT)(uint32_t platform, void* nativeDisplay, const int32_t* attributes) = nullptr;
    Boolean (*eglInitialize)(Display display, int32_t* major, int32_t* minor) = nullptr;
    Boolean (*eglBindAPI)(uint32_t api) = nullptr;
    Context (*eglCreateContext)(Display display, Config config, Context share, const int32_t* attributes) = nullptr;
    Boolean (*eglMakeCurrent)(Display display, Surface draw, Surface read, Context context) = nullptr;
    Boolean (*eglDestroyContext)(Display display, Context context) = nullptr;
    const char* (*eglQueryString)(Display display, int32_t name) = nullptr;
    const uint8_t* (*glGetString)(uint32_t name) = nullptr;
    uint32_t (*glGetError)() = nullptr;
    Boolean (*eglChooseConfig)(Display display, const int32_t* attributes, Config* configs, int32_t size,
                               int32_t* count) = nullptr;
    Boolean (*eglGetConfigAttrib)(Display display, Config config, int32_t attribute, int32_t* value) = nullptr;
    Boolean (*eglSwapInterval)(Display display, int32_t interval) = nullptr;
    Display (*eglGetCurrentDisplay)() = nullptr;
    Surface (*eglCreateWindowSurface)(Display display, Config config, NativeWindow window,
                                      const int32_t* attributes) = nullptr;
    Boolean (*eglDestroySurface)(Display display, Surface surface) = nullptr;
    Boolean (*eglSwapBuffers)(Display display, Surface surface) = nullptr;
    Boolean (*eglTerminate)(Display display) = nullptr;
};

// The surfaceless display, initialised; null when either step fails, with
// failedStep naming it ("eglGetPlatformDisplayEXT", "eglInitialize").
Display OpenSurfacelessDisplay(const Api& api, const char*& failedStep);
// A desktop OpenGL context of the requested version without config or
// surface: 2.1 gives Mesa's compatibility context, 3.2 (no profile
// attribute) a core context, as WGL's attribute path does. failedStep names
// "eglBindAPI" or "eglCreateContext" on failure.
Context CreateContext(const Api& api, Display display, int32_t major, int32_t minor, const char*& failedStep);
bool MakeCurrent(const Api& api, Display display, Context context);  // no surface
bool ReleaseCurrent(const Api& api, Display display);
bool DestroyContext(const Api& api, Display display, Context context);
// The first config that eglChooseConfig gives for attributes whose X visual
// is visualId (0: any visual); null when none.
Config ChooseConfig(const Api& api, Display display, const int32_t* attributes, uint32_t visualId);
int32_t GetConfigAttribute(const Api& api, Display display, Config config, int32_t attribute);  // 0 when unknown
// The configuration identifier of a window config of visualId (0: any) with
// one sample buffer of `samples` samples, 24 depth bits and `stencilBits`;
// 0 when none.
int32_t FindMultisampleConfig(const Api& api, Display display, int32_t samples, int32_t stencilBits,
                              uint32_t visualId);
// On the current display; false without one, without a window surface or
// without the call.
bool SetSwapInterval(const Api& api, int32_t interval);

}  // namespace OsEgl
