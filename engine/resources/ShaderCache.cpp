/*
 * Builds shaders and programs and caches them by source names and defines. The Get methods find or
 * add an entry without touching the device; the caller then runs MatShader::Load() on both stages
 * and RefHolder::Link() on the program, in that order, since linking attaches the stages' device
 * shaders. Later requests with the same key get the same object, whose unforced Load() or Link()
 * returns early.
 */
#include "engine/resources/ShaderCache.h"

#include "app/render/RenderDevice.h"
#include "core/lex/Preprocessor.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"

namespace {

// Bound to the preprocessor in MatShader::Load(). It only logs; whether processing failed is
// learned from the result of Process().
void LogShaderPreprocessError(const char* message, int32_t line, const String& fileName)
{
    LogLine::Printf("error: %s at line %d in file %s", message, line, fileName.CStr());
}

void LogShaderPreprocessWarning(const char* message, int32_t line, const String& fileName)
{
    LogLine::Printf("warning: %s at line %d in file %s", message, line, fileName.CStr());
}

}  // namespace

bool MatShader::Load(RenderDevice& device, bool force)
{
    // The test is for an existing device shader; force replaces that object with a new one and
    // preprocesses the source again.
    if (!force && deviceShader)
        return true;
    ProfileScope scope("MatShader::Load", 2);
    deviceShader = Ref<RenderShader>(device.CreateShader(kind));
    if (!deviceShader)
        return false;
    // The defines go after a leading "#version", which must stay first; line
    // directives count from 0 and name files by number, as GLSL wants.
    PreprocessorConfig config;
    config.firstDirective = "version";
    config.lineOffset = 1;
    config.missingIncludeAsError = 0;
    config.fileNumbers = 1;
    config.emitLine = 1;
    Preprocessor preprocessor(config);
    preprocessor.onError.BindFunction(&LogShaderPreprocessError);
    preprocessor.onWarning.BindFunction(&LogShaderPreprocessWarning);
    preprocessor.AddDefinitions(defines);
    // Names are relative to "Shaders/", so "a.glsl" is read from "Shaders/a.glsl". A preprocessing
    // failure is logged but does not end the load: the output goes on to the compiler, whose
    // result decides.
    if (!preprocessor.Process(String("Shaders/") + name))
        LogLine::Printf("failed to preprocess shader `%s'", name.CStr());
    const String source = preprocessor.GetOutput();
    if (!deviceShader->SetSource(source.CStr(), nullptr))
        return false;
    if (!deviceShader->Compile()) {
        LogLine::Printf("^^^ while compiling %s", name.CStr());
        return false;
    }
    return true;
}

bool RefHolder::Link(RenderDevice& device, MatShader& vertex, MatShader& fragment, bool force)
{
    // A program that did not link is not linked again, and its materials
    // must not get it as though it had.
    if (!force && program)
        return linked;
    // Cleared before the first step that can fail, so a failed attach is remembered as not linked.
    // If no program object could be created, program stays null and the next call tries again.
    linked = false;
    program = Ref<RenderProgram>(device.CreateProgram());
    if (!program)
        return false;
    if (!program->AttachShader(vertex.deviceShader.Get()) || !program->AttachShader(fragment.deviceShader.Get()))
        return false;
    linked = program->Link();
    return linked;
}

// Shared by both stages. The kind is not part of the key, because each table holds shaders of one
// kind only. The defines are, so one source used with "A" and with "A,B" makes two shaders.
MatShader* ShaderCache::GetStage(HashMap<StageKey, Ref<MatShader>>& table, const String& name, const String& defines,
                                 int32_t kind)
{
    const auto entry = table.FindOrAdd(StageKey{defines, name});
    if (!entry)
        return nullptr;
    // A null value marks an entry just added. It is filled with the name, defines and kind that
    // Load() needs later.
    if (!entry.Value()) {
        MatShader* shader = new MatShader;
        shader->name = name;
        shader->defines = defines;
        shader->kind = kind;
        entry.Value() = Ref<MatShader>(shader);
    }
    // The table keeps the owning reference; the caller gets a plain pointer and must not delete
    // it.
    return entry.Value().Get();
}

MatShader* ShaderCache::GetVertexShader(const String& name, const String& defines)
{
    return GetStage(vertexShaders_, name, defines, RenderShader::kVertex);
}

MatShader* ShaderCache::GetFragmentShader(const String& name, const String& defines)
{
    return GetStage(fragmentShaders_, name, defines, RenderShader::kFragment);
}

RefHolder* ShaderCache::GetProgram(const String& vertexName, const String& fragmentName, const String& defines)
{
    // FindProgram() has to build its key in just this way, including the closing 0, or it would
    // miss the entries added here.
    const auto entry = programs_.FindOrAdd(ProgramKey{defines, vertexName, fragmentName, 0});
    if (!entry)
        return nullptr;
    if (!entry.Value())
        entry.Value() = Ref<RefHolder>(new RefHolder);
    return entry.Value().Get();
}

MatShader* ShaderCache::FindVertexShader(const String& name, const String& defines) const
{
    // Unlike GetVertexShader(), this adds no entry on a miss. A negative index means not found and
    // must be ruled out before EntryAt().
    const int32_t index = vertexShaders_.FindIndex(StageKey{defines, name});
    return index < 0 ? nullptr : vertexShaders_.EntryAt(index).value.Get();
}

MatShader* ShaderCache::FindFragmentShader(const String& name, const String& defines) const
{
    const int32_t index = fragmentShaders_.FindIndex(StageKey{defines, name});
    return index < 0 ? nullptr : fragmentShaders_.EntryAt(index).value.Get();
}

RefHolder* ShaderCache::FindProgram(const String& vertexName, const String& fragmentName, const String& defines) const
{
    const int32_t index = programs_.FindIndex(ProgramKey{defines, vertexName, fragmentName, 0});
    return index < 0 ? nullptr : programs_.EntryAt(index).value.Get();
}

void ShaderCache::Clear()
{
    // Drops the cache's references, so plain pointers obtained earlier from the Get and Find
    // methods must not be used afterwards. The next Get for any key starts with a new, unbuilt
    // object.
    programs_.Clear();
    vertexShaders_.Clear();
    fragmentShaders_.Clear();
}
