// Creating and releasing objects of a bound script class, per object in
// nanoseconds: 100,000 objects of a class with three fields and an empty
// constructor, each made by name through ClassRegistry::CreateObject (the
// script constructor on the main context) and released at once (the script
// destructor through the object's finaliser); against Lua 5.4 making
// 100,000 tables with a metatable and calling an empty init method on each,
// the loop in Lua and its collector running as it does by itself.
// Before timing, an object must come back with the bound class and its
// script vtable, and the Lua loop must run without an error.
#include <benchmark/benchmark.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/object/Object.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "script/module/ScriptModule.h"
#include "script/module/tests/CoreObjectNativeClass.h"

#if ENGINE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int32_t kBenchObjects = 100000;

void ReportNanosecondsPerObject(benchmark::State& state)
{
    state.counters["ns/object"] = benchmark::Counter(double(state.iterations()) * kBenchObjects,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The module as the game starts it, with one bound script class.
struct BoundClassBench {
    bool ready = false;

    BoundClassBench()
    {
        Core::Init(nullptr);
        ScriptModule::registerNatives = &RegisterCoreObjectNativeClass;
        ScriptModule* module = ScriptModule::Create();
        module->Init();
        const std::string source = std::string(kCoreObjectDeclaration) +
                                   "int[] __global_prof_level;\n"
                                   "class BenchObject : Core::Object { int count; float weight; string label;\n"
                                   "  BenchObject() { } }\n";
        MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
        ready = module->engine->CompileStream(stream, String("Bench.script")) && module->engine->Build(0) &&
                module->BindProgram();
    }
    ~BoundClassBench()
    {
        ScriptModule::Destroy();
        ScriptModule::registerNatives = nullptr;
        Core::Shutdown();
    }
};

void ScriptClassCreateRelease(benchmark::State& state)
{
    BoundClassBench bench;
    const Name className("BenchObject");
    ClassRegistry* registry = ClassRegistry::Get();
    ClassDesc* boundClass = bench.ready ? registry->FindClass(className) : nullptr;
    Ref<Core::Object> probe(boundClass ? registry->CreateObject(className) : nullptr);
    if (!probe || probe->classDesc != boundClass || probe->scriptBinding == nullptr) {
        state.SkipWithError("the script class is not bound");
        return;
    }
    probe.Reset();
    for (auto _ : state) {
        for (int32_t i = 0; i < kBenchObjects; ++i) {
            Core::Object* object = registry->CreateObject(className);
            object->AddRef();
            object->Release();
        }
    }
    ReportNanosecondsPerObject(state);
}
BENCHMARK(ScriptClassCreateRelease);

#if ENGINE_HAVE_LUA
void LuaTableCreateInit(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const char* setup =
        "local BenchObject = {} BenchObject.__index = BenchObject "
        "function BenchObject:init() end "
        "function create_all(n) "
        "  for i = 1, n do local object = setmetatable({count = 0, weight = 0.0, label = ''}, BenchObject) "
        "  object:init() end "
        "end";
    if (luaL_dostring(lua, setup) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    auto pass = [lua] {
        lua_getglobal(lua, "create_all");
        lua_pushinteger(lua, kBenchObjects);
        return lua_pcall(lua, 1, 0, 0) == LUA_OK;
    };
    if (!pass()) {
        state.SkipWithError("the Lua loop failed");
        lua_close(lua);
        return;
    }
    for (auto _ : state)
        pass();
    ReportNanosecondsPerObject(state);
    lua_close(lua);
}
BENCHMARK(LuaTableCreateInit);
#endif

}  // namespace
