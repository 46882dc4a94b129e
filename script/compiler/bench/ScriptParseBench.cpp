// Reading, lexing and parsing a corpus of the plugin scripts' size and
// shapes (imports included, served from an archive in memory), then the
// instantiation of its templates, beside Lua 5.4's own compiler
// (luaL_loadbuffer) on a Lua text of similar size and shapes. Goal: reading,
// parsing and template instantiation together no slower than Lua's load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "script/compiler/ScriptParser.h"
#include "script/compiler/tests/ScriptArchive.h"

#if defined(ENGINE_HAVE_LUA)
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Also sets the number of modules in the Lua text, so both sides of the comparison grow together
// when it changes.
constexpr int kCopies = 24;                     // copies of the corpus, one file each

// Returns the file's bytes in one string. A file that cannot be opened gives an empty string and
// no error here.
std::string ReadCorpusFile(const char* name)
{
    // The environment variable, when set, takes precedence over the source root fixed at build
    // time.
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ENGINE_SOURCE_ROOT) + "/script/compiler/tests/corpus/" + name,
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Everything of a corpus file but its import and #line lines.
std::string WithoutImports(const std::string& text)
{
    // Each copy's text ends up inside a namespace block, so an import line left in place would sit
    // within the braces. The prefix must start in column 0 to match; an indented import is kept.
    // Every kept line ends in a newline, even if the last one had none, so texts can be joined
    // without running together.
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("import ", 0) != 0 && line.rfind("#line", 0) != 0)
            out += line + "\n";
    return out;
}

// The corpus: a main file importing kCopies files, each the three corpus
// files in a namespace of its own.
struct ScriptCorpus {
    std::string main;
    std::string archive;
    // Source text only: the wrapped copies plus the main file, without the archive's own headers.
    size_t bytes = 0;

    ScriptCorpus()
    {
        // The three files are read once; all copies share this body and differ only in their
        // namespace name.
        const std::string body = WithoutImports(ReadCorpusFile("Containers.script")) +
                                 WithoutImports(ReadCorpusFile("Natives.script")) +
                                 WithoutImports(ReadCorpusFile("Plugin.script"));
        std::vector<ScriptTest::ArchiveFile> files;
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = "copy" + std::to_string(i) + ".script";
            // The import says copy0.script while the archive entry is bench/copy0.script. The
            // benchmarks parse the main text under the name bench/main.script, so the bench/
            // prefix must stay the same in all three places.
            main += "import \"" + name + "\";\n";
            // The namespace keeps the repeated declarations apart: copy 3 is wrapped as "namespace
            // copy3 { ... }", so its names do not meet those of copy 2.
            files.emplace_back("bench/" + name, "namespace copy" + std::to_string(i) + " {\n" + body + "}\n");
            bytes += files.back().second.size();
        }
        bytes += main.size();
        archive = ScriptTest::BuildStoredZip(files);
    }
};

const ScriptCorpus& Corpus()
{
    // Built on the first call and kept until the program ends, so the archive bytes stay in place
    // for every mount. Core::Init comes first, and as the benchmarks call Corpus() before anything
    // else, it also precedes their use of the Vfs and the parser.
    static const ScriptCorpus corpus = [] {
        Core::Init(nullptr);
        return ScriptCorpus();
    }();
    return corpus;
}

void BM_ScriptParseCorpus(benchmark::State& state)
{
    const ScriptCorpus& corpus = Corpus();
    // Mounting happens before the loop and is not timed. The library may call this function
    // several times while it settles the iteration count, so each mount needs the Unmount below
    // under the same name.
    Vfs::Get()->MountMemory(corpus.archive.data(), int32_t(corpus.archive.size()), String("bench.zip"), nullptr);
    for (auto _ : state) {
        // A new parser for each iteration, so no parse starts from an earlier one's results; its
        // construction and destruction are part of the time.
        ScriptParser parser;
        int errors = 0;
        parser.errorDelegate.BindLambda([&errors](const String&, const SourceLocation&) { ++errors; });
        MemoryStream source = MemoryStream::FromBuffer(corpus.main.data(), int32_t(corpus.main.size()));
        const bool parsed = parser.AppendProgram(parser.ParseUnit(source, String("bench/main.script"), nullptr));
        // Both are tested, so an error sent to the delegate stops the run even if the program was
        // appended. The break leaves only the loop, and the unmount still runs.
        if (!parsed || errors) {
            state.SkipWithError("the corpus did not parse");
            break;
        }
        benchmark::DoNotOptimize(parser.ProgramList());
    }
    Vfs::Get()->Unmount(String("bench.zip"));
    // Counts the imported copies too, not just the short main text handed to ParseUnit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.bytes));
    state.counters["source_bytes"] = double(corpus.bytes);
}
BENCHMARK(BM_ScriptParseCorpus)->Unit(benchmark::kMillisecond);

// The parse as above, then the templates instantiated; with timedParse
// false only the instantiation is timed (the parse and the previous
// parser's destruction are paused).
void ParseAndInstantiate(benchmark::State& state, bool timedParse)
{
    const ScriptCorpus& corpus = Corpus();
    Vfs::Get()->MountMemory(corpus.archive.data(), int32_t(corpus.archive.size()), String("bench.zip"), nullptr);
    // Lives outside the loop so that the assignment below destroys the previous iteration's parser
    // at a chosen point, inside the pause when the parse is not timed.
    std::unique_ptr<ScriptParser> parser;
    // Never reset: the first error ends the loop, so each iteration that starts finds it at zero.
    int errors = 0;
    for (auto _ : state) {
        if (!timedParse)
            state.PauseTiming();
        parser = std::make_unique<ScriptParser>();
        parser->errorDelegate.BindLambda([&errors](const String&, const SourceLocation&) { ++errors; });
        MemoryStream source = MemoryStream::FromBuffer(corpus.main.data(), int32_t(corpus.main.size()));
        const bool parsed = parser->AppendProgram(parser->ParseUnit(source, String("bench/main.script"), nullptr));
        if (!timedParse)
            state.ResumeTiming();
        // Created after timing resumes, so its setup counts in both modes. It takes over the
        // parser's delegate, which makes instantiation errors raise the same count.
        ResolveContext context;
        context.errorDelegate = parser->errorDelegate;
        // The order matters: a failed parse is never instantiated, and errors is read last so that
        // it covers both steps.
        if (!parsed || !parser->InstantiateTemplates(context) || errors) {
            state.SkipWithError("the corpus did not parse and instantiate");
            break;
        }
        benchmark::DoNotOptimize(parser->ProgramList());
    }
    // Destroys the last parser after the timed loop, while the archive is still mounted. With
    // timedParse true, 10 iterations therefore time 10 constructions but 9 destructions.
    parser.reset();
    Vfs::Get()->Unmount(String("bench.zip"));
    // With timedParse false the rate still uses the whole corpus size, so it relates instantiation
    // time to the source text, not to bytes read.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.bytes));
    state.counters["source_bytes"] = double(corpus.bytes);
}

void BM_ScriptParseAndInstantiateCorpus(benchmark::State& state)
{
    ParseAndInstantiate(state, true);
}
BENCHMARK(BM_ScriptParseAndInstantiateCorpus)->Unit(benchmark::kMillisecond);

void BM_ScriptInstantiateCorpus(benchmark::State& state)
{
    ParseAndInstantiate(state, false);
}
BENCHMARK(BM_ScriptInstantiateCorpus)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_LUA)
// A Lua program of the same shapes: containers as tables with methods,
// vector arithmetic through metatables, a builder with loops and a switch
// chain, constants; one copy per module, as many copies as the script corpus.
const char kLuaModule[] = R"(
local M = {}
M.FLAG_SOLID = 1
M.FLAG_PORTAL = 0x4000000000
M.EPSILON = 1.0 / 1152.0
local Optional = {}
Optional.__index = Optional
function Optional.some(v) return setmetatable({value = v, valid = true}, Optional) end
function Optional:has() return self.valid end
function Optional:get_or(fallback) if self.valid then return self.value else return fallback end end
local Set = {}
Set.__index = Set
function Set.new() return setmetatable({items = {}}, Set) end
function Set:contains(item) for _, v in ipairs(self.items) do if v == item then return true end end return false end
function Set:add(item) if not self:contains(item) then table.insert(self.items, item) table.sort(self.items) end end
function Set:size() return #self.items end
local Map = {}
Map.__index = Map
function Map.new() return setmetatable({keys = {}, values = {}}, Map) end
function Map:put(key, value)
  for i, k in ipairs(self.keys) do
    if k == key then self.values[i] = value return end
  end
  table.insert(self.keys, key)
  table.insert(self.values, value)
end
function Map:find(key)
  for i, k in ipairs(self.keys) do
    if k == key then return Optional.some(self.values[i]) end
  end
  return setmetatable({valid = false}, Optional)
end
local Vec2 = {}
Vec2.__index = Vec2
Vec2.__add = function(a, b) return setmetatable({x = a.x + b.x, y = a.y + b.y}, Vec2) end
Vec2.__sub = function(a, b) return setmetatable({x = a.x - b.x, y = a.y - b.y}, Vec2) end
Vec2.__mul = function(a, s) return setmetatable({x = a.x * s, y = a.y * s}, Vec2) end
Vec2.__eq = function(a, b) return a.x == b.x and a.y == b.y end
function Vec2:dot(o) return self.x * o.x + self.y * o.y end
local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end
local function wrap(v, n)
  local r = v % n
  if r < 0 then return r + n else return r end
end
local CSG_ADD, CSG_SUBTRACT, CSG_SEMISOLID, CSG_NONSOLID = 0, 1, 4, 5
local Circle = {radius = 256.0, sides = 8, hollow = false, material = "Default"}
function Circle:InitGui(gui)
  gui.SliderFloat("Radius", self.radius, 1.0, 4096.0)
  gui.Edit("Material", self.material)
  gui.Checkbox("Hollow", self.hollow)
end
function Circle:Build(builder)
  local points = {}
  for i = 0, self.sides - 1 do
    local a = 2.0 * 3.14159265 * i / self.sides
    points[#points + 1] = setmetatable({x = math.cos(a) * self.radius, y = math.sin(a) * self.radius}, Vec2)
  end
  if #points < 3 then
    print(string.format("too few sides: %d\n", self.sides))
    return false
  end
  local n = #points
  for i = 1, n do
    local p = points[i]
    local q = points[i % n + 1]
    builder.AddPolyTex(p, q, self.material)
  end
  builder.AddBrush(self.hollow and CSG_SUBTRACT or CSG_ADD)
  return true
end
local Walker = {steps = 0}
function Walker:Tick(dt) self.steps = self.steps + 1 end
function Walker:Reset() self.steps = 0 end
function Walker:Run(wait)
  while true do
    if not wait(0.5) then break end
    self.steps = self.steps + 1
  end
  self.steps = 0
end
function M.init()
  local counts = Map.new()
  counts:put("circle", 1)
  local seen = Set.new()
  seen:add(3)
  local total = counts:find("circle"):get_or(0)
  if total == 0 then print("none\n")
  elseif total == 1 or total == 2 then print("few\n")
  else print(string.format("many %d\n", total)) end
  repeat total = total - 1 until total <= 0
  local tbl = {1, 2, 3, 4}
  local s = "a" .. "b"
  local f = total + total + total
  local mask = M.FLAG_SOLID | M.FLAG_PORTAL
  if total > 0 then total = total else total = -total end
  return tbl, s, f, mask, clamp(f, 0, 1), wrap(total, 3)
end
return M
)";

void BM_LuaLoadBuffer(benchmark::State& state)
{
    std::string text;
    // Each module gets a function of its own. Its closing "return M" must end a block, and its 13
    // top-level locals times 24 copies would be 312 in one function, above Lua's limit of 200.
    for (int i = 0; i < kCopies; ++i)
        text += "package.preload['copy" + std::to_string(i) + "'] = function()\n" + kLuaModule + "\nend\n";
    // No libraries are opened: the chunk is compiled but never called, so names such as package or
    // setmetatable are not looked up.
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, text.data(), text.size(), "corpus") != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        // Drops the compiled function; otherwise every iteration would leave one more on the stack
        // and keep it from being collected.
        lua_settop(lua, 0);
    }
    lua_close(lua);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // The same counter name as in the script benchmarks, so the two text sizes can be compared in
    // the report.
    state.counters["source_bytes"] = double(text.size());
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
