// Actor dispatch and placement per actor, in nanoseconds:
//  - CallTick on 10,000 actors of a script class whose Tick override is
//    empty (engine modes 1 and 2) and on 10,000 plain actors, against Lua
//    5.4 calling an empty Tick method on 10,000 tables (lua_rawgeti,
//    lua_getfield, lua_pcall per entity);
//  - UpdateRenderTransform on 10,000 unchanged and on 10,000 moving actors
//    without a world, against glm composing the same rotation, scale and
//    translation, inverting it and transforming the box.
// Before timing, every script call must reach the override (no native Tick,
// the VM stack back where it was), every Lua call must succeed, and glm's
// matrices and boxes must agree with the actors'.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/reflect/ClassRegistry.h"
#include "engine/objects/Actor.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/objects/tests/ScriptActorProgram.h"
#include "script/module/ScriptModule.h"

#if ENGINE_HAVE_GLM
#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

#if ENGINE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// The Lua setup string below spells out the same 10000, so the two must change together.
constexpr int32_t kBenchActors = 10000;

// Rate and invert together give elapsed time divided by the count: 100 passes over 10,000 actors
// in 0.01 s come to 1e-8 s, or 10 ns, per actor. Call it after the timing loop, when the iteration
// count is final.
void ReportNanosecondsPerActor(benchmark::State& state)
{
    state.counters["ns/actor"] = benchmark::Counter(double(state.iterations()) * kBenchActors,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Script actors of one engine mode, installed as the module's program.
struct ScriptTickBench {
    std::unique_ptr<ScriptActorProgram> program;
    // One counted reference each, taken in the constructor and given back in the destructor.
    std::vector<Engine::Actor*> actors;

    explicit ScriptTickBench(int32_t mode)
        : program(std::make_unique<ScriptActorProgram>(
              mode, "class BenchActor : Engine::Actor { override void Tick(float seconds) { } }"))
    {
        // A failed build leaves the actor list empty, which Agrees then reports as false.
        if (!program->built)
            return;
        program->InstallInModule(1);
        for (int32_t i = 0; i < kBenchActors; ++i) {
            Engine::Actor* actor = program->New("BenchActor");
            actor->AddRef();
            actors.push_back(actor);
        }
    }
    // The actors go first, while the module and program behind their script class still exist.
    // Actor's script events are resolved again last, when both are gone.
    ~ScriptTickBench()
    {
        for (Engine::Actor* actor : actors)
            actor->Release();
        ScriptModule::Destroy();
        program.reset();
        Engine::Actor::ResolveScriptEvents();
    }

    // One pass that must reach every override and leave the stack as it was.
    bool Agrees()
    {
        if (!program->built || actors.size() != size_t(kBenchActors))
            return false;
        const VmStack& stack = ScriptModule::Get()->mainContext->stack;
        const int32_t depth = stack.Depth();
        // Discards notes left from before, so that the check after the loop sees this pass alone.
        ScriptActorProgram::TakeNotes();
        for (Engine::Actor* actor : actors)
            actor->CallTick(0.016f);
        // An empty note list means that no native Tick ran; the unchanged depth means that no call
        // left words on the VM stack.
        return ScriptActorProgram::TakeNotes().empty() && stack.Depth() == depth && program->vmErrors.empty();
    }
};

void ScriptActorCallTick(benchmark::State& state)
{
    StartEngineBenchModules();
    const int32_t mode = int32_t(state.range(0));
    ScriptTickBench bench(mode);
    // Runs once before the timed loop, so the loop itself can go without checks.
    if (!bench.Agrees()) {
        state.SkipWithError("the script override was not reached");
        return;
    }
    for (auto _ : state)
        for (Engine::Actor* actor : bench.actors)
            actor->CallTick(0.016f);
    ReportNanosecondsPerActor(state);
    state.SetLabel(mode == ScriptEngine::kModeDebug ? "mode 2" : "mode 1");
}
// Registers one run per engine mode; the function reads the mode back through state.range(0).
BENCHMARK(ScriptActorCallTick)->Arg(ScriptEngine::kModeRelease)->Arg(ScriptEngine::kModeDebug);

// The baseline for the script runs: the same CallTick on objects of the native class, with no
// script override to reach.
void PlainActorCallTick(benchmark::State& state)
{
    StartEngineBenchModules();
    std::vector<Engine::Actor*> actors;
    for (int32_t i = 0; i < kBenchActors; ++i) {
        auto* actor = static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
        actor->AddRef();
        actors.push_back(actor);
    }
    for (auto _ : state)
        for (Engine::Actor* actor : actors)
            actor->CallTick(0.016f);
    ReportNanosecondsPerActor(state);
    // Releasing happens after the loop and stays out of the measured time.
    for (Engine::Actor* actor : actors)
        actor->Release();
}
BENCHMARK(PlainActorCallTick);

#if ENGINE_HAVE_LUA
// Entities are tables of one class (a metatable whose __index holds Tick),
// kept in one array table.
void LuaTableCallTick(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const char* setup =
        "local Entity = {} Entity.__index = Entity "
        "function Entity:Tick(seconds) end "
        "entities = {} for i = 1, 10000 do entities[i] = setmetatable({}, Entity) end";
    if (luaL_dostring(lua, setup) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    lua_getglobal(lua, "entities");
    // The table stays at this stack index for the whole run; a clean pass ends with it on top
    // again.
    const int entities = lua_gettop(lua);
    auto pass = [&] {
        bool ok = true;
        for (lua_Integer i = 1; i <= kBenchActors; ++i) {
            // The stack above the table goes from entity to entity, Tick and, after the insert, to
            // Tick, entity. With the number pushed, lua_pcall finds the function below its two
            // arguments, the entity serving as self.
            lua_rawgeti(lua, entities, i);
            lua_getfield(lua, -1, "Tick");
            lua_insert(lua, -2);
            lua_pushnumber(lua, 0.016);
            // The call stands left of && so that it still runs after an earlier failure. A failed
            // call also leaves its error message behind, which the check of the top would notice.
            ok = lua_pcall(lua, 2, 0, 0) == LUA_OK && ok;
        }
        return ok && lua_gettop(lua) == entities;
    };
    if (!pass()) {
        state.SkipWithError("a Lua call failed");
        lua_close(lua);
        return;
    }
    for (auto _ : state)
        pass();
    ReportNanosecondsPerActor(state);
    lua_close(lua);
}
BENCHMARK(LuaTableCallTick);
#endif

// Placements: rotated, scaled, boxed; moving actors alternate between two
// origins a unit apart, so each update recomputes and re-registers.
struct PlacementBench {
    std::vector<Engine::Actor*> actors;

    PlacementBench()
    {
        // The values depend on the index alone, so each run places the same actors. Actor 1234
        // gets origin (34, 12, 2), angles (154, 19, 4) and scale 1.5.
        for (int32_t i = 0; i < kBenchActors; ++i) {
            auto* actor = static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
            actor->AddRef();
            actor->origin = Geom::Vec3(float(i % 100), float(i / 100), 2.0f);
            actor->angles = Geom::Vec3(float(i % 360), float(i % 90) - 45.0f, float(i % 30));
            actor->scale = 1.0f + float(i % 4) * 0.25f;
            actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.0f, -0.5f, 0.0f), Geom::Vec3(1.0f, 0.5f, 2.0f));
            // Computes the placement once up front: the glm check compares these results, and the
            // unchanged run then repeats the update with the same inputs.
            actor->UpdateRenderTransform();
            actors.push_back(actor);
        }
    }
    ~PlacementBench()
    {
        for (Engine::Actor* actor : actors)
            actor->Release();
    }
};

#if ENGINE_HAVE_GLM
// Origin, angles, scale and the local box are inputs; GlmUpdate derives both matrices and the
// world box from them.
struct GlmPlacement {
    glm::vec3 origin;
    glm::vec3 angles;                                 // degrees
    float scale;
    glm::vec3 boxMin, boxMax;
    glm::mat4 localToWorld;
    glm::mat4 worldToLocal;
    glm::vec3 worldMin, worldMax;
};

// The actor's rotation in column form: yaw about Z, then pitch about the
// turned Y axis (negated), then roll about the turned X axis.
void GlmUpdate(GlmPlacement& p)
{
    glm::mat3 rotation(1.0f);
    // With all angles zero the identity stays and no trigonometry is done; zero pitch or roll
    // skips its own step too.
    if (p.angles != glm::vec3(0.0f)) {
        rotation = glm::mat3_cast(glm::angleAxis(glm::radians(p.angles.x), glm::vec3(0.0f, 0.0f, 1.0f)));
        // The columns of rotation are the axes turned so far, so column 1 is the turned Y.
        // angleAxis needs a unit axis, hence the normalize. Multiplying from the left applies the
        // new turn after the earlier ones.
        if (p.angles.y != 0.0f)
            rotation = glm::mat3_cast(glm::angleAxis(glm::radians(-p.angles.y), glm::normalize(rotation[1]))) * rotation;
        if (p.angles.z != 0.0f)
            rotation = glm::mat3_cast(glm::angleAxis(glm::radians(p.angles.z), glm::normalize(rotation[0]))) * rotation;
    }
    const glm::mat3 scaled = rotation * p.scale;
    p.localToWorld = glm::mat4(scaled);
    p.localToWorld[3] = glm::vec4(p.origin, 1.0f);
    p.worldToLocal = glm::inverse(p.localToWorld);
    // The centre goes through the full matrix, but the half extents only through the absolute
    // values of its rotation and scale. That gives the axis-aligned box around the turned one:
    // half extents (1, 0.5, 1) under a yaw of 90 degrees at scale 1 become (0.5, 1, 1).
    const glm::vec3 center = glm::vec3(p.localToWorld * glm::vec4((p.boxMin + p.boxMax) * 0.5f, 1.0f));
    glm::mat3 absolute;
    for (int c = 0; c < 3; ++c)
        absolute[c] = glm::abs(scaled[c]);
    const glm::vec3 half = absolute * ((p.boxMax - p.boxMin) * 0.5f);
    p.worldMin = center - half;
    p.worldMax = center + half;
}

// Copies the inputs in the order of bench.actors, which GlmAgrees relies on to pair them by index,
// and updates each once so that the results are ready to compare.
std::vector<GlmPlacement> GlmPlacements(const PlacementBench& bench)
{
    std::vector<GlmPlacement> placements;
    for (const Engine::Actor* actor : bench.actors) {
        GlmPlacement p;
        p.origin = glm::vec3(actor->origin.x, actor->origin.y, actor->origin.z);
        p.angles = glm::vec3(actor->angles.x, actor->angles.y, actor->angles.z);
        p.scale = actor->scale;
        const Geom::Box3& box = actor->renderInfo.localBox;
        p.boxMin = glm::vec3(box.minv.x, box.minv.y, box.minv.z);
        p.boxMax = glm::vec3(box.maxv.x, box.maxv.y, box.maxv.z);
        GlmUpdate(p);
        placements.push_back(p);
    }
    return placements;
}

// The tolerance is absolute near zero and grows with a: 0.0001 at a = 0, but 0.01 at a = 99.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1.0f + std::fabs(a)); }

float Component(const Geom::Vec4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }
float Component(const Geom::Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// glm's rows are the actors' columns.
bool GlmAgrees(const PlacementBench& bench, const std::vector<GlmPlacement>& placements)
{
    for (size_t i = 0; i < placements.size(); ++i) {
        const Engine::Actor& actor = *bench.actors[i];
        const GlmPlacement& p = placements[i];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!Near(Component(actor.localToWorld.rows[r], c), p.localToWorld[r][c]) ||
                    !Near(Component(actor.worldToLocal.rows[r], c), p.worldToLocal[r][c]))
                    return false;
        const Geom::Box3& box = actor.renderInfo.box;
        for (int k = 0; k < 3; ++k)
            if (!Near(Component(box.minv, k), p.worldMin[k]) || !Near(Component(box.maxv, k), p.worldMax[k]))
                return false;
    }
    return true;
}
#endif

void ActorUpdateRenderTransform(benchmark::State& state)
{
    StartEngineBenchModules();
    const bool moving = state.range(0) != 0;
    PlacementBench bench;
#if ENGINE_HAVE_GLM
    // Has to come before the loop, while the actors still stand where the constructor put them and
    // where the copies were taken.
    if (!GlmAgrees(bench, GlmPlacements(bench))) {
        state.SkipWithError("glm disagrees with the actors' placement");
        return;
    }
#endif
    float step = 1.0f;
    for (auto _ : state) {
        if (moving) {
            for (Engine::Actor* actor : bench.actors) {
                actor->origin.x += step;
                actor->UpdateRenderTransform();
            }
            // Flipping the sign moves the actors out and back, so x goes 34, 35, 34 and does not
            // drift away however many iterations run.
            step = -step;
        } else {
            for (Engine::Actor* actor : bench.actors)
                actor->UpdateRenderTransform();
        }
    }
    ReportNanosecondsPerActor(state);
    state.SetLabel(moving ? "moving" : "unchanged");
}
BENCHMARK(ActorUpdateRenderTransform)->Arg(0)->Arg(1);

#if ENGINE_HAVE_GLM
void GlmComposeInvertTransform(benchmark::State& state)
{
    StartEngineBenchModules();
    PlacementBench bench;
    std::vector<GlmPlacement> placements = GlmPlacements(bench);
    float step = 1.0f;
    for (auto _ : state) {
        for (GlmPlacement& p : placements) {
            // The same alternating step as in the moving actor run, so both recompute from changed
            // origins in each pass.
            p.origin.x += step;
            GlmUpdate(p);
        }
        step = -step;
        // Nothing reads the placements afterwards; these two calls keep the compiler from dropping
        // the writes.
        benchmark::DoNotOptimize(placements.data());
        benchmark::ClobberMemory();
    }
    ReportNanosecondsPerActor(state);
}
BENCHMARK(GlmComposeInvertTransform);
#endif

}  // namespace
