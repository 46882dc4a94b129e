// The interpreter loops against Lua 5.4 (Debian's 32-bit library, when the
// build found it) on two programs: a recursive fib(27) and a loop summing
// the integers below 10^7. Our programs are assembled by hand as the
// compiler lays them out; results are checked against each other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "script/vm/VmInterpreter.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgram.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmStack.h"

#if ENGINE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int32_t kFibN = 27;
constexpr uint32_t kFibResult = 196418;
constexpr int32_t kLoopCount = 10000000;
constexpr uint32_t kLoopSum = uint32_t(49999995000000ull);  // low 32 bits of the sum

uint32_t W(VmOp op, int32_t operand = 0) { return VmWord(op, operand); }

// Word indices of the two entry points in VmBenchCode.
constexpr int32_t kFibMain = 2;
constexpr int32_t kSumMain = 28;

// fib: frame from the top: return address, n, result.
std::vector<uint32_t> VmBenchCode()
{
    const int32_t fib = 8, recurse = 14;
    std::vector<uint32_t> code = {
        W(VmOp::halt), W(VmOp::ret, 0),
        // 2: fibMain: global 0 = fib(27)
        W(VmOp::push_raw, 1), W(VmOp::push_iconst, kFibN), W(VmOp::call, fib - 5), W(VmOp::pop, 1),
        W(VmOp::gstore32, 0), W(VmOp::ret, 0),
        // 8: fib
        W(VmOp::chkstk, 8), W(VmOp::lpush32, 1), W(VmOp::push_iconst, 2), W(VmOp::ibge, recurse - 12),
        VmWordSlots(VmOp::lmove32, 2, 1), W(VmOp::ret, 0),
        // 14: recurse
        W(VmOp::push_raw, 1), W(VmOp::lpush32, 2), W(VmOp::iadd_iconst, -1), W(VmOp::call, fib - 18),
        W(VmOp::pop, 1), W(VmOp::push_raw, 1), W(VmOp::lpush32, 3), W(VmOp::iadd_iconst, -2),
        W(VmOp::call, fib - 23), W(VmOp::pop, 1), W(VmOp::iadd), W(VmOp::lstore32, 3), W(VmOp::ret, 0),
        // 27: padding to keep kSumMain
        W(VmOp::halt),
        // 28: sumMain: global 4 = the sum of 0 .. 10^7 - 1; locals i (S0) and sum (S1)
        W(VmOp::chkstk, 4), W(VmOp::pushz_raw, 2), W(VmOp::br, 3),
        // 31: loop body: sum += i; i++
        W(VmOp::lpush32, 1), VmWordSlots(VmOp::liadd, 2, 1), VmWordSlots(VmOp::liadd_iconst, 0, 0, 1),
        // 34: while (i < count)
        VmWordSlotConst(VmOp::lpush32_ciconst, 0, 0), W(VmOp::iblt, 31 - 36),
        W(VmOp::lpush32, 1), W(VmOp::gstore32, 4), W(VmOp::pop, 2), W(VmOp::ret, 0),
    };
    return code;
}

// One program and stack, run on the loop a benchmark names.
struct VmBenchMachine {
    std::vector<uint32_t> code = VmBenchCode();
    alignas(16) uint8_t globals[16] = {};
    int32_t intConstants[1] = {kLoopCount};
    VmProgram program;
    std::vector<uint8_t> opcodeCopy;
    VmStack stack{65536};
    VmRunner runner;

    VmBenchMachine()
    {
        for (uint32_t w : code)
            opcodeCopy.push_back(uint8_t(w));
        program.code = code.data();
        program.codeCount = int32_t(code.size());
        program.opcodeCopy = opcodeCopy.data();
        program.intConstants = intConstants;
        program.globalData = globals;
        runner.SetStack(&stack);
        runner.SetProgram(&program);
    }

    uint32_t Global(int32_t offset) const { return *reinterpret_cast<const uint32_t*>(globals + offset); }

    int32_t Call(int32_t loop, int32_t entry)
    {
        stack.Push(VmAddress(code.data()));
        uint32_t* start = code.data() + entry;
        switch (loop) {
        case 0:
            return VmInterpreter::RunFast(runner, start);
        case 1:
            return VmInterpreter::RunDebug(runner, start);
        default:
            runner.debugBits = VmRunner::kDebugLoopBit;   // the dispatcher on RunDebugStop: engine mode 2
            return runner.Run(start);
        }
    }
};

void VmBenchRun(benchmark::State& state, int32_t entry, int32_t globalOffset, uint32_t expected)
{
    VmBenchMachine machine;
    int32_t loop = int32_t(state.range(0));
    for (auto _ : state) {
        if (machine.Call(loop, entry) != VmResult::Halted || machine.Global(globalOffset) != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    static const char* const names[] = {"RunFast", "RunDebug", "RunDebugStop (mode 2)"};
    state.SetLabel(names[loop]);
}

void BM_VmFib27(benchmark::State& state) { VmBenchRun(state, kFibMain, 0, kFibResult); }
void BM_VmSumLoop(benchmark::State& state) { VmBenchRun(state, kSumMain, 4, kLoopSum); }
BENCHMARK(BM_VmFib27)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmSumLoop)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_LUA
const char kLuaPrograms[] = R"(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function fib27() return fib(27) end
function sum_loop() local s = 0 for i = 0, 9999999 do s = s + i end return s end
)";

void VmBenchLua(benchmark::State& state, const char* function, uint32_t expected)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dostring(lua, kLuaPrograms) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(lua, function);
        lua_call(lua, 0, 1);
        uint32_t result = uint32_t(uint64_t(lua_tointeger(lua, -1)));
        lua_pop(lua, 1);
        if (result != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetLabel(LUA_RELEASE);
    lua_close(lua);
}

void BM_LuaFib27(benchmark::State& state) { VmBenchLua(state, "fib27", kFibResult); }
void BM_LuaSumLoop(benchmark::State& state) { VmBenchLua(state, "sum_loop", kLoopSum); }
BENCHMARK(BM_LuaFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSumLoop)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
