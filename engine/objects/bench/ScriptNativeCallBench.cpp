// The engine's natives called from a compiled script in the release
// interpreter, 1,000,000 calls a run, through the engine's script library:
// a vec3 result (Engine::Actor::GetForwardVector of an actor turned 45
// degrees) and Rand. The reference is
// Lua 5.4 in this process calling a C function doing the same work as many
// times from a Lua loop. Each side's loop must finish without error and sum
// results that lie in the expected range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "core/random/Random.h"
#include "core/threads/Mutex.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/Actor.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/objects/tests/ScriptLibrarySupport.h"
#include "script/vm/VmStack.h"
#include "script/vm/tests/ScriptSourceRun.h"

#if ENGINE_HAVE_LUA
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#endif

namespace {

constexpr int kCalls = 1000000;

const char* const kLoops = R"(
float total;
void RandLoop()
{
    float sum = 0.0;
    for (int i = 0; i < 1000000; ++i)
        sum += Rand(0.0, 1.0);
    total = sum;
}
Engine::Actor actor;
void ForwardLoop()
{
    int hits = 0;
    for (int i = 0; i < 1000000; ++i) {
        Geom::Vec3 forward = actor.GetForwardVector(false);
        if (forward.x > 0.7 && forward.x < 0.71)
            ++hits;
    }
    total = hits;
}
)";

// The library and the loops, built once for the process.
ScriptSourceRun* LoopProgram()
{
    static ScriptSourceRun* run = [] {
        StartEngineBenchModules();
        auto* built = new ScriptSourceRun(ScriptEngine::kModeRelease);
        RegisterGlobalNatives(built->engine.Get());
        RegisterEngineClasses(built->engine.Get());
        bool ok = true;
        for (const ScriptLibraryFile& file : ReadScriptLibrary())
            ok = ok && built->Compile(file.text, file.name.c_str());
        ok = ok && built->Compile(kLoops, "loops.script") && built->Build() && built->RunGlobalConstructors() == 0;
        auto* global = ok ? static_cast<uint32_t*>(built->engine->FindGlobal(String("actor"))) : nullptr;
        if (!global)
            return static_cast<ScriptSourceRun*>(nullptr);
        // The global keeps the one count of an engine-made actor for the
        // process, of the script class as in the game.
        BindNativeClassVtables(built->engine.Get());
        auto* turned = static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
        turned->angles = Geom::Vec3(45.0f, 0.0f, 0.0f);
        turned->AddRef();
        *global = VmAddress(turned);
        return built;
    }();
    return run;
}

// The loop's status and sum; the sum must lie between low and high.
void RunScriptLoop(benchmark::State& state, const char* loop, float low, float high)
{
    ScriptSourceRun* run = LoopProgram();
    if (!run) {
        state.SkipWithError("the script library or the loops did not build");
        return;
    }
    const auto* total = static_cast<const float*>(run->engine->FindGlobal(String("total")));
    for (auto _ : state) {
        if (run->Call(loop) != 0 || !(*total >= low && *total <= high)) {
            state.SkipWithError("the script loop failed or summed out of range");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Every call answers cos 45 degrees as its x.
constexpr float kForwardLow = float(kCalls);
constexpr float kForwardHigh = float(kCalls);

void ScriptCallsRand(benchmark::State& state) { RunScriptLoop(state, "RandLoop", kCalls * 0.4f, kCalls * 0.6f); }
BENCHMARK(ScriptCallsRand)->Unit(benchmark::kMillisecond);

void ScriptCallsVec3Native(benchmark::State& state) { RunScriptLoop(state, "ForwardLoop", kForwardLow, kForwardHigh); }
BENCHMARK(ScriptCallsVec3Native)->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_LUA
// The same work as the natives: Rand's draw under its lock, and the angles
// of a direction in degrees.
int LuaRand(lua_State* lua)
{
    static Random random = [] { Random seeded; seeded.Seed(0); return seeded; }();
    static SpinLock lock;
    float a = float(luaL_checknumber(lua, 1));
    float b = float(luaL_checknumber(lua, 2));
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    uint32_t n;
    {
        SpinLockScope hold(lock);
        n = random.Next();
    }
    lua_pushnumber(lua, lo + float(double(n)) * float(1.0 / 4294967296.0) * (hi - lo));
    return 1;
}

int LuaGetForwardVector(lua_State* lua)
{
    const auto* actor = static_cast<const Engine::Actor*>(lua_touserdata(lua, 1));
    const Geom::Vec3 forward = actor->GetForwardVector(lua_toboolean(lua, 2) != 0);
    lua_pushnumber(lua, forward.x);
    lua_pushnumber(lua, forward.y);
    lua_pushnumber(lua, forward.z);
    return 3;
}

void RunLuaLoop(benchmark::State& state, const char* loop, double low, double high)
{
    StartEngineBenchModules();
    Ref<Engine::Actor> actor(static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor"))));
    actor->angles = Geom::Vec3(45.0f, 0.0f, 0.0f);
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "Rand", &LuaRand);
    lua_register(lua, "GetForwardVector", &LuaGetForwardVector);
    lua_pushlightuserdata(lua, actor.Get());
    lua_setglobal(lua, "actor");
    const std::string source = std::string("return function() ") + loop + " end";
    if (luaL_dostring(lua, source.c_str()) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    const int function = lua_gettop(lua);
    for (auto _ : state) {
        lua_pushvalue(lua, function);
        if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        const double sum = lua_tonumber(lua, -1);
        lua_pop(lua, 1);
        if (!(sum >= low && sum <= high)) {
            state.SkipWithError("the Lua loop summed out of range");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    lua_close(lua);
}

void LuaCallsRand(benchmark::State& state)
{
    RunLuaLoop(state, "local s = 0 for i = 1, 1000000 do s = s + Rand(0.0, 1.0) end return s", kCalls * 0.4,
               kCalls * 0.6);
}
BENCHMARK(LuaCallsRand)->Unit(benchmark::kMillisecond);

void LuaCallsVec3Function(benchmark::State& state)
{
    RunLuaLoop(state, "local n = 0 for i = 1, 1000000 do local x, y, z = GetForwardVector(actor, false) "
               "if x > 0.7 and x < 0.71 then n = n + 1 end end return n",
               kForwardLow, kForwardHigh);
}
BENCHMARK(LuaCallsVec3Function)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
