#pragma once
// HeadlessGlContext: an OpenGL context without a window, for tests and tools.
// Surfaceless (Mesa's surfaceless EGL platform), of the requested version
// (OpenGLWrapper::SetContextVersion is set to it), made current without a
// surface, with the entry-point table loaded for it. Everything draws into
// frame buffers, the device's main target included (CreateMainFrameBuffer).
//
// It holds one OpenGLWrapper::Init reference for its life. Destroying it
// releases and destroys the context; the device must be gone by then.
#include <cstdint>
#include <memory>

#include "app/os/OsEgl.h"
#include "core/text/String.h"

class HeadlessGlContext {
public:
    // Null on failure, with failure naming the failing step, such as
    // "libEGL.so.1 not found" or "eglInitialize failed".
    static std::unique_ptr<HeadlessGlContext> Create(int32_t major, int32_t minor, String& failure);
    ~HeadlessGlContext();
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    bool MakeCurrent();
    OsEgl::Display GetDisplay() const { return display_; }

private:
    HeadlessGlContext() = default;

    OsEgl::Display display_ = nullptr;
    OsEgl::Context context_ = nullptr;
};
