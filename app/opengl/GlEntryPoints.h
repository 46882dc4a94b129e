#pragma once
// The OpenGL entry-point table: one function pointer per GL name of
// GlEntryPointList.h. All drawing code calls OpenGL through `gl` and nothing
// else, so a test can count or veto calls by swapping an entry (save it,
// store a shim that forwards, restore it).
//
// Filled by OpenGLWrapper::LoadEntryPoints for the current context; read-only
// afterwards; calls are valid on the thread whose context is current.
#include "app/opengl/GlEntryPointList.h"
#include "app/opengl/GlTypes.h"

#define ENGINE_GL_TABLE_MEMBER(ret, name, params, ...) ret(*name) params = nullptr;
#define ENGINE_GL_SKIP_MEMBER(...)

struct GlEntryPoints {
    ENGINE_GL_ENTRY_POINTS(ENGINE_GL_TABLE_MEMBER, ENGINE_GL_TABLE_MEMBER, ENGINE_GL_SKIP_MEMBER, ENGINE_GL_TABLE_MEMBER)
};

// The double-precision calls that the glClearDepthf and glDepthRangef
// adaptors forward to.
struct GlDriverEntryPoints {
    ENGINE_GL_ENTRY_POINTS(ENGINE_GL_SKIP_MEMBER, ENGINE_GL_SKIP_MEMBER, ENGINE_GL_TABLE_MEMBER, ENGINE_GL_SKIP_MEMBER)
};

#undef ENGINE_GL_TABLE_MEMBER
#undef ENGINE_GL_SKIP_MEMBER

extern GlEntryPoints gl;
