// Tokenizing 1 MB of generated C-like script text, in bytes per second:
// straight through the Lexer, and through a TokenStream as the parser reads.
// The reference is Lua 5.4's load (luaL_loadbuffer, which tokenizes, parses
// and emits byte code) on Lua text of the same size and shape, linked in as
// the system's 32-bit library, so both run as the same kind of program.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <random>
#include <string>

#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/lex/TokenStream.h"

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

// The same classes in Lua: tables of fields and functions of if statements
// (globals: a chunk may have only 200 locals).
std::string GenerateLua()
{
    static const char* const kOperators[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "~", "and", "or", "==", "~=", "<=", ">="};
    std::mt19937 random(5);
    std::string text;
    text.reserve(kScriptBytes + 4096);
    char line[256];
    for (int classIndex = 0; text.size() < kScriptBytes; ++classIndex) {
        std::snprintf(line, sizeof(line), "-- Generated class %d\nItem%d = setmetatable({}, Actor)\n", classIndex,
                      classIndex);
        text += line;
        for (int field = 0; field < 6; ++field) {
            std::snprintf(line, sizeof(line), "Item%d.m_value%d = %u\n", classIndex, field, unsigned(random() % 100000));
            text += line;
        }
        for (int method = 0; method < 4; ++method) {
            std::snprintf(line, sizeof(line), "--[[ method %d ]]\nfunction Item%d:Compute%d(a, b)\n", method, classIndex,
                          method);
            text += line;
            for (int statement = 0; statement < 8; ++statement) {
                std::snprintf(line, sizeof(line),
                              "    if (a %s %u) then b = b + %u.%02u * self.m_value%u; Log(\"step %d\\n\", a); a = a + 1 end\n",
                              kOperators[random() % 16], unsigned(random() % 1000), unsigned(random() % 100),
                              unsigned(random() % 100), unsigned(random() % 6), statement);
                text += line;
            }
            text += "    return 0x1F + 99\nend\n";
        }
        text += "\n";
    }
    return text;
}

// Each pass compiles the whole text into a function and drops it.
void BM_LuaLoadReference(benchmark::State& state)
{
    const std::string text = GenerateLua();
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, text.data(), text.size(), "bench.lua") != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_settop(lua, 0);
    }
    lua_close(lua);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_LexerTokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoadReference)->Unit(benchmark::kMillisecond);
