// The whole build of a program (parse, symbol resolution, every compile pass
// and code generation) of generated programs at two sizes, beside Lua 5.4's
// own compiler (luaL_loadbuffer) on Lua programs of the same shape: classes
// with virtual methods, a switch, loops, calls and initialisers per unit.
// Goals: twice the program takes at most 2.2 times the time, and the build
// stays within 10 times Lua's load of the same shape.
#include <benchmark/benchmark.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "script/compiler/ScriptParser.h"
#include "script/compiler/tests/CompilerTestSupport.h"

#if defined(ENGINE_HAVE_LUA)
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kSmallUnits = 100;   // the large program has twice as many

// Replaces every "@" of the template with the unit's number.
std::string NumberedUnit(const char* pattern, int unit)
{
    std::string text;
    const std::string number = std::to_string(unit);
    for (const char* c = pattern; *c; ++c)
        text += *c == '@' ? number : std::string(1, *c);
    return text;
}

constexpr const char* kScriptUnit = R"(
class Shape@ {
    int id = @;
    float scale = 1.5;
    int Area(int x) { return x * id; }
    int Kind() { return 0; }
}
class Box@ : Shape@ {
    int w = 2;
    int h = 3;
    override int Area(int x) { return x * w * h; }
    override int Kind() { return 1; }
}
struct Pair@ { int a; int b; }
int Classify@(int v)
{
    switch (v) {
    case 0: return 10;
    case 1: return 11;
    case 2: return 12;
    case 3: return 13;
    default: return -1;
    }
}
int Run@(int n)
{
    Shape@ s = new Box@;
    Pair@ p = {1, 2};
    int[4] table = {1, 2, 3, 4};
    int total = 0;
    for (int i = 0; i < n; i++) {
        total += s.Area(i) + Classify@(i & 3) + table[i & 3];
        if (total > 1000)
            break;
    }
    while (total > 10)
        total /= 2;
    return total + p.a + p.b + s.Kind();
}
)";

constexpr const char* kLuaUnit = R"(
Shape@ = {}
Shape@.__index = Shape@
function Shape@.new() local o = setmetatable({}, Shape@) o.id = @ o.scale = 1.5 return o end
function Shape@:Area(x) return x * self.id end
function Shape@:Kind() return 0 end
Box@ = setmetatable({}, {__index = Shape@})
Box@.__index = Box@
function Box@.new() local o = Shape@.new() setmetatable(o, Box@) o.w = 2 o.h = 3 return o end
function Box@:Area(x) return x * self.w * self.h end
function Box@:Kind() return 1 end
function Classify@(v)
    if v == 0 then return 10 elseif v == 1 then return 11 elseif v == 2 then return 12
    elseif v == 3 then return 13 else return -1 end
end
function Run@(n)
    local s = Box@.new()
    local p = {a = 1, b = 2}
    local tbl = {1, 2, 3, 4}
    local total = 0
    for i = 0, n - 1 do
        total = total + s:Area(i) + Classify@(i & 3) + tbl[(i & 3) + 1]
        if total > 1000 then break end
    end
    while total > 10 do total = total // 2 end
    return total + p.a + p.b + s:Kind()
end
)";

std::string GeneratedProgram(const char* prelude, const char* unitPattern, int units)
{
    std::string text = prelude;
    for (int unit = 0; unit < units; ++unit)
        text += NumberedUnit(unitPattern, unit);
    return text;
}

// One whole build; false when any stage fails.
bool BuildProgram(const std::string& source)
{
    ScriptParser parser;
    bool failed = false;
    parser.errorDelegate.BindLambda([&failed](const String&, const SourceLocation&) { failed = true; });
    ScriptTest::TestEngine engine(1);
    MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    return parser.AppendProgram(parser.ParseUnit(stream, String("bench.script"), nullptr)) &&
           parser.ResolveSymbols(false) && parser.GenerateCode(engine.Compiler()) && !failed &&
           engine.errors.empty();
}

void BM_ScriptBuildProgram(benchmark::State& state)
{
    static const bool coreReady = (Core::Init(nullptr), true);
    benchmark::DoNotOptimize(coreReady);
    const std::string source =
        GeneratedProgram("__intrinsic class object {}\n", kScriptUnit, int(state.range(0)));
    for (auto _ : state) {
        if (!BuildProgram(source)) {
            state.SkipWithError("the generated program did not build");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["units"] = double(state.range(0));
}
BENCHMARK(BM_ScriptBuildProgram)->Arg(kSmallUnits)->Arg(2 * kSmallUnits)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_LUA)
void BM_LuaLoadProgram(benchmark::State& state)
{
    const std::string source = GeneratedProgram("", kLuaUnit, int(state.range(0)));
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, source.data(), source.size(), "bench") != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
    state.counters["units"] = double(state.range(0));
}
BENCHMARK(BM_LuaLoadProgram)->Arg(kSmallUnits)->Arg(2 * kSmallUnits)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
