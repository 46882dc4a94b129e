// Driver start-up and entry-point loading of OpenGLWrapper.
#include <cstring>

#include "app/opengl/GlTypes.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/OpenGLWrapperState.h"
#include "core/system/Log.h"

namespace {

// One loaded name of GlEntryPointList.h: where it goes and whether the
// context must offer it.
struct GlEntryDescriptor {
    const char* name;
    void* slot;                                       // a function-pointer member of gl or of the driver table
    bool required;
    int32_t major;                                    // optional entries: the providing version ...
    int32_t minor;
    const char* extension;                            // ... or extension (null: none)
};

// Each macro turns one list entry into a descriptor. The member name doubles as the symbol name,
// so a driver entry glClearDepth would become {"glClearDepth", &state.driver.glClearDepth, true,
// 0, 0, nullptr}; renaming a member changes what is looked up.
#define ENGINE_GL_REQUIRED_DESCRIPTOR(ret, name, params) {#name, &gl.name, true, 0, 0, nullptr},
#define ENGINE_GL_OPTIONAL_DESCRIPTOR(ret, name, params, major, minor, extension) \
    {#name, &gl.name, false, major, minor, extension},
#define ENGINE_GL_DRIVER_DESCRIPTOR(ret, name, params) {#name, &state.driver.name, true, 0, 0, nullptr},
// Entries of the fourth kind expand to nothing: they are not looked up in the driver.
#define ENGINE_GL_NO_DESCRIPTOR(...)

// The descriptors in loading order.
Array<GlEntryDescriptor> GlEntryDescriptors(OpenGLWrapperState& state)
{
    // The expansion needs both gl and the parameter named state in scope, as the macros write
    // their names out.
    const GlEntryDescriptor descriptors[] = {ENGINE_GL_ENTRY_POINTS(
        ENGINE_GL_REQUIRED_DESCRIPTOR, ENGINE_GL_OPTIONAL_DESCRIPTOR, ENGINE_GL_DRIVER_DESCRIPTOR, ENGINE_GL_NO_DESCRIPTOR)};
    Array<GlEntryDescriptor> list;
    list.Append(descriptors, int32_t(sizeof(descriptors) / sizeof(descriptors[0])));
    return list;
}

#undef ENGINE_GL_REQUIRED_DESCRIPTOR
#undef ENGINE_GL_OPTIONAL_DESCRIPTOR
#undef ENGINE_GL_DRIVER_DESCRIPTOR
#undef ENGINE_GL_NO_DESCRIPTOR

// Copies the pointer's bytes because standard C++ does not guarantee a cast between object and
// function pointers. The slot must be a function pointer of the same size as void*; a null proc
// clears it.
void StoreGlProc(void* slot, void* proc)
{
    std::memcpy(slot, &proc, sizeof(proc));
}

// Looks in the library's own symbols first, then asks eglGetProcAddress if that is already loaded.
// The result is false just for a missing required entry; a missing optional one leaves its slot
// null and still counts as success.
template <typename F>
bool LoadEglEntry(OpenGLWrapperState& state, F& entry, const char* name, bool required)
{
    void* proc = state.library->GetSymbol(name);
    if (!proc && state.egl.eglGetProcAddress)
        proc = state.egl.eglGetProcAddress(name);
    StoreGlProc(&entry, proc);
    if (!proc && required)
        LogLine::Printf("Failed to get function for %s", name);
    return proc || !required;
}

// The EGL calls of OsEgl::Api and the two GL queries; every missing required
// one is logged.
bool LoadEglEntries(OpenGLWrapperState& state)
{
    OsEgl::Api& egl = state.egl;
    // Must come first: the entries after it can fall back on eglGetProcAddress once it is stored.
    bool complete = LoadEglEntry(state, egl.eglGetProcAddress, "eglGetProcAddress", true);
    // &= evaluates its right side even after a failure, where && would stop at the first missing
    // entry and leave the rest unloaded and unlogged.
    complete &= LoadEglEntry(state, egl.eglGetPlatformDisplayEXT, "eglGetPlatformDisplayEXT", true);
    complete &= LoadEglEntry(state, egl.eglInitialize, "eglInitialize", true);
    complete &= LoadEglEntry(state, egl.eglBindAPI, "eglBindAPI", true);
    complete &= LoadEglEntry(state, egl.eglCreateContext, "eglCreateContext", true);
    complete &= LoadEglEntry(state, egl.eglMakeCurrent, "eglMakeCurrent", true);
    complete &= LoadEglEntry(state, egl.eglDestroyContext, "eglDestroyContext", true);
    complete &= LoadEglEntry(state, egl.eglQueryString, "eglQueryString", true);
    complete &= LoadEglEntry(state, egl.glGetString, "glGetString", true);
    complete &= LoadEglEntry(state, egl.glGetError, "glGetError", true);
    // Results from here on are dropped because these entries may be absent; code that uses one
    // tests its pointer first, as EndDummyDisplay does.
    LoadEglEntry(state, egl.eglChooseConfig, "eglChooseConfig", false);
    LoadEglEntry(state, egl.eglGetConfigAttrib, "eglGetConfigAttrib", false);
    LoadEglEntry(state, egl.eglSwapInterval, "eglSwapInterval", false);
    LoadEglEntry(state, egl.eglGetCurrentDisplay, "eglGetCurrentDisplay", false);
    LoadEglEntry(state, egl.eglCreateWindowSurface, "eglCreateWindowSurface", false);
    LoadEglEntry(state, egl.eglDestroySurface, "eglDestroySurface", false);
    LoadEglEntry(state, egl.eglSwapBuffers, "eglSwapBuffers", false);
    LoadEglEntry(state, egl.eglTerminate, "eglTerminate", false);
    return complete;
}

// Extensions of the current context: a core context refuses
// glGetString(GL_EXTENSIONS) and lists them one by one.
String GlContextExtensions(OpenGLWrapperState& state)
{
    if (const GLubyte* text = state.egl.glGetString(Gl::kExtensions))
        return String(reinterpret_cast<const char*>(text));
    // Reading the error also clears it, so that a later glGetError does not report it for an
    // unrelated call.
    state.egl.glGetError();                           // the refused query's GL_INVALID_ENUM
    // Fetched through GetProc and not taken from gl, since LoadEntryPoints calls this function
    // before it fills that table.
    auto getStringi = reinterpret_cast<const GLubyte* (*)(GLenum, GLuint)>(OpenGLWrapper::GetProc("glGetStringi"));
    auto getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(OpenGLWrapper::GetProc("glGetIntegerv"));
    String joined;
    if (!getStringi || !getIntegerv)
        return joined;
    // Stays 0 if the query writes nothing, which makes the list empty.
    GLint count = 0;
    getIntegerv(Gl::kNumExtensions, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* name = getStringi(Gl::kExtensions, GLuint(i));
        if (!name)
            continue;
        // Separates the names by single spaces, the same form the glGetString path returns.
        if (!joined.IsEmpty())
            joined += " ";
        joined += reinterpret_cast<const char*>(name);
    }
    return joined;
}

// "major.minor" at the start of GL_VERSION; 0.0 when unreadable.
void GlContextVersion(OpenGLWrapperState& state, int32_t& major, int32_t& minor)
{
    // "4.6.0 Vendor" gives 4 and 6, as parsing stops at the second dot. "OpenGL ES 3.2" has no
    // leading digit and gives 0.0, so optional entries then depend on their extensions.
    major = 0;
    minor = 0;
    const GLubyte* text = state.egl.glGetString(Gl::kVersion);
    if (!text)
        return;
    const char* c = reinterpret_cast<const char*>(text);
    for (; *c >= '0' && *c <= '9'; ++c)
        major = major * 10 + (*c - '0');
    if (*c++ != '.')
        return;
    for (; *c >= '0' && *c <= '9'; ++c)
        minor = minor * 10 + (*c - '0');
}

// For an entry provided by 3.2, contexts 3.3 and 4.0 pass on the version alone, while 3.1 passes
// only with the named extension and extensionsVisible set.
bool OptionalEntryProvided(const GlEntryDescriptor& entry, int32_t major, int32_t minor, bool extensionsVisible)
{
    if (major > entry.major || (major == entry.major && minor >= entry.minor))
        return true;
    return extensionsVisible && entry.extension && OpenGLWrapper::HasExtension(entry.extension);
}

// The display goes with the dummy context: its screen (and the driver's
// threads) would outlive an unloaded library. A context made later on the
// same platform initialises the display again.
void EndDummyDisplay(OpenGLWrapperState& state, OsEgl::Display display)
{
    if (state.egl.eglTerminate)
        state.egl.eglTerminate(display);
}

}  // namespace

namespace OpenGLWrapper {

// Puts the tables back to their freshly constructed state, so no pointer into a driver is kept.
// The library pointer, the forced version and the multisample settings in the state are left
// alone.
void ResetEntryPoints()
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    gl = GlEntryPoints();
    state.driver = GlDriverEntryPoints();
    state.egl = OsEgl::Api();
    state.extensions.Clear();
}

// Loads the EGL library, fills the tables under a temporary context and removes that context
// again. On success the library stays loaded and the tables stay filled, ready for the real
// context.
bool LoadDriver(DynamicLibrary& library)
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    ResetEntryPoints();
    if (!library.Load(OsEgl::kLibraryName)) {
        LogLine::Printf("Failed to load opengl library (%s)", OsEgl::kLibraryName);
        return false;
    }
    // Set before LoadEglEntries, which looks symbols up through this pointer.
    state.library = &library;
    if (!LoadEglEntries(state)) {
        ResetEntryPoints();
        return false;
    }

    // The throw-away context: the driver answers entry points and extensions
    // only while a context is current.
    const char* failedStep = nullptr;
    OsEgl::Display display = OsEgl::OpenSurfacelessDisplay(state.egl, failedStep);
    OsEgl::Context dummy = display ? OsEgl::CreateContext(state.egl, display, 2, 1, failedStep) : nullptr;
    // Any of three steps may have failed, so the clean-up tests what exists and destroys the
    // context before ending its display.
    if (!dummy || !OsEgl::MakeCurrent(state.egl, display, dummy)) {
        if (dummy)
            OsEgl::DestroyContext(state.egl, display, dummy);
        if (display)
            EndDummyDisplay(state, display);
        LogLine::Print("Failed to create dummy gl context");
        return false;
    }

    // The result is kept until the end because the clean-up below still calls through the EGL
    // table and needs it on failure too.
    const bool loaded = LoadEntryPoints(display);
    // Has to follow LoadEntryPoints, which collects the extensions. A missing one is logged but
    // does not fail the load.
    if (!HasExtension("GL_ARB_ES2_compatibility"))
        LogLine::Print("Warning: ES2 compatibility extension not found");
    // Runs before the display is ended, as the config search queries it.
    ProbeMultisample(display, 0);

    if (!OsEgl::ReleaseCurrent(state.egl, display) || !OsEgl::DestroyContext(state.egl, display, dummy))
        LogLine::Print("Warning: dummy context cleanup failed");
    EndDummyDisplay(state, display);
    if (!loaded) {
        // The tables are cleared before the library is unloaded, so that no stored pointer refers
        // to unmapped code.
        ResetEntryPoints();
        state.library = nullptr;
        library.Unload();
    }
    return loaded;
}

// Fills one slot per row of kProbes, so slot 2 is the config with 8 stencil bits and 2 samples.
// Forced formats are copied without asking EGL, and with multisampling disallowed the slots keep
// their former values.
void ProbeMultisample(OsEgl::Display display, uint32_t visualId)
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    if (!state.multisampleAllowed)
        return;
    static constexpr int32_t kProbes[4][2] = {{0, 2}, {0, 4}, {8, 2}, {8, 4}};  // {stencil bits, samples}
    for (int32_t i = 0; i < 4; ++i) {
        // The search takes samples before stencil bits, the reverse of the order in kProbes.
        state.multisampleFormats[i] = state.multisampleForced
                                          ? state.forcedMultisampleFormats[i]
                                          : OsEgl::FindMultisampleConfig(state.egl, display, kProbes[i][1],
                                                                         kProbes[i][0], visualId);
    }
}

// Fills gl and the driver table for the current context, so one must be current and the EGL
// entries loaded. It rewrites the slots on every call, and HeadlessGlContext calls it again for
// its own context. False means a required entry was missing; the other slots are filled all the
// same.
bool LoadEntryPoints(OsEgl::Display display)
{
    OpenGLWrapperState& state = GetOpenGLWrapperState();
    if (!state.egl.glGetString)
        return false;
    const char* displayExtensions = display ? state.egl.eglQueryString(display, OsEgl::kExtensions) : nullptr;
    const String contextExtensions = GlContextExtensions(state);
    // Stored before the loop below, where OptionalEntryProvided asks for extensions.
    state.extensions = JoinExtensions(contextExtensions.CStr(), displayExtensions);

    int32_t major = state.forcedMajor;
    int32_t minor = state.forcedMinor;
    // A negative forcedMajor means that no version is forced and the context's own is read. A
    // forced version also hides the extensions: with 2.1 forced, an optional entry of 3.0 stays
    // null even if its extension is offered.
    const bool forced = major >= 0;
    if (!forced)
        GlContextVersion(state, major, minor);

    bool complete = true;
    for (const GlEntryDescriptor& entry : GlEntryDescriptors(state)) {
        void* proc = GetProc(entry.name);
        if (entry.required && !proc) {
            LogLine::Printf("Failed to get function for %s", entry.name);
            complete = false;
        }
        // eglGetProcAddress may return a pointer for a function the context does not support, so a
        // non-null result proves nothing. Clearing the slot lets callers test it for support.
        if (!entry.required && !OptionalEntryProvided(entry, major, minor, !forced))
            proc = nullptr;
        StoreGlProc(entry.slot, proc);
    }
    // Desktop GL long had only the double versions of the two depth calls, so these slots point to
    // adapters with the float signatures of OpenGL ES. Set after the loop, so its stores cannot
    // replace them.
    gl.glClearDepthf = &ClearDepthf;
    gl.glDepthRangef = &DepthRangef;
    gl.glGetShaderPrecisionFormat = &GetShaderPrecisionFormatStub;
    return complete;
}

// Goes through the driver table, so it may be called only after LoadEntryPoints has filled
// glClearDepth; DepthRangef needs glDepthRange in the same way.
void ClearDepthf(float depth)
{
    GetOpenGLWrapperState().driver.glClearDepth(double(depth));
}

void DepthRangef(float nearValue, float farValue)
{
    GetOpenGLWrapperState().driver.glDepthRange(double(nearValue), double(farValue));
}

// Writes nothing to either output, so a caller has to initialise its range and precision variables
// before the call.
void GetShaderPrecisionFormatStub(uint32_t, uint32_t, int32_t*, int32_t*) {}

}  // namespace OpenGLWrapper
