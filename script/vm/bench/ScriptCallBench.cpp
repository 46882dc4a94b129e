// Host calls of an empty script function and method through a context
// (Call by name, CallMethod by name, CallMethodByIndex), in engine mode 2
// (the debug dispatcher on RunDebugStop) and mode 1 (RunFast), against
// lua_getglobal and lua_pcall of an empty Lua function. Heap allocations
// made during the timed calls are counted on both sides (ours from the
// engine heap's counters, Lua's through its allocator) and reported per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory/Heap.h"
#include "core/system/Core.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmOpcodes.h"

#if ENGINE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Each timed script run comes through here, so the static flag keeps Core::Init to one call.
void ScriptCallBenchCore()
{
    static bool started = false;
    if (!started) {
        Core::Init(nullptr);
        started = true;
    }
}

// The counters cover the whole engine heap since its start, so callers subtract two readings.
// Resizes count like allocations; frees are left out.
uint64_t ScriptCallBenchHeapCalls()
{
    HeapStatistics statistics = GlobalHeap().Statistics();
    return statistics.allocCalls + statistics.resizeCalls;
}

// Words: 0 halt, 1 ret 0, 2 empty: ret 0, 3 Bar::empty: ret 0. Class Bar
// has the method empty (function 3) and a vtable with slot 1 = Bar::empty.
struct ScriptCallBenchProgram {
    Ref<ScriptEngine> engine;
    DataType* bar = new DataType;
    // Holds the vtable of Bar with its header: words 0 to 2 are the engine, finaliser and DataType
    // words, word 3 is the destructor entry, left 0, and word 4 is virtual slot 1.
    alignas(16) uint32_t globals[16] = {};
    uint32_t object[4] = {};
    Ref<ScriptContext> context;

    explicit ScriptCallBenchProgram(int32_t mode) : engine(new ScriptEngine(mode))
    {
        // Each op fills one word, so the position in this list is the code index that AddFunction,
        // the method map and the vtable use below.
        for (VmOp op : {VmOp::halt, VmOp::ret, VmOp::ret, VmOp::ret})
            engine->compiler->code.Add(VmWord(op));
        engine->PublishProgram();
        // The engine reads its global data straight from this struct's array, so the struct must
        // outlive the engine's use of it.
        engine->program.globalData = reinterpret_cast<uint8_t*>(globals);
        engine->programInfo.AddFunction(String("empty"), String(), 2);
        engine->programInfo.AddFunction(String("Bar::empty"), String(), 3);
        bar->kind = DataType::KindClass;
        bar->name = "Bar";
        bar->methods.FindOrAdd(String("empty")).Value() = 3;
        engine->programInfo.AddClass(bar);
        globals[2] = VmAddress(bar);
        // Takes the address of the DataType word and fills the two words before it, globals[0] and
        // globals[1].
        engine->InitVtableHeader(&globals[2]);
        globals[4] = VmAddress(engine->program.code + 3);
        // Word 1 of an object is its script vtable pointer. It points past the three header words,
        // so vtable[-1] is globals[2] and vtable[1] is globals[4].
        object[1] = VmAddress(&globals[3]);
        context = engine->CreateContext(0);
    }

    ~ScriptCallBenchProgram()
    {
        // The context goes before its engine, and bar last, because the engine's program info and
        // the vtable header point to it.
        context.Reset();
        engine.Reset();
        delete bar;
    }
};

// Builds a fresh program for the mode in the benchmark's argument and times only the call. The
// callable gets the context and the Bar object and must return a VmResult.
template <typename Call>
void ScriptCallBenchRun(benchmark::State& state, Call call)
{
    ScriptCallBenchCore();
    int32_t mode = int32_t(state.range(0));
    ScriptCallBenchProgram program(mode);
    // Read after the program is built, so its setup allocations stay out of the count.
    uint64_t before = ScriptCallBenchHeapCalls();
    for (auto _ : state) {
        // Any other result ends the run with an error, so a failing call is not reported as a
        // timing.
        if (call(*program.context, program.object) != VmResult::Halted) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    uint64_t heapCalls = ScriptCallBenchHeapCalls() - before;
    // kAvgIterations divides by the iteration count: 3000 heap calls in 1000 iterations show as 3.
    state.counters["allocs/call"] = benchmark::Counter(double(heapCalls), benchmark::Counter::kAvgIterations);
    state.SetLabel(mode == ScriptEngine::kModeDebug ? "mode 2, RunDebugStop" : "mode 1, RunFast");
}

void BM_ScriptCallByName(benchmark::State& state)
{
    ScriptCallBenchRun(state, [](ScriptContext& context, void*) { return context.Call("empty"); });
}

void BM_ScriptCallMethodByName(benchmark::State& state)
{
    ScriptCallBenchRun(state, [](ScriptContext& context, void* object) { return context.CallMethod("empty", object); });
}

void BM_ScriptCallMethodByIndex(benchmark::State& state)
{
    // 3 is the code index of Bar::empty, the same value the method map holds, so no name is looked
    // up here.
    ScriptCallBenchRun(state, [](ScriptContext& context, void* object) { return context.CallMethodByIndex(3, object); });
}

void BM_ScriptCallMethodBySlot(benchmark::State& state)
{
    // Passes -1 instead of a function index; the one method in this object's vtable is at slot 1.
    ScriptCallBenchRun(state, [](ScriptContext& context, void* object) { return context.CallMethodByIndex(-1, object); });
}

BENCHMARK(BM_ScriptCallByName)->Arg(ScriptEngine::kModeDebug)->Arg(ScriptEngine::kModeRelease);
BENCHMARK(BM_ScriptCallMethodByName)->Arg(ScriptEngine::kModeDebug)->Arg(ScriptEngine::kModeRelease);
BENCHMARK(BM_ScriptCallMethodByIndex)->Arg(ScriptEngine::kModeDebug)->Arg(ScriptEngine::kModeRelease);
BENCHMARK(BM_ScriptCallMethodBySlot)->Arg(ScriptEngine::kModeDebug)->Arg(ScriptEngine::kModeRelease);

#if ENGINE_HAVE_LUA
uint64_t gLuaAllocations = 0;

// Lua's allocator contract: size 0 frees the block and returns null, and a null block with a size
// is a new allocation, which realloc covers. Frees are not counted, to match the engine side.
void* ScriptCallBenchLuaAlloc(void*, void* block, size_t, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    ++gLuaAllocations;
    return std::realloc(block, size);
}

void BM_LuaCallEmpty(benchmark::State& state)
{
    lua_State* lua = lua_newstate(&ScriptCallBenchLuaAlloc, nullptr);
    luaL_openlibs(lua);
    if (luaL_dostring(lua, "function empty() end") != LUA_OK) {
        // The message belongs to the Lua state, so it is handed over before lua_close.
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    // Taken after the libraries and the chunk are loaded, which leaves only the allocations of the
    // timed loop.
    uint64_t allocations = gLuaAllocations;
    for (auto _ : state) {
        lua_getglobal(lua, "empty");
        // lua_pcall pops the function and keeps no results, so the Lua stack does not grow from
        // one iteration to the next.
        if (lua_pcall(lua, 0, 0, 0) != LUA_OK) {
            state.SkipWithError("lua_pcall failed");
            break;
        }
    }
    state.counters["allocs/call"] =
        benchmark::Counter(double(gLuaAllocations - allocations), benchmark::Counter::kAvgIterations);
    state.SetLabel(LUA_RELEASE);
    lua_close(lua);
}

BENCHMARK(BM_LuaCallEmpty);
#endif

}  // namespace
