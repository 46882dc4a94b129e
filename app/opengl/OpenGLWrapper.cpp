/*
 * Keeps the process-wide state of the OpenGL binding and offers free functions that read or change
 * it. Init counts its callers, and the first one creates the library object and hands it to
 * LoadDriver; the matching last Shutdown lets it go again. GetProc searches through the library
 * and EGL table held in that state, while the shader patchers consult only the requested version
 * in it. The extension and multisample queries answer from stored values, so they mean something
 * only once the driver start-up has filled them. No lock guards the state.
 */
#include "app/opengl/OpenGLWrapper.h"

#include <cstring>

#include "app/opengl/OpenGLWrapperState.h"
#include "core/system/Core.h"
#include "core/system/Log.h"

GlEntryPoints gl;

OpenGLWrapperState& GetOpenGLWrapperState()
{
    static OpenGLWrapperState state;
    return state;
}

namespace OpenGLWrapper {

void Init()
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    // The count rises before loading starts, and a failed load doesn't lower it. A later Init
    // therefore only counts and doesn't try again, and a failed start still needs its Shutdown.
    if (state.initCount++ > 0)
        return;
    Core::Init(nullptr);
    state.ownedLibrary = new DynamicLibrary();
    if (LoadDriver(*state.ownedLibrary))
        LogLine::Printf("GL Extensions: %s", state.extensions.CStr());
    else
        LogLine::Print("Failed to initialize GLES2.0");
    LogLine::Print("OpenGLWrapper initialized");
}

void Shutdown()
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    // A surplus Shutdown stops at the first test, so the count can't go below zero. With a count
    // of 2 it drops to 1 and returns; with 1 it reaches 0 and the teardown runs.
    if (state.initCount <= 0 || --state.initCount > 0)
        return;
    LogLine::Print("shutting down OpenGLWrapper");
    state.extensions.Clear();
    // This plain pointer may name the object owned by ownedLibrary, so it is cleared before the
    // owner lets go.
    state.library = nullptr;
    state.ownedLibrary.Reset();
    Core::Shutdown();
}

void SetContextVersion(int32_t major, int32_t minor)
{
    GetOpenGLWrapperState().requestedMajor = major;
    GetOpenGLWrapperState().requestedMinor = minor;
}

void GetContextVersion(int32_t& major, int32_t& minor)
{
    major = GetOpenGLWrapperState().requestedMajor;
    minor = GetOpenGLWrapperState().requestedMinor;
}

bool IsVersion32()
{
    const OpenGLWrapperState& state = GetOpenGLWrapperState();
    // 3.1 gives false, 3.2 and 4.0 give true.
    return (state.requestedMajor == 3 && state.requestedMinor >= 2) || state.requestedMajor > 3;
}

String PatchVertexShader(String source)
{
    if (!IsVersion32())
        return source;
    source.ReplaceAll("attribute", "in");
    source.ReplaceAll("varying", "out");
    // Inserted at position 0 because GLSL allows only blanks and comments ahead of #version.
    source.Insert("#version 140\n", 0);
    return source;
}

String PatchFragmentShader(String source)
{
    if (!IsVersion32())
        return source;
    source.ReplaceAll("attribute", "in");
    // A varying is an input at this stage: "varying vec2 uv" becomes "in vec2 uv" here but "out
    // vec2 uv" in the vertex text.
    source.ReplaceAll("varying", "in");
    source.ReplaceAll("texture2D(", "texture(");
    source.ReplaceAll("gl_FragColor", "fragColor");
    // Declares the output that the replacement of gl_FragColor above refers to.
    source.Insert("#version 140\nout vec4 fragColor;\n", 0);
    return source;
}

void* FindProc(ProcSource& source, const char* name)
{
    static constexpr const char* kSuffixes[] = {"", "ARB", "EXT"};
    // The source is the outer loop, so a name with "EXT" from the driver wins over the plain name
    // exported by the library.
    for (int32_t fromLibrary = 0; fromLibrary < 2; ++fromLibrary) {
        for (const char* suffix : kSuffixes) {
            String full(name);
            full += suffix;
            void* proc = fromLibrary ? source.FromLibrary(full.CStr()) : source.FromDriver(full.CStr());
            if (proc)
                return proc;
        }
    }
    return nullptr;
}

// The loaded library and its eglGetProcAddress.
class LoadedProcSource final : public ProcSource {
public:
    // Keeps a reference, so look-ups see the state as it is at the time of the call.
    explicit LoadedProcSource(const OpenGLWrapperState& state) : state_(state) {}
    void* FromDriver(const char* name) override
    {
        return state_.egl.eglGetProcAddress ? state_.egl.eglGetProcAddress(name) : nullptr;
    }
    void* FromLibrary(const char* name) override
    {
        return state_.library ? state_.library->GetSymbol(name) : nullptr;
    }

private:
    const OpenGLWrapperState& state_;
};

void* GetProc(const char* name)
{
    LoadedProcSource source(GetOpenGLWrapperState());
    return FindProc(source, name);
}

bool ExtensionListHas(const char* extensions, const char* name)
{
    // An empty name would match at any position, so it is refused; name itself must not be null.
    const size_t length = std::strlen(name);
    if (!extensions || length == 0)
        return false;
    // Searching "GL_A" in "GL_AB GL_A" first hits position 0, where 'B' follows, and is rejected.
    // The search resumes one character on and accepts position 6, between a blank and the
    // terminator.
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        // The start is tested first, so at[-1] is not read before the list. The cast keeps
        // characters above 127 from counting as negative, and so as blanks, where char is signed.
        const bool startsName = at == extensions || uint8_t(at[-1]) <= 32;
        const bool endsName = uint8_t(at[length]) < 33;
        if (startsName && endsName)
            return true;
    }
    return false;
}

String JoinExtensions(const char* glExtensions, const char* displayExtensions)
{
    String joined(glExtensions ? glExtensions : "");
    // "A B" and "C" give "A B C"; a null first list gives " C", whose leading blank
    // ExtensionListHas takes as a separator.
    if (displayExtensions && *displayExtensions) {
        joined += " ";
        joined += displayExtensions;
    }
    return joined;
}

bool HasExtension(const char* name)
{
    return ExtensionListHas(GetOpenGLWrapperState().extensions.CStr(), name);
}

const String& GetExtensions()
{
    return GetOpenGLWrapperState().extensions;
}

void ClearExtensions()
{
    GetOpenGLWrapperState().extensions.Clear();
}

bool SetSwapInterval(int32_t interval)
{
    return OsEgl::SetSwapInterval(GetOpenGLWrapperState().egl, interval);
}

bool CanMultisample()
{
    const OpenGLWrapperState& state = GetOpenGLWrapperState();
    if (!state.multisampleAllowed)
        return false;
    for (int32_t format : state.multisampleFormats) {
        if (format != 0)
            return true;
    }
    return false;
}

void ForbidMultisample()
{
    GetOpenGLWrapperState().multisampleAllowed = false;
}

int32_t GetMultisampleFormat(int32_t index)
{
    // An index outside 0 to 3 gives 0, the same answer as a missing config.
    return index >= 0 && index < 4 ? GetOpenGLWrapperState().multisampleFormats[index] : 0;
}

void ForceMultisampleFormats(const int32_t* formats)
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    state.multisampleAllowed = true;
    state.multisampleForced = formats != nullptr;
    // The values are copied, so the caller's array may go away afterwards. multisampleFormats
    // stays as it is here, so CanMultisample still judges by the earlier formats until a probe
    // runs.
    for (int32_t i = 0; i < 4; ++i)
        state.forcedMultisampleFormats[i] = formats ? formats[i] : 0;
}

const OsEgl::Api& GetEgl()
{
    return GetOpenGLWrapperState().egl;
}

OsEgl::Api& GetWritableEgl()
{
    return GetOpenGLWrapperState().egl;
}

bool IsLibraryLoaded()
{
    const DynamicLibrary* library = GetOpenGLWrapperState().library;
    return library && library->IsLoaded();
}

void ForceDriverVersion(int32_t major, int32_t minor)
{
    // Any negative major is stored as -1, the mark for no forced version.
    GetOpenGLWrapperState().forcedMajor = major < 0 ? -1 : major;
    GetOpenGLWrapperState().forcedMinor = minor;
}

}  // namespace OpenGLWrapper
