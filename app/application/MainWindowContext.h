#pragma once
// The main window's OpenGL context record and the end-of-frame fence ring.
// On EGL the window surface stands where Windows has the window's device
// context: "setting the pixel format" is creating it.
#include <cstdint>

#include "app/opengl/GlTypes.h"
#include "app/os/OsEgl.h"

struct MainWindowContext {
    void* nativeDisplay = nullptr;                   // the window's X connection
    OsEgl::NativeWindow window = 0;
    uint32_t visual = 0;                             // the window's X visual; configs are chosen for it
    OsEgl::Display display = nullptr;
    OsEgl::Config config = nullptr;                  // the pixel format
    OsEgl::Surface surface = nullptr;
    OsEgl::Context context = nullptr;
};

// Each frame waits (at most 1 ms) for the frame submitted four frames earlier.
struct FrameFenceRing {
    static constexpr int32_t kSlotCount = 4;
    static constexpr uint64_t kWaitNanoseconds = 1000000;
    GLsync slots[kSlotCount] = {};
    uint32_t frame = 0;
};
