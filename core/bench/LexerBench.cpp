// Tokenizing 1 MB of generated C-like script text, in bytes per second:
// straight through the Lexer, and through a TokenStream as the parser reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/Lexer.h"
#include "core/MemoryStream.h"
#include "core/TokenStream.h"

namespace {

constexpr size_t kScriptBytes = 1 << 20;

// Classes of fields and methods with the usual mix of keywords, names,
// numbers with suffixes, strings, comments and operators.
std::string GenerateScript()
{
    static const char* const kTypes[] = {"int", "float", "double", "string", "bool", "uint", "Vector3", "Actor"};
    static const char* const kOperators[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "&&", "||", "==", "!=", "<=", ">="};
    std::mt19937 random(5);
    std::string text;
    text.reserve(kScriptBytes + 4096);
    char line[256];
    for (int classIndex = 0; text.size() < kScriptBytes; ++classIndex) {
        std::snprintf(line, sizeof(line), "// Generated class %d\nclass Item%d : Actor\n{\n", classIndex, classIndex);
        text += line;
        for (int field = 0; field < 6; ++field) {
            std::snprintf(line, sizeof(line), "    editable %s m_value%d = %u;\n", kTypes[random() % 8], field,
                          unsigned(random() % 100000));
            text += line;
        }
        for (int method = 0; method < 4; ++method) {
            std::snprintf(line, sizeof(line), "    /* method %d */\n    public %s Compute%d(int a, float b)\n    {\n",
                          method, kTypes[random() % 8], method);
            text += line;
            for (int statement = 0; statement < 8; ++statement) {
                std::snprintf(line, sizeof(line),
                              "        if (a %s %u) { b += %u.%02uf * m_value%u; Log(\"step %d\\n\", a++); }\n",
                              kOperators[random() % 16], unsigned(random() % 1000), unsigned(random() % 100),
                              unsigned(random() % 100), unsigned(random() % 6), statement);
                text += line;
            }
            text += "        return 0x1Fu + 'c';\n    }\n";
        }
        text += "}\n\n";
    }
    return text;
}

const std::string& Script()
{
    static const std::string script = GenerateScript();
    return script;
}

void BM_LexerTokenize(benchmark::State& state)
{
    const std::string& script = Script();
    Token token;
    int64_t tokens = 0;
    for (auto _ : state) {
        MemoryStream stream = MemoryStream::FromBuffer(script.data(), int32_t(script.size()));
        Lexer lexer(Lexer::ModeScript);
        lexer.Open(stream, "bench.script");
        while (lexer.Next(token) != TokenEnd)
            ++tokens;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
    state.counters["tokens"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}

void BM_TokenStreamRead(benchmark::State& state)
{
    const std::string& script = Script();
    for (auto _ : state) {
        MemoryStream stream = MemoryStream::FromBuffer(script.data(), int32_t(script.size()));
        Lexer lexer(Lexer::ModeScript);
        lexer.Open(stream, "bench.script");
        TokenStream tokens(lexer, 128);
        while (tokens.Next().kind != TokenEnd) {
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
}

}  // namespace

BENCHMARK(BM_LexerTokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenStreamRead)->Unit(benchmark::kMillisecond);
