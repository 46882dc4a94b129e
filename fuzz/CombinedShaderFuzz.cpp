// fuzz-libraries: app
// Fuzz target: arbitrary bytes as a combined shader text, split into its
// vertex and fragment texts (no GL). Besides the sanitizers' checks it traps
// when a text keeps a carriage return or holds a "#line" directive past the
// line breaks of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/render/CombinedShaderSource.h"

namespace {

void CheckCombined(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckSplitText(const String& text, int32_t inputLineBreaks)
{
    const char* p = text.CStr();
    const int32_t length = text.Length();
    CheckCombined(std::memchr(p, '\r', size_t(length)) == nullptr);
    for (int32_t i = 0; i < length; ++i) {
        if ((i == 0 || p[i - 1] == '\n') && std::strncmp(p + i, "#line ", 6) == 0)
            CheckCombined(std::atoi(p + i + 6) <= inputLineBreaks);
    }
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
    return 0;
}
