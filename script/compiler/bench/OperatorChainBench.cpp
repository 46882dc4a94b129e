// The whole build of one function whose return expression is a single
// operator chain of 4000 terms (a + a + ... + a), the longest a tree may
// nest below the depth limit. The parser reads a chain in a loop but the
// tree nests one level per operator, so any pass that costs per level the
// depth above it shows up here as time growing with the square of the
// length. The checksum covers the code words, the line table and the
// messages, printed as the label.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "script/compiler/ScriptParser.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

std::string ChainProgram(int32_t terms)
{
    std::string source = "__intrinsic class object {}\nint a;\nint f() { return a";
    for (int32_t i = 1; i < terms; ++i)
        source += " + a";
    source += "; }\n";
    return source;
}

uint32_t Mix(uint32_t hash, uint32_t value) { return (hash ^ value) * 16777619u; }

// FNV-1a over the code words, the line table and the messages; 0 when the
// build fails.
uint32_t BuildChecksum(const std::string& source)
{
    ScriptParser parser;
    std::string parseMessages;
    parser.errorDelegate.BindLambda(
        [&parseMessages](const String& text, const SourceLocation&) { parseMessages += text.CStr(); });
    ScriptTest::TestEngine engine(1);
    ScriptCompiler& compiler = engine.Compiler();
    MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    if (!(parser.AppendProgram(parser.ParseUnit(stream, String("bench.script"), nullptr)) &&
          parser.ResolveSymbols(false) && parser.GenerateCode(compiler)))
        return 0;
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < compiler.code.count; ++i)
        hash = Mix(hash, compiler.code[i]);
    for (int32_t i = 0; i < compiler.lineTable.count; ++i)
        hash = Mix(Mix(hash, uint32_t(compiler.lineTable[i].codePosition)), uint32_t(compiler.lineTable[i].line));
    for (char c : parseMessages + engine.Messages())
        hash = Mix(hash, uint8_t(c));
    return hash;
}

void BM_ScriptBuildOperatorChain(benchmark::State& state)
{
    static const bool coreReady = (Core::Init(nullptr), true);
    benchmark::DoNotOptimize(coreReady);
    const std::string source = ChainProgram(int32_t(state.range(0)));
    uint32_t checksum = 0;
    for (auto _ : state) {
        checksum = BuildChecksum(source);
        if (checksum == 0) {
            state.SkipWithError("the chain did not build");
            break;
        }
    }
    state.counters["terms"] = double(state.range(0));
    char label[32];
    std::snprintf(label, sizeof label, "checksum %08x", checksum);
    state.SetLabel(label);
}
BENCHMARK(BM_ScriptBuildOperatorChain)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
