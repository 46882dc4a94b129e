#pragma once
// The EGL side of a window's OpenGL context on EGL's X11 platform: the
// display of the window's X connection, the config that stands for a pixel
// format, the window surface (where a pixel format is "set"), and the
// context drawn through that surface.
#include <cstdint>

#include "app/os/OsEgl.h"

namespace OsEgl {

// What a window's pixel format asks: 8 bits per colour channel, depthBits
// (24 or 0), stencilBits (8 or 0), window surfaces.
struct WindowPixelFormat {
    int32_t depthBits = 24;
    int32_t stencilBits = 0;
    bool doubleBuffered = true;
};

// The EGL display of an X connection (an Xlib Display*), initialised; null
// when either step fails, with failedStep naming it.
Display OpenX11Display(const Api& api, void* x11Display, const char*& failedStep);
// Ends the display; its configs, surfaces and contexts go with it.
bool TerminateDisplay(const Api& api, Display display);

// The first config of the format whose X visual is visualId; null when none.
Config ChooseWindowConfig(const Api& api, Display display, const WindowPixelFormat& format, uint32_t visualId);
Config FindConfigById(const Api& api, Display display, int32_t configId);  // null when unknown

// A surface on the X window; single buffering draws to the front buffer.
// Null when the config does not suit the window or the call is missing.
Surface CreateWindowSurface(const Api& api, Display display, Config config, NativeWindow window,
                            bool doubleBuffered);
bool DestroySurface(const Api& api, Display display, Surface surface);

// A desktop OpenGL context for config: of major.minor when versioned (the
// attribute path of EGL_KHR_create_context), else the driver's default.
Context CreateConfigContext(const Api& api, Display display, Config config, bool versioned, int32_t major,
                            int32_t minor);
bool MakeSurfaceCurrent(const Api& api, Display display, Surface surface, Context context);
bool SwapSurfaceBuffers(const Api& api, Display display, Surface surface);

}  // namespace OsEgl
