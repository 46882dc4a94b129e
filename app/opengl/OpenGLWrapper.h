#pragma once
// OpenGLWrapper: makes OpenGL usable without linking against it. It loads the
// system's EGL library at run time (libEGL.so.1, Mesa), makes a throw-away
// context to reach the driver, fills the entry-point table `gl`
// (GlEntryPoints.h) under the GL names, probes multisample configurations and
// keeps the combined extension string. It also adapts the engine's OpenGL ES
// 2.0 style shader texts to GLSL 1.40 when a 3.2 context is requested.
//
// Entry-point look-up (GetProc): eglGetProcAddress of the name, the name +
// "ARB", the name + "EXT", then the library's own symbols in the same order.
// Mesa's eglGetProcAddress answers every "gl" name with a non-null pointer, so an
// optional entry is decided by the context instead: each has the GL version
// or extension that provides it (GlEntryPointList.h) and is null without.
//
// Extension string: glGetString(GL_EXTENSIONS), or in a core context (where
// that is an error) the glGetStringi names joined by blanks; then one blank
// and the display's EGL extensions when those are not empty.
//
// Failures log one line and answer false; nothing is shown. The module state
// is global, used by the thread that owns the context.
#include <cstdint>

#include "app/os/OsEgl.h"
#include "core/text/String.h"

class DynamicLibrary;

namespace OpenGLWrapper {

// Reference-counted start-up: the first Init starts Core, loads the driver and
// logs "GL Extensions: %s" (or "Failed to initialize GLES2.0") and
// "OpenGLWrapper initialized"; the last Shutdown logs "shutting down
// OpenGLWrapper", forgets the library and the extensions and stops Core. The
// entry-point table stays filled. Usable OpenGL is judged by the caller from
// GetEgl().eglCreateContext.
void Init();
void Shutdown();

// The requested context version (default 2.1); 3.2 or later patches shaders
// and asks for a core context.
void SetContextVersion(int32_t major, int32_t minor);
void GetContextVersion(int32_t& major, int32_t& minor);
bool IsVersion32();                                   // requested major 3 with minor >= 2, or major > 3

// Unchanged unless IsVersion32: vertex texts get "#version 140\n" in front
// with "attribute" -> "in", "varying" -> "out"; fragment texts get
// "#version 140\nout vec4 fragColor;\n" with "attribute" and "varying" ->
// "in", "texture2D(" -> "texture(", "gl_FragColor" -> "fragColor".
String PatchVertexShader(String source);
String PatchFragmentShader(String source);

// Loads libEGL.so.1 into library, the EGL calls, a dummy context and the
// entry points; true when every required entry was found.
bool LoadDriver(DynamicLibrary& library);
// Fills the table for the current context; display gives the EGL extensions
// (may be null). True when every required entry was found.
bool LoadEntryPoints(OsEgl::Display display);
void ResetEntryPoints();                              // every entry null, extensions empty; multisample formats stay

// Where GetProc looks, for the look-up rule alone.
class ProcSource {
public:
    virtual void* FromDriver(const char* name) = 0;   // eglGetProcAddress
    virtual void* FromLibrary(const char* name) = 0;  // the library's exported symbol
protected:
    ~ProcSource() = default;
};
void* FindProc(ProcSource& source, const char* name);
void* GetProc(const char* name);                      // FindProc over the loaded library; null when absent

// Extensions.
bool HasExtension(const char* name);
const String& GetExtensions();
void ClearExtensions();
// name occurs in extensions at the start or after a character of code <= 32,
// followed by the end or a character of code < 33.
bool ExtensionListHas(const char* extensions, const char* name);
String JoinExtensions(const char* glExtensions, const char* displayExtensions);

// Presentation and multisampling.
bool SetSwapInterval(int32_t interval);               // false without a window surface
bool CanMultisample();                                // permitted and some multisample config found
void ForbidMultisample();
int32_t GetMultisampleFormat(int32_t index);          // (2 with stencil) + (1 for 4 samples); 0: none
// While multisampling is permitted, asks display for the window configs of
// visualId (0: any) with (stencil, samples) = (0, 2), (0, 4), (8, 2),
// (8, 4) and keeps their identifiers as the four formats. Config
// identifiers belong to a display: the main window's context probes its own.
void ProbeMultisample(OsEgl::Display display, uint32_t visualId);

// The EGL calls loaded from the library (null entries while not loaded).
const OsEgl::Api& GetEgl();
bool IsLibraryLoaded();
// The same table, writable, for tests that wrap an EGL call; the driver's
// start-up (the first Init) fills it afresh.
OsEgl::Api& GetWritableEgl();

// For tests and tools that reproduce an older driver: while major >= 0 the
// optional entries are decided as for a context of that version without any
// extension. A negative major returns to the context's own answer.
void ForceDriverVersion(int32_t major, int32_t minor);
// For tests that reproduce a driver lacking multisample configs: while
// formats is not null the probe stores its four values instead of asking;
// null returns to asking. Either call permits multisampling again.
void ForceMultisampleFormats(const int32_t* formats);

// The adaptors the table holds in place of the float calls desktop drivers lack.
void ClearDepthf(float depth);
void DepthRangef(float nearValue, float farValue);
void GetShaderPrecisionFormatStub(uint32_t shaderType, uint32_t precisionType, int32_t* range, int32_t* precision);

}  // namespace OpenGLWrapper
