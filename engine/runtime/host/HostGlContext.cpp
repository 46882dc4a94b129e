/*
 * Keeps one GL context for the process and makes it current at each request. The first Get creates
 * it and later ones reuse it. A failed creation is remembered by its text, so Get repeats that
 * answer without trying again until Drop clears it.
 */
#include "engine/runtime/host/HostGlContext.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "app/opengl/OpenGLWrapper.h"

namespace {

struct SharedContext {
    std::unique_ptr<HeadlessGlContext> context;
    String failure;                                  // set once creation failed
    int32_t created = 0;
    HostGlContext::GetErrorEntry getError = nullptr;
};

// Never destroyed at exit: the driver may be gone by then. Programs Drop it.
SharedContext& Shared()
{
    static SharedContext* const shared = new SharedContext;
    return *shared;
}

void PointMesaAtLlvmpipe(int32_t llvmpipeThreads)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", std::to_string(llvmpipeThreads).c_str(), 0);
}

}  // namespace

namespace HostGlContext {

HeadlessGlContext* Get(int32_t llvmpipeThreads, String& failure)
{
    SharedContext& shared = Shared();
    if (!shared.context && shared.failure.IsEmpty()) {
        PointMesaAtLlvmpipe(llvmpipeThreads);
        String step;
        shared.context = HeadlessGlContext::Create(3, 2, step);
        // Adds 1 only on success; Drop leaves the count alone, so Get, Drop and Get again, both
        // succeeding, make it 2.
        shared.created += shared.context != nullptr;
        if (shared.context && OpenGLWrapper::GetEgl().eglGetProcAddress)
            shared.getError = reinterpret_cast<GetErrorEntry>(OpenGLWrapper::GetEgl().eglGetProcAddress("glGetError"));
        if (!shared.context) {
            shared.failure = String("no OpenGL: ");
            shared.failure += step;
        }
    }
    failure = shared.failure;
    // This failure goes to the caller only and is not stored: the context is kept, and the next
    // Get tries again to make it current.
    if (shared.context && !shared.context->MakeCurrent()) {
        failure = String("no OpenGL: eglMakeCurrent failed");
        return nullptr;
    }
    return shared.context.get();
}

void Drop()
{
    // Cleared along with the context it was looked up for, so GetError answers null until the next
    // successful Get.
    Shared().getError = nullptr;
    Shared().context.reset();
    Shared().failure = String();
}

GetErrorEntry GetError()
{
    return Shared().getError;
}

int32_t CreatedCount()
{
    return Shared().created;
}

}  // namespace HostGlContext
