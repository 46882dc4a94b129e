// Small programs compiled by the engine from script source and run in mode 0
// (translated by the x86 JIT), mode 1 (RunFast) and mode 2 (the converter's
// debug dispatcher), against the same programs in Lua 5.4 in the same
// process and in LuaJIT 2.1 with its JIT on and off (loaded at run time,
// script/vm/bench/ScriptLuaJit.h). Each program's `run` returns one number;
// both sides' numbers are compared before timing (Lua computes with 64-bit
// integers, LuaJIT with doubles, so their sums are compared modulo 2^32).
//
//   fib        recursive fib(30)
//   loop       sum of 0 .. 10^7 - 1
//   strings    a string of 10^5 appends (+= against table.concat)
//   sort       10^6 pseudo-random ints pushed and sorted (push and sort()
//              against table.insert and table.sort); the middle element
//   hashmap    10^5 string keys in an open-addressing map over array<> with
//              __string::hash (the language has no map type) against a Lua
//              table; the sum of every seventh key's value
//   mandelbrot 256 x 256 points, at most 256 iterations each, in doubles;
//              the total of the iterations
//   vcalls     10^7 calls of an overridden method
//
// JitTranslate/corpus times the JIT's translation alone, per thousand code
// words, over the programs of script/vm/tests/corpus/ and the prelude.
//
// A program the compiler cannot build yet is reported as skipped with the
// compiler's first message.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/bench/ScriptLuaJit.h"
#include "script/vm/jit/VmJitX86.h"

#if ENGINE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Sets script, Lua and LuaJIT timings of the same small programs side by side in one benchmark
// binary. A table pairs each program's script source with its Lua source, and a static initializer
// turns each row into benchmarks, one for each engine mode or Lua variant. A script benchmark
// builds a fresh engine, runs the program once untimed and compares the number with Lua's where
// Lua is linked in; only then does the timed loop call `run` again and again. Failures to build or
// to agree become skip messages, so one bad program does not stop the others. A separate benchmark
// measures JIT translation over a corpus.
struct ScriptProgramBenchCase {
    const char* name;
    const char* script;
    const char* lua;
    bool luaJit = true;                          // the Lua source also runs on LuaJIT (Lua 5.1)
};

// Both sources of a row must give the same number modulo 2^32. In sort, the script's int wraps by
// itself while Lua masks with 0xffffffff to get the same sequence, and a[500000] counted from 0 is
// t[500001] counted from 1. In hashmap, 100000 keys in 262144 slots (2^18, so the mask wraps the
// index) always leave empty slots that end a probe; the total is 714264285. In vcalls the override
// gives 20000000, where the base method would give 10000000, so a wrong dispatch shows in the
// result.
constexpr ScriptProgramBenchCase kScriptProgramBenchCases[] = {
    {"fib",
     "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
     "int run() { return fib(30); }\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(30) end\n"},
    {"loop",
     "int run() { int s = 0; for (int i = 0; i < 10000000; i++) s += i; return s; }\n",
     "function run() local s = 0 for i = 0, 9999999 do s = s + i end return s end\n"},
    {"strings",
     "int run() { string s; for (int i = 0; i < 100000; i++) s += \"ab\"; return s.length(); }\n",
     "function run() local t = {} for i = 1, 100000 do t[#t + 1] = 'ab' end return #table.concat(t) end\n"},
    {"sort",
     "int run()\n"
     "{\n"
     "    array<int> a;\n"
     "    int x = 12345;\n"
     "    for (int i = 0; i < 1000000; i++) {\n"
     "        x = x * 1103515245 + 12345;\n"
     "        a.push(x & 0x7fffffff);\n"
     "    }\n"
     "    a.sort();\n"
     "    return a[500000];\n"
     "}\n",
     "function run()\n"
     "  local t = {} local x = 12345\n"
     "  for i = 1, 1000000 do x = (x * 1103515245 + 12345) & 0xffffffff; table.insert(t, x & 0x7fffffff) end\n"
     "  table.sort(t) return t[500001]\n"
     "end\n",
     false},
    {"hashmap",
     "struct MapSlot { string key; int value; bool used; }\n"
     "int run()\n"
     "{\n"
     "    array<MapSlot> slots;\n"
     "    slots.resize(262144);\n"
     "    uint mask = 262143;\n"
     "    for (int i = 0; i < 100000; i++) {\n"
     "        string key = \"k\" + i;\n"
     "        uint h = __string::hash(key) & mask;\n"
     "        while (slots[h].used && slots[h].key != key)\n"
     "            h = (h + 1) & mask;\n"
     "        slots[h].used = true;\n"
     "        slots[h].key = key;\n"
     "        slots[h].value = i;\n"
     "    }\n"
     "    int total = 0;\n"
     "    for (int i = 0; i < 100000; i += 7) {\n"
     "        string key = \"k\" + i;\n"
     "        uint h = __string::hash(key) & mask;\n"
     "        while (slots[h].key != key)\n"
     "            h = (h + 1) & mask;\n"
     "        total += slots[h].value;\n"
     "    }\n"
     "    return total;\n"
     "}\n",
     "function run()\n"
     "  local t = {}\n"
     "  for i = 0, 99999 do t['k' .. i] = i end\n"
     "  local total = 0\n"
     "  for i = 0, 99999, 7 do total = total + t['k' .. i] end\n"
     "  return total\n"
     "end\n"},
    {"mandelbrot",
     "int run()\n"
     "{\n"
     "    int total = 0;\n"
     "    for (int y = 0; y < 256; y++) {\n"
     "        for (int x = 0; x < 256; x++) {\n"
     "            double cr = x * (3.0 / 256) - 2.0;\n"
     "            double ci = y * (2.0 / 256) - 1.0;\n"
     "            double zr = 0.0;\n"
     "            double zi = 0.0;\n"
     "            int i = 0;\n"
     "            while (i < 256 && zr * zr + zi * zi < 4.0) {\n"
     "                double t = zr * zr - zi * zi + cr;\n"
     "                zi = 2.0 * zr * zi + ci;\n"
     "                zr = t;\n"
     "                i++;\n"
     "            }\n"
     "            total += i;\n"
     "        }\n"
     "    }\n"
     "    return total;\n"
     "}\n",
     "function run()\n"
     "  local total = 0\n"
     "  for y = 0, 255 do\n"
     "    for x = 0, 255 do\n"
     "      local cr = x * (3.0 / 256) - 2.0\n"
     "      local ci = y * (2.0 / 256) - 1.0\n"
     "      local zr, zi, i = 0.0, 0.0, 0\n"
     "      while i < 256 and zr * zr + zi * zi < 4.0 do\n"
     "        local t = zr * zr - zi * zi + cr\n"
     "        zi = 2.0 * zr * zi + ci\n"
     "        zr = t\n"
     "        i = i + 1\n"
     "      end\n"
     "      total = total + i\n"
     "    end\n"
     "  end\n"
     "  return total\n"
     "end\n"},
    {"vcalls",
     "class Base { int Step(int v) { return v + 1; } }\n"
     "class Derived : Base { override int Step(int v) { return v + 2; } }\n"
     "int run() { Base b = new Derived; int s = 0; for (int i = 0; i < 10000000; i++) s = b.Step(s); return s; }\n",
     "local Derived = {} Derived.__index = Derived\n"
     "function Derived:step(v) return v + 2 end\n"
     "function run() local b = setmetatable({}, Derived) local s = 0\n"
     "  for i = 1, 10000000 do s = b:step(s) end return s end\n"},
};

void ScriptProgramBenchCore()
{
    // The benchmark library may enter a benchmark function several times while it settles the
    // iteration count, so the flag keeps the core's start to one per process.
    static bool started = false;
    if (!started) {
        Core::Init(nullptr);
        started = true;
    }
}

// A built program and a context; empty messages when it built.
struct ScriptProgramBenchEngine {
    // Declared before the context so that it is destroyed after it: members go in reverse order.
    Ref<ScriptEngine> engine;
    Ref<ScriptContext> context;
    // Doubles as the status: callers test it for empty before they call Run, because a failed
    // build leaves the context null.
    std::string messages;

    ScriptProgramBenchEngine(int32_t mode, const char* source) : engine(new ScriptEngine(mode))
    {
        // Bound before compiling so that the first error is caught. Later errors are dropped,
        // since they often follow from the first. The lambda holds this, so the object must stay
        // where it was constructed; the callers keep it as a local.
        engine->onError.BindLambda([this](const String& message, const SourceLocation& where) {
            if (messages.empty())
                messages = String::FromFormat("%s:%d:%d: %s", where.file.CStr(), where.line, where.column,
                                              message.CStr())
                               .CStr();
        });
        MemoryStream stream = MemoryStream::FromCString(source);
        // A failed compile short-circuits Build. The fallback text covers a failure that reported
        // nothing, which would otherwise look like success.
        if (!engine->CompileStream(stream, String("bench.script")) || !engine->Build(0)) {
            if (messages.empty())
                messages = "build failed";
            return;
        }
        context = engine->CreateContext(0);
        // Runs once here, outside any timed loop, so that globals are ready before the first call
        // of `run`.
        if (context->RunGlobalConstructors() != 0)
            messages = "global constructors failed";
    }

    // run(); false after a VM error.
    bool Run(uint32_t& result)
    {
        // Reserves the slot for the int that `run` returns. After the call it is on top of the
        // stack, where sp[0] reads it, and the Pop balances this push even after an error, so
        // repeated runs do not creep along the stack. After a false return the result means
        // nothing.
        context->stack.PushZeros(1);
        const int32_t code = context->Call("run");
        result = context->stack.sp[0];
        context->stack.Pop(1);
        return code == 0;
    }
};

void ScriptProgramBench(benchmark::State& state, const ScriptProgramBenchCase& program, int32_t mode)
{
    ScriptProgramBenchCore();
    ScriptProgramBenchEngine run(mode, program.script);
    // Reported as a skip, not a crash, so that a language feature still to come only costs its own
    // rows.
    if (!run.messages.empty()) {
        state.SkipWithError(("the compiler cannot build it yet: " + run.messages).c_str());
        return;
    }
    uint32_t result = 0;
    // An untimed first run: it proves that the program works and gives the number to compare, so
    // the timed loop need not check again.
    if (!run.Run(result)) {
        state.SkipWithError("VM error");
        return;
    }
#if ENGINE_HAVE_LUA
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, program.lua);
    lua_getglobal(lua, "run");
    lua_call(lua, 0, 1);
    // The cast keeps the low 32 bits of Lua's 64-bit integer, which is what the script's wrapping
    // int holds. For loop, 49999995000000 becomes 2280707264, the same bits as the int
    // -2014260032.
    const uint32_t expected = uint32_t(lua_tointeger(lua, -1));
    lua_close(lua);
    if (expected != result) {
        state.SkipWithError(("results differ: script " + std::to_string(result) + ", Lua " + std::to_string(expected)).c_str());
        return;
    }
#endif
    for (auto _ : state) {
        run.Run(result);
        benchmark::DoNotOptimize(result);
    }
}

// LuaJIT's numbers are doubles: sums compare modulo 2^32.
uint32_t ScriptProgramBenchLuaJitResult(double value)
{
    // fmod is exact and keeps the sign, so the value is within 2^32 of zero and fits int64_t.
    // Going through the signed type matters for negative numbers, as converting a negative double
    // straight to unsigned is undefined; -1.0 ends as 0xFFFFFFFF.
    return uint32_t(uint64_t(int64_t(std::fmod(value, 4294967296.0))));
}

void ScriptProgramBenchLuaJit(benchmark::State& state, const ScriptProgramBenchCase& program, bool jitOn)
{
    ScriptLuaJit* luaJit = ScriptLuaJit::Get();
    if (luaJit == nullptr) {
        state.SkipWithError("LuaJIT cannot be loaded here");
        return;
    }
    std::string error;
    // A state that is not null must be closed on each way out below.
    void* lua = luaJit->NewState(program.lua, jitOn, error);
    if (lua == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    // This engine only supplies the reference number and takes no part in the timing.
    ScriptProgramBenchEngine run(ScriptEngine::kModeRelease, program.script);
    uint32_t expected = 0;
    // The order of the tests matters: if the script does not build or run, there is nothing to
    // compare and LuaJIT is still timed. Only a real mismatch skips the benchmark.
    if (run.messages.empty() && run.Run(expected) && ScriptProgramBenchLuaJitResult(luaJit->Run(lua)) != expected) {
        state.SkipWithError("results differ from the script's");
        luaJit->Close(lua);
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(luaJit->Run(lua));
    luaJit->Close(lua);
}

// The translation alone: engines built in mode 0 without their JIT, then one
// translation of each program per iteration.
std::filesystem::path ScriptProgramBenchCorpus()
{
    // The variable wins when set. Otherwise the path is derived from this source file: two parents
    // up from script/vm/bench/ScriptProgramBench.cpp is script/vm, then tests/corpus. If __FILE__
    // is relative, this depends on the working directory.
    if (const char* root = std::getenv("ENGINE_SOURCE_DIR"))
        return std::filesystem::path(root) / "script/vm/tests/corpus";
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/corpus";
}

void ScriptProgramBenchTranslate(benchmark::State& state)
{
    ScriptProgramBenchCore();
    std::vector<std::string> sources{"void main() { }\n"};   // the prelude alone
    std::error_code failure;
    // With the error code passed, a folder that cannot be opened gives an empty range instead of
    // an exception, and the prelude alone is measured.
    for (const auto& entry : std::filesystem::directory_iterator(ScriptProgramBenchCorpus(), failure)) {
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        sources.push_back(text.str());
    }
    int64_t words = 0;
    for (auto _ : state) {
        // Engines are built afresh for each iteration with the clock stopped, as compiling is not
        // what is measured.
        state.PauseTiming();
        std::vector<Ref<ScriptEngine>> engines;
        for (const std::string& source : sources) {
            Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeJit));
            // Dropped before Build, so that the translation happens in the timed loop below
            // instead.
            engine->jit.reset();
            // Lets corpus programs that call printf compile. The body can be empty because this
            // benchmark calls no script function.
            engine->RegisterNativeFunction(String("printf"), [](VmStack*) {});
            MemoryStream stream = MemoryStream::FromCString(source.c_str());
            // Programs that fail to build are left out silently, and their words are not counted
            // either.
            if (engine->CompileStream(stream, String("bench.script")) && engine->Build(0))
                engines.push_back(engine);
        }
        state.ResumeTiming();
        for (const Ref<ScriptEngine>& engine : engines) {
            VmJitX86 jit;
            benchmark::DoNotOptimize(jit.Compile(*engine->compiler));
            // Summed over all iterations, to match the total time the counter is divided by.
            words += engine->compiler->code.count;
        }
    }
    // Rate and invert together give seconds per thousand words: 50000 words in 0.01 s is 5000
    // thousands per second, shown inverted as 0.0002 s.
    state.counters["kwords"] = benchmark::Counter(double(words) / 1000.0, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

#if ENGINE_HAVE_LUA
void ScriptProgramBenchLua(benchmark::State& state, const ScriptProgramBenchCase& program)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    // Running the chunk only defines the global `run`. On failure the message belongs to the Lua
    // state, so it is handed over before the state is closed.
    if (luaL_dostring(lua, program.lua) != 0) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        // lua_call consumes the function, so it is fetched again for each call; the pop below
        // removes the result and keeps the Lua stack level.
        lua_getglobal(lua, "run");
        lua_call(lua, 0, 1);
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
}
#endif

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. Names come out as ScriptProgram/fib/mode0, which lets a filter pick a program or a
// variant.
const bool kScriptProgramBenchRegistered = [] {
    for (const ScriptProgramBenchCase& program : kScriptProgramBenchCases) {
        const std::string name = std::string("ScriptProgram/") + program.name;
        benchmark::RegisterBenchmark((name + "/mode0").c_str(), ScriptProgramBench, program, 0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/mode1").c_str(), ScriptProgramBench, program, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/mode2").c_str(), ScriptProgramBench, program, 2)
            ->Unit(benchmark::kMillisecond);
#if ENGINE_HAVE_LUA
        benchmark::RegisterBenchmark((name + "/lua").c_str(), ScriptProgramBenchLua, program)
            ->Unit(benchmark::kMillisecond);
#endif
        // False for sort, whose Lua source uses the & operator, which LuaJIT's Lua 5.1 syntax does
        // not have.
        if (program.luaJit) {
            benchmark::RegisterBenchmark((name + "/luajit").c_str(), ScriptProgramBenchLuaJit, program, true)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/luajit-off").c_str(), ScriptProgramBenchLuaJit, program, false)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("JitTranslate/corpus", ScriptProgramBenchTranslate)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
