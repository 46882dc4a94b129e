#pragma once
// The headless context of one benchmark scene. Each scene makes a context of
// its own, but a device binds the process's one vertex array object on the
// context where the first device was made, and a 3.2 context draws nothing
// without one: each context here binds its own first, which the device keeps
// or replaces.
#include <cstdint>
#include <memory>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/HeadlessGlContext.h"
#include "app/opengl/OpenGLWrapper.h"

inline std::unique_ptr<HeadlessGlContext> CreateBenchGlContext(int32_t major, int32_t minor, String& failure)
{
    std::unique_ptr<HeadlessGlContext> context = HeadlessGlContext::Create(major, minor, failure);
    if (context && OpenGLWrapper::IsVersion32() && gl.glGenVertexArrays && gl.glBindVertexArray) {
        GLuint vertexArray = 0;
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glBindVertexArray(vertexArray);
    }
    return context;
}
