// Name resolution (ScriptParser::ResolveSymbols) and the constant-folding
// pass over generated programs of two sizes: namespaces, classes with bases,
// methods with many locals reading members and named constants. Beside them
// Lua 5.4's compiler (luaL_loadbuffer) on Lua programs of the same shape.
// Goals: twice the program takes at most 2.2 times the time, and resolution
// stays within 10 times Lua's compile of the same shape.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/ScriptParser.h"

#if defined(ENGINE_HAVE_LUA)
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kResolveLocals = 40;              // locals per method

// One namespace per unit: named constants, a base class, a derived class
// with a field and a method whose locals chain through the field and the
// constants. (Inherited members and member initialisers are left out: the
// scopes learn their bases, and classes get their implicit constructors,
// from the class and function definitions' own passes.)
std::string ScriptProgramOf(int units)
{
    std::string text = "__intrinsic class object { }\n";
    for (int u = 0; u < units; ++u) {
        const std::string n = std::to_string(u);
        text += "namespace gen" + n + " {\n";
        text += "const int kStep" + n + " = 3;\nconst int kLimit = 7;\n";
        text += "class Base" + n + " { int health; }\n";
        text += "class Unit" + n + " : Base" + n + " {\n int armor;\n";
        text += " int Update(int delta) {\n";
        text += "  int a0 = delta + kLimit;\n";
        for (int i = 1; i < kResolveLocals; ++i)
            text += "  int a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + armor + kStep" + n +
                    " - armor * kLimit;\n";
        text += "  return a" + std::to_string(kResolveLocals - 1) + ";\n }\n}\n}\n";
    }
    return text;
}

std::unique_ptr<ScriptParser> ParseProgram(const std::string& text, int& errors)
{
    auto parser = std::make_unique<ScriptParser>();
    parser->errorDelegate.BindLambda([&errors](const String&, const SourceLocation&) { ++errors; });
    MemoryStream source = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    if (!parser->AppendProgram(parser->ParseUnit(source, String("bench/generated.script"), nullptr)))
        ++errors;
    return parser;
}

void InitCoreOnce()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

// Resolution alone: each iteration resolves a freshly parsed program (the
// parse and the previous program's destruction are paused).
void BM_ScriptResolveSymbols(benchmark::State& state)
{
    InitCoreOnce();
    const std::string text = ScriptProgramOf(int(state.range(0)));
    std::unique_ptr<ScriptParser> parser;
    int errors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();
        parser = ParseProgram(text, errors);
        state.ResumeTiming();
        if (errors || !parser->ResolveSymbols(true)) {
            state.SkipWithError("the generated program did not resolve");
            break;
        }
    }
    parser.reset();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScriptResolveSymbols)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The folding pass until nothing changes, on a resolved program: every use
// of a named constant becomes its value.
void BM_ScriptFoldConstants(benchmark::State& state)
{
    InitCoreOnce();
    const std::string text = ScriptProgramOf(int(state.range(0)));
    std::unique_ptr<ScriptParser> parser;
    int errors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parser.reset();
        parser = ParseProgram(text, errors);
        const bool resolved = !errors && parser->ResolveSymbols(true);
        ScriptCompiler compiler(false);
        state.ResumeTiming();
        if (!resolved) {
            state.SkipWithError("the generated program did not resolve");
            break;
        }
        int rounds = 0;
        while (parser->ProgramList()->FoldConstants(compiler))
            ++rounds;
        benchmark::DoNotOptimize(rounds);
    }
    parser.reset();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScriptFoldConstants)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_LUA)
// The same shape in Lua: a module table per unit, a base table with fields,
// a derived table whose method chains its locals through fields and
// constants. The units' tables are globals (a chunk holds at most 200 locals).
std::string LuaProgramOf(int units)
{
    std::string text;
    for (int u = 0; u < units; ++u) {
        const std::string n = std::to_string(u);
        text += "gen" + n + " = {}\n";
        text += "gen" + n + ".kStep = 3\n";
        text += "Base" + n + " = {health = 0, armor = 0}\nBase" + n + ".__index = Base" + n + "\n";
        text += "Unit" + n + " = setmetatable({kLimit = 7}, Base" + n + ")\n";
        text += "function Unit" + n + ":Update(delta)\n";
        text += "  local a0 = delta + self.kLimit\n";
        for (int i = 1; i < kResolveLocals; ++i)
            text += "  local a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + self.armor + gen" + n +
                    ".kStep - self.armor * self.kLimit\n";
        text += "  return a" + std::to_string(kResolveLocals - 1) + "\nend\n";
    }
    return text;
}

void BM_LuaCompileSameShape(benchmark::State& state)
{
    const std::string text = LuaProgramOf(int(state.range(0)));
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, text.data(), text.size(), "generated") != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LuaCompileSameShape)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
