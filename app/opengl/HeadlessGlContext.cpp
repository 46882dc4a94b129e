/*
 * Brings up a windowless GL context step by step: wrapper, EGL display, context, making it
 * current, entry points. Each step needs the ones before it, and the first failure fills in the
 * message and returns null. Teardown runs in the opposite order.
 */
#include "app/opengl/HeadlessGlContext.h"

#include "app/opengl/OpenGLWrapper.h"

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::Create(int32_t major, int32_t minor, String& failure)
{
    OpenGLWrapper::Init();
    // Owned from here on, so each early return below runs the destructor, whose Shutdown balances
    // the Init above.
    std::unique_ptr<HeadlessGlContext> context(new HeadlessGlContext());
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    if (!OpenGLWrapper::IsLibraryLoaded()) {
        failure = String::FromFormat("%s not found", OsEgl::kLibraryName);
        return nullptr;
    }
    if (!egl.eglCreateContext) {
        failure = "EGL entry points missing";
        return nullptr;
    }
    OpenGLWrapper::SetContextVersion(major, minor);
    const char* failedStep = nullptr;
    context->display_ = OsEgl::OpenSurfacelessDisplay(egl, failedStep);
    if (context->display_)
        context->context_ = OsEgl::CreateContext(egl, context->display_, major, minor, failedStep);
    // Also reached when no display was opened; failedStep then comes from the display step.
    if (!context->context_) {
        failure = String::FromFormat("%s failed", failedStep);
        return nullptr;
    }
    if (!context->MakeCurrent()) {
        failure = "eglMakeCurrent failed";
        return nullptr;
    }
    if (!OpenGLWrapper::LoadEntryPoints(context->display_)) {
        failure = "OpenGL entry points missing";
        return nullptr;
    }
    return context;
}

HeadlessGlContext::~HeadlessGlContext()
{
    const OsEgl::Api& egl = OpenGLWrapper::GetEgl();
    if (context_) {
        // EGL puts off destroying a context that is still current, so it is released first.
        OsEgl::ReleaseCurrent(egl, display_);
        OsEgl::DestroyContext(egl, display_, context_);
    }
    OpenGLWrapper::Shutdown();
}

bool HeadlessGlContext::MakeCurrent()
{
    return OsEgl::MakeCurrent(OpenGLWrapper::GetEgl(), display_, context_);
}
