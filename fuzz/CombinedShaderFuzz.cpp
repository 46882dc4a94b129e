// fuzz-libraries: engine_host_recording
// Fuzz target: arbitrary bytes as a combined shader text, split into its
// vertex and fragment texts and built into a program on the recording fake
// device (no GL; its shaders always compile, so every build must succeed).
// Besides the sanitizers' checks it traps when a text keeps a carriage
// return or holds more lines than the input:
// every input line lands in one section and a marker line becomes its
// "#line" directive, so only a last marker without a line break adds one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/render/CombinedShaderSource.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckSplitText(const String& text, int32_t inputLineBreaks)
{
    const char* p = text.CStr();
    const int32_t length = text.Length();
    FuzzCheck(std::memchr(p, '\r', size_t(length)) == nullptr);
    int32_t lineBreaks = 0;
    for (int32_t i = 0; i < length; ++i)
        lineBreaks += p[i] == '\n';
    FuzzCheck(lineBreaks <= inputLineBreaks + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    int32_t lineBreaks = 0;
    for (size_t i = 0; i < size; ++i)
        lineBreaks += text[i] == '\n' ? (i == 0 || text[i - 1] != '\r') : text[i] == '\r';
    const CombinedShaderTexts texts = SplitCombinedShaderSource(text, text + size);
    CheckSplitText(texts.vertex, lineBreaks);
    CheckSplitText(texts.fragment, lineBreaks);

    RecordingRenderDevice device;
    Ref<RenderProgram> program(device.CreateProgram());
    FuzzCheck(program->LoadCombinedSource(device, text, text + size));
    return 0;
}
