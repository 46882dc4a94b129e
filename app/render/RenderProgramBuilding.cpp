/*
 * Builds a linked program from GLSL held in two files, one sectioned file or memory. Every loader
 * ends in CompileAndLink, which creates, compiles and attaches both shaders, links, and only then
 * hands them to the program. A failure at any step returns false with the shaders made so far
 * disposed of.
 */
#include "app/render/CombinedShaderSource.h"
#include "app/render/RenderDevice.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"

namespace {

// Shader files are small; a larger one is refused rather than read whole.
constexpr int32_t kShaderFileLimit = 16 << 20;

bool ReadShaderFile(const String& path, Array<uint8_t>& out)
{
    Ref<VfsFile> file = Vfs::OpenFile(path);
    if (!file)
        return false;
    const bool read = file->ReadAll(out, 1, kShaderFileLimit);
    file->Close();
    if (!read)
        return false;
    // CompileAndLink passes no end pointer to SetSource, so the text must end in a zero. The count
    // then includes that byte.
    out.Add(0);
    return true;
}

}  // namespace

bool RenderProgram::CompileAndLink(RenderDevice& device, const char* vertexText, const char* fragmentText)
{
    // The device returns a shader with no reference taken, so each failure path below has to
    // dispose of it explicitly.
    RenderShader* vertex = device.CreateShader(RenderShader::kVertex);
    if (!vertex)
        return false;
    if (!vertex->SetSource(vertexText, nullptr) || !vertex->Compile()) {
        vertex->DestroyOrAbandon();
        return false;
    }
    RenderShader* fragment = device.CreateShader(RenderShader::kFragment);
    // Evaluation stops at the first failure, so nothing is attached until both shaders have
    // compiled, and Link runs only with both attached.
    if (!fragment || !fragment->SetSource(fragmentText, nullptr) || !fragment->Compile() || !AttachShader(vertex) ||
        !AttachShader(fragment) || !Link()) {
        // Destruction detaches a shader that was attached.
        if (fragment)
            fragment->DestroyOrAbandon();
        vertex->DestroyOrAbandon();
        return false;
    }
    // Ownership passes only after linking; from here the program's references keep the shaders
    // alive and release them with it.
    AddDependent(vertex, true);
    AddDependent(fragment, true);
    return true;
}

bool RenderProgram::LoadFromFiles(RenderDevice& device, const String& vertexPath, const String& fragmentPath)
{
    Array<uint8_t> vertexText, fragmentText;
    // Both files are read before any shader is created, so a missing file leaves nothing to undo.
    if (!ReadShaderFile(vertexPath, vertexText) || !ReadShaderFile(fragmentPath, fragmentText))
        return false;
    return CompileAndLink(device, reinterpret_cast<const char*>(vertexText.items),
                          reinterpret_cast<const char*>(fragmentText.items));
}

bool RenderProgram::LoadCombinedSource(RenderDevice& device, const char* text, const char* textEnd)
{
    const CombinedShaderTexts texts = SplitCombinedShaderSource(text, textEnd);
    return CompileAndLink(device, texts.vertex.CStr(), texts.fragment.CStr());
}

bool RenderProgram::LoadCombinedFile(RenderDevice& device, const String& path)
{
    Array<uint8_t> text;
    if (!ReadShaderFile(path, text))
        return false;
    const char* begin = reinterpret_cast<const char*>(text.items);
    return LoadCombinedSource(device, begin, begin + text.count - 1);  // the added terminating zero left out
}
