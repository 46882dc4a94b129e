// Fuzz target: the Preprocessor on arbitrary bytes read from memory. The
// first byte picks the options and whether includes resolve to nothing or to
// the input itself (a bounded number of times, so that a text including
// itself twice per level cannot take exponential time); the rest is the text.
//
// Besides the sanitizers' checks it traps when a successful run without
// definitions and line directives changes the number of lines: every line
// end of the input, and only those, gives one line feed of the output.
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/lex/Preprocessor.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kSelfOpens = 300;                  // the nesting limit plus some room

struct Source {
    const uint8_t* bytes;
    int32_t size;
    bool resolveToSelf;
    int32_t opens = 0;

    Ref<Stream> Open(String&, const Path&, bool)
    {
        if (opens > 0 && (!resolveToSelf || opens > kSelfOpens))
            return nullptr;
        ++opens;
        auto* stream = new MemoryStream;
        stream->SetExternal(bytes, size);
        return Ref<Stream>(stream);
    }
};

int32_t CountLineEnds(const uint8_t* bytes, int32_t size)
{
    int32_t count = 0;
    for (int32_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        count += bytes[i] == '\r' || bytes[i] == '\n';
    }
    const bool endsWithLineEnd = size > 0 && (bytes[size - 1] == '\r' || bytes[size - 1] == '\n');
    return count + (endsWithLineEnd ? 0 : 1);
}

bool Ignore(Preprocessor&, const String& name, StringView) { return name == "custom"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 14))
        return 0;
    const uint8_t how = data[0];
    Source source{data + 1, int32_t(size - 1), (how & 1) != 0};
    PreprocessorConfig config;
    config.firstDirective = "version";
    config.missingIncludeAsError = (how >> 1) & 1;
    config.fileNumbers = (how >> 2) & 1;
    config.emitLine = (how >> 3) & 1;
    config.lineOffset = (how >> 4) & 1;
    const bool withDefinitions = (how & 0x20) != 0;
    Preprocessor preprocessor(config);
    preprocessor.openFile.BindMethod(&source, &Source::Open);
    if (how & 0x40)
        preprocessor.onDirective.BindFunction(&Ignore);
    if (withDefinitions)
        preprocessor.AddDefinitions("A,B=1,C=x=y");
    const bool ok = preprocessor.Process("fuzz.glsl");
    const String output = preprocessor.GetOutput();
    // Only a single file keeps its lines one for one: an include adds the
    // included lines.
    if (ok && !source.resolveToSelf && config.missingIncludeAsError && !config.emitLine && !withDefinitions &&
        !(how & 0x40)) {
        int32_t lineFeeds = 0;
        for (int32_t i = 0; i < output.Length(); ++i)
            lineFeeds += output.At(i) == '\n';
        FuzzCheck(lineFeeds == CountLineEnds(source.bytes, source.size));
    }
    return 0;
}
