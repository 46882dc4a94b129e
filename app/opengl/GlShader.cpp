/*
 * Carries one GL shader object through create, source, compile and delete, in that order, since
 * the later calls pass the name that Create stored.
 */
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"
#include "core/system/Log.h"

GlShader::~GlShader()
{
    ReleaseLinks();
    ReleasePlatformObject();
    DetachFromPrograms();
}

void GlShader::ReleasePlatformObject()
{
    if (name_)
        gl.glDeleteShader(name_);
    name_ = 0;
}

bool GlShader::Create()
{
    name_ = gl.glCreateShader(GetStage() == kVertex ? Gl::kVertexShader : Gl::kFragmentShader);
    if (!name_)
        return false;
    SetKindName(GetStage() == kVertex ? "vertex shader" : "fragment shader");
    return true;
}

bool GlShader::SetSource(const char* text, const char* textEnd)
{
    const GLchar* texts[1] = {text};
    // A length of -1 makes GL read up to the terminating zero; with textEnd the text needs no
    // terminator, so a slice of a larger buffer works.
    const GLint length = textEnd ? GLint(textEnd - text) : -1;
    gl.glShaderSource(name_, 1, texts, &length);
    return true;
}

bool GlShader::Compile()
{
    gl.glCompileShader(name_);
    GLint status = 0;
    gl.glGetShaderiv(name_, Gl::kCompileStatus, &status);
    if (status == 1)
        return true;
    static constexpr GLsizei kLogBytes = 4096;
    // Zeroed so that the message ends in an empty string if the driver writes no log; a longer log
    // is cut to 4095 characters.
    GLchar log[kLogBytes] = {};
    gl.glGetShaderInfoLog(name_, kLogBytes, nullptr, log);
    LogLine::Printf("shader compile error: %s", log);
    return false;
}
