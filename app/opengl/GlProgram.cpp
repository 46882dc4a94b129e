/*
 * Builds a GL program from up to two shaders and caches where its attributes and uniforms live.
 * Shaders are attached first, then Link runs and fills two name-to-location maps by asking GL for
 * the active names; the location getters read only those maps. Program and shader record each
 * other, so attaching and detaching update both sides.
 */
#include <cstring>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"
#include "app/opengl/OpenGLWrapper.h"
#include "core/containers/Array.h"
#include "core/system/Log.h"

namespace {

// The fragment outputs a 3.2 program writes, by draw-buffer index.
constexpr const char* kGlFragmentOutputs[4] = {"fragColor", "fragData1", "fragData2", "fragData3"};

GLuint GlShaderName(RenderShader* shader)
{
    return static_cast<GlShader*>(shader)->GetGlName();
}

int32_t GlProgramStageSlot(int32_t stage)
{
    // Every stage other than vertex shares slot 1.
    return stage == RenderShader::kVertex ? 0 : 1;
}

}  // namespace

GlProgram::~GlProgram()
{
    DetachAllShaders();
    ReleaseLinks();
    ReleasePlatformObject();
}

void GlProgram::ReleasePlatformObject()
{
    // Detaching needs a live program name, so it happens before the delete. After the destructor's
    // own detach the slots are null and this does nothing.
    DetachAllShaders();
    if (name_)
        gl.glDeleteProgram(name_);
    name_ = 0;
}

void GlProgram::DetachAllShaders()
{
    for (RenderShader*& shader : shaders_) {
        if (!shader)
            continue;
        gl.glDetachShader(name_, GlShaderName(shader));
        shader->RemoveProgram(this);
        shader = nullptr;
    }
}

bool GlProgram::Create()
{
    name_ = gl.glCreateProgram();
    return name_ != 0;
}

bool GlProgram::AttachShader(RenderShader* shader)
{
    // Attaching the shader already in the slot succeeds without a GL call, while a different
    // shader of the same stage is detached first.
    if (!shader)
        return false;
    RenderShader*& slot = shaders_[GlProgramStageSlot(shader->GetStage())];
    if (slot == shader)
        return true;
    if (slot && !DetachShader(slot))
        return false;
    gl.glAttachShader(name_, GlShaderName(shader));
    slot = shader;
    shader->AddProgram(this);
    return true;
}

bool GlProgram::DetachShader(RenderShader* shader)
{
    if (!shader)
        return false;
    RenderShader*& slot = shaders_[GlProgramStageSlot(shader->GetStage())];
    if (slot != shader)
        return false;
    gl.glDetachShader(name_, GlShaderName(shader));
    // The result tells whether the shader had this program on its list; the slot is cleared either
    // way.
    const bool listed = shader->RemoveProgram(this);
    slot = nullptr;
    return listed;
}

bool GlProgram::RemoveDependent(RenderResource* child)
{
    for (RenderShader* shader : shaders_) {
        // A child that is one of the attached shaders is detached before the base class drops it,
        // so no slot keeps a pointer to it.
        if (shader && shader == child)
            DetachShader(shader);
    }
    return RenderProgram::RemoveDependent(child);
}

bool GlProgram::Link()
{
    // Cleared before linking, so after a failed link every lookup gives -1 instead of a location
    // from the previous link.
    attributes_.Clear();
    uniforms_.Clear();
    if (OpenGLWrapper::IsVersion32() && gl.glBindFragDataLocation) {
        // Output bindings take effect only at the next link, so they must precede glLinkProgram.
        for (GLuint i = 0; i < 4; ++i)
            gl.glBindFragDataLocation(name_, i, kGlFragmentOutputs[i]);
    }
    gl.glLinkProgram(name_);
    GLint status = 0;
    gl.glGetProgramiv(name_, Gl::kLinkStatus, &status);
    if (status != 1) {
        static constexpr GLsizei kLogBytes = 65536;
        Array<GLchar> log;
        log.Resize(kLogBytes);
        // The log is fetched only if the buffer reached its full size; otherwise an empty string
        // is printed.
        if (log.count == kLogBytes)
            gl.glGetProgramInfoLog(name_, kLogBytes, nullptr, log.items);
        LogLine::Print("program link error:");
        LogLine::Printf("%s", log.count == kLogBytes ? log.items : "");
        return false;
    }
    gl.glValidateProgram(name_);
    MapActiveAttributes();
    MapActiveUniforms();
    return true;
}

// Calls use(name) with the name of each active attribute or uniform (countQuery
// and getActive pick which), in GL's index order.
template <typename GetActive, typename Use>
void GlProgram::ForEachActiveName(GLenum countQuery, GetActive getActive, Use use) const
{
    static constexpr GLsizei kNameBytes = 4096;
    GLint count = 0;
    gl.glGetProgramiv(name_, countQuery, &count);
    Array<GLchar> name;
    name.Resize(kNameBytes);
    if (name.count != kNameBytes)
        return;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        // Emptied on each pass so that a query that writes nothing can't hand on the previous
        // name.
        name[0] = 0;
        getActive(name_, GLuint(i), kNameBytes, nullptr, &size, &type, name.items);
        use(name.items);
    }
}

void GlProgram::MapActiveAttributes()
{
    ForEachActiveName(Gl::kActiveAttributes, gl.glGetActiveAttrib, [&](GLchar* name) {
        // This built-in can be listed as active but has no attribute location to store.
        if (std::strcmp(name, "gl_InstanceID") == 0)
            return;
        auto entry = attributes_.FindOrAdd(String(name));
        if (entry)
            entry.Value() = gl.glGetAttribLocation(name_, name);
    });
}

void GlProgram::MapActiveUniforms()
{
    ForEachActiveName(Gl::kActiveUniforms, gl.glGetActiveUniform, [&](GLchar* name) {
        if (char* bracket = std::strchr(name, '['))
            *bracket = 0;                             // an array answers as w[0]; it is looked up as w
        auto entry = uniforms_.FindOrAdd(String(name));
        // The entry tests false when the map could not supply one, and that name is then left out.
        // GL accepts the bare array name as the location of its first element.
        if (entry)
            entry.Value() = gl.glGetUniformLocation(name_, name);
    });
}

int32_t GlProgram::GetAttributeLocation(const HashedName& name) const
{
    const int32_t index = attributes_.FindIndex(name);
    return index >= 0 ? attributes_.EntryAt(index).value : -1;
}

int32_t GlProgram::GetUniformLocation(const HashedName& name) const
{
    const int32_t index = uniforms_.FindIndex(name);
    // -1 means the name is not in the map; GL silently ignores uniform writes to location -1.
    return index >= 0 ? uniforms_.EntryAt(index).value : -1;
}
