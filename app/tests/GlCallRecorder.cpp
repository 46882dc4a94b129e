/*
 * Logs GL calls as text while a GlCallRecorder lives, by swapping entries of the global gl table
 * for shims that write to the recorder's list and then forward the call. The destructor puts the
 * saved table back. The sink and the forwarding pointers are static, so only one recorder may be
 * alive at a time.
 */
#include "app/tests/GlTestSupport.h"

namespace {

std::vector<std::string>* gGlCallSink = nullptr;

// One shim per table entry: records the call, then forwards it to the entry
// that was there before.
template <auto Member>
struct GlRecordingShim;

// Each entry gets its own instantiation and so its own statics, which is how a plain function
// pointer finds its original.
template <typename R, typename... A, R (*GlEntryPoints::*Member)(A...)>
struct GlRecordingShim<Member> {
    static inline R (*original)(A...) = nullptr;
    static inline const char* name = nullptr;

    static R Call(A... args)
    {
        if (gGlCallSink)
            gGlCallSink->push_back(GlCall(name, args...));
        return original(args...);
    }
    static void Install(const char* entryName)
    {
        original = gl.*Member;
        name = entryName;
        // A missing entry stays null, so code that tests for it still sees it as missing.
        if (original)
            gl.*Member = &Call;
    }
};

// glDrawBuffers with its list spelled out: "glDrawBuffers(2, [36064, 0])".
void (*gOriginalDrawBuffers)(GLsizei, const GLenum*) = nullptr;

void RecordDrawBuffers(GLsizei n, const GLenum* buffers)
{
    if (gGlCallSink) {
        std::string text = "glDrawBuffers(" + std::to_string(n) + ", ";
        if (!buffers) {
            text += "null";
        } else {
            text += "[";
            for (GLsizei i = 0; i < n; ++i)
                text += (i ? ", " : "") + std::to_string(buffers[i]);
            text += "]";
        }
        gGlCallSink->push_back(text + ")");
    }
    gOriginalDrawBuffers(n, buffers);
}

#define ENGINE_GL_INSTALL_SHIM(ret, name, ...) GlRecordingShim<&GlEntryPoints::name>::Install(#name);
#define ENGINE_GL_NO_SHIM(...)

}  // namespace

GlCallRecorder::GlCallRecorder() : saved_(gl)
{
    ENGINE_GL_ENTRY_POINTS(ENGINE_GL_INSTALL_SHIM, ENGINE_GL_INSTALL_SHIM, ENGINE_GL_NO_SHIM, ENGINE_GL_INSTALL_SHIM)
    if (saved_.glDrawBuffers) {
        // Taken from the saved table, so the call cannot end up in a shim installed just above.
        gOriginalDrawBuffers = saved_.glDrawBuffers;
        gl.glDrawBuffers = &RecordDrawBuffers;
    }
    gGlCallSink = &calls;
}

GlCallRecorder::~GlCallRecorder()
{
    gGlCallSink = nullptr;
    gl = saved_;
}
