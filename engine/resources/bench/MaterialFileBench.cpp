// Definition files: MaterialCache::LoadFile of a generated file of about 2 MB
// from memory, against libconfig's config_read_string reading the same
// definitions written in its own syntax into its setting tree (both build a
// tree of named records from text; the cache also interns names, normalises
// defines and copies base materials). Each iteration builds and destroys the
// whole cache or configuration.
//
// The definitions: 5,000 materials of a dozen entries with shared shader
// names, defines and units, a few with timers and variables, every tenth
// derived from an earlier one; 2,000 textures.
//
// MaterialCache::Tick over 1,000 animated materials: without a change only
// the timers advance; after a redefinition the animated list is rebuilt
// first (the redefinition itself is not timed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#if defined(ENGINE_HAVE_LIBCONFIG)
#include <libconfig.h>
#endif

#include "core/io/MemoryStream.h"
#include "engine/resources/MaterialCache.h"

namespace {

// The load benchmarks compare these counts with what was read, so the generators must write
// exactly this many definitions, each under its own name.
constexpr int kBenchMaterials = 5000;
constexpr int kBenchTextures = 2000;
constexpr int kBenchAnimated = 1000;

// The generators pick from these tables with the literal remainders 7, 6 and 4, which must change
// along with the number of entries.
const char* const kBenchShaders[] = {"world", "world_alpha", "model", "model_skinned", "sky", "water", "decal"};
const char* const kBenchDefines[] = {"LIGHTMAP", "NORMALMAP", "SPECULAR", "ALPHA_TEST", "DETAIL=2", "FOG"};
const char* const kBenchBlends[] = {"none", "alpha", "add", "mod"};

// The same definitions in two syntaxes. Each generator function appends to both strings, which
// keeps them in step.
struct BenchTexts {
    std::string ours;
    std::string libconfig;
};

template <typename... Args>
void AppendFormat(std::string& out, const char* format, Args... args)
{
    // snprintf cuts a longer result at 255 characters without an error, so one call must stay
    // below that. This is why a material is written in several pieces.
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

// One material in both syntaxes.
void AppendBenchMaterial(BenchTexts& texts, int i)
{
    std::string& o = texts.ours;
    std::string& c = texts.libconfig;
    const char* shader = kBenchShaders[i % 7];
    AppendFormat(o, "material \"surfaces/set%02d/material_%05d\"", i % 40, i);
    // The comma stands before each entry except the first, so the list ends without a trailing
    // one.
    AppendFormat(c, "%s{ name = \"surfaces/set%02d/material_%05d\";", i ? ",\n" : "", i % 40, i);
    // The base is five materials back and so already defined. Its number ends in 4 and is not
    // derived itself, which keeps each chain one step long: material 19 derives from 14, in set14.
    // The set number has to be worked out again from i - 5 for the name to match.
    if (i % 10 == 9) {
        AppendFormat(o, " : \"surfaces/set%02d/material_%05d\"", (i - 5) % 40, i - 5);
        AppendFormat(c, " base = \"surfaces/set%02d/material_%05d\";", (i - 5) % 40, i - 5);
    }
    AppendFormat(o, " {\n  shader %s\n  vertex %s_vs\n  fragment %s_fs\n", shader, shader, shader);
    AppendFormat(c, " shader = \"%s\"; vertex = \"%s_vs\"; fragment = \"%s_fs\";", shader, shader, shader);
    // The two indices run through all 36 ordered pairs. Some name one define twice, as i = 0 and i
    // = 7 do, which gives the cache repeated entries to deal with.
    AppendFormat(o, "  define \"%s\"\n  define \"%s\"\n", kBenchDefines[i % 6], kBenchDefines[(i / 6) % 6]);
    AppendFormat(c, " defines = [\"%s\", \"%s\"];", kBenchDefines[i % 6], kBenchDefines[(i / 6) % 6]);
    // Since 2000 is a multiple of 40, i % 40 is also the set of texture i % 2000, so the name
    // matches a defined texture. Material 2045 uses set05/diffuse_0045, which AppendBenchTexture
    // writes for texture 45.
    AppendFormat(o, "  unit 0 \"textures/set%02d/diffuse_%04d\"\n  unit 1 \"*lightmap\"\n  unit 2 \"*shadowmap\"\n",
                 i % 40, i % 2000);
    AppendFormat(c, " units = ( { index = 0; name = \"textures/set%02d/diffuse_%04d\"; }, { index = 1; name = "
                    "\"*lightmap\"; }, { index = 2; name = \"*shadowmap\"; } );",
                 i % 40, i % 2000);
    AppendFormat(o, "  editor \"textures/set%02d/diffuse_%04d\"\n  blend %s\n  reflect 0.5 0.25 1.0 %d.5\n", i % 40,
                 i % 2000, kBenchBlends[i % 4], i % 3);
    AppendFormat(c, " editor = \"textures/set%02d/diffuse_%04d\"; blend = \"%s\"; reflect = [0.5, 0.25, 1.0, %d.5];",
                 i % 40, i % 2000, kBenchBlends[i % 4], i % 3);
    // Every eighth material, 625 in all, gets a timer and a variable.
    if (i % 8 == 0) {
        AppendFormat(o, "  time t_scroll %d.25 4.0\n  variable rcp_resolution\n", i % 5);
        AppendFormat(c, " time = ( { name = \"t_scroll\"; rate = %d.25; period = 4.0; } ); variables = "
                        "[\"rcp_resolution\"];",
                     i % 5);
    }
    o += (i % 3 == 0) ? "  nocull\n}\n" : "  tracealpha\n}\n";
    c += (i % 3 == 0) ? " nocull = true; }" : " tracealpha = true; }";
}

void AppendBenchTexture(BenchTexts& texts, int i)
{
    AppendFormat(texts.ours, "texture \"textures/set%02d/diffuse_%04d\" { clamp nomips alphasource \"alpha/a%04d\" }\n",
                 i % 40, i, i);
    AppendFormat(texts.libconfig, "%s{ name = \"textures/set%02d/diffuse_%04d\"; clamp = true; nomips = true; "
                                  "alphasource = \"alpha/a%04d\"; }",
                 i ? ",\n" : "", i % 40, i, i);
}

const BenchTexts& BenchDefinitions()
{
    // Both texts are made once and kept. The first call comes before a timing loop, so building
    // them is not measured.
    static const BenchTexts texts = [] {
        BenchTexts t;
        t.libconfig = "textures = (\n";
        for (int i = 0; i < kBenchTextures; ++i)
            AppendBenchTexture(t, i);
        t.libconfig += ");\nmaterials = (\n";
        for (int i = 0; i < kBenchMaterials; ++i)
            AppendBenchMaterial(t, i);
        t.libconfig += ");\n";
        return t;
    }();
    return texts;
}

void BM_MaterialCacheLoadFile(benchmark::State& state)
{
    const std::string& text = BenchDefinitions().ours;
    for (auto _ : state) {
        MaterialCache cache;
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        // The counts are checked as well as the result, so definitions that were dropped or merged
        // under one name stop the benchmark and do not pass as a fast run.
        if (!cache.LoadFile(String("Materials/bench.mat"), &stream) || cache.MaterialCount() != kBenchMaterials ||
            cache.TextureCount() != kBenchTextures) {
            state.SkipWithError("the definitions did not load");
            return;
        }
    }
    // Each benchmark counts the length of its own text. The two syntaxes differ in length, so the
    // MB counter is needed to turn a rate back into a time for the same definitions.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}

#if defined(ENGINE_HAVE_LIBCONFIG)
void BM_LibconfigReadString(benchmark::State& state)
{
    const std::string& text = BenchDefinitions().libconfig;
    for (auto _ : state) {
        config_t config;
        config_init(&config);
        const int read = config_read_string(&config, text.c_str());
        const config_setting_t* materials = config_lookup(&config, "materials");
        // Worked out before config_destroy, because the setting points into the configuration's
        // tree.
        const bool complete = read == CONFIG_TRUE && materials && config_setting_length(materials) == kBenchMaterials;
        // Called on success and failure alike, ahead of the early return, so that path frees the
        // tree too.
        config_destroy(&config);
        if (!complete) {
            state.SkipWithError("libconfig did not read the definitions");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_LibconfigReadString)->Unit(benchmark::kMillisecond);
#endif

std::string AnimatedDefinitions()
{
    std::string text;
    // Each material has two timers, so a tick over the 1000 materials advances 2000 of them.
    for (int i = 0; i < kBenchAnimated; ++i)
        AppendFormat(text, "material animated_%04d { shader world time t_scroll 1.5 2 time t_pulse -0.5 1 }\n", i);
    return text;
}

bool LoadBenchText(MaterialCache& cache, const std::string& text)
{
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    return cache.LoadFile(String("Materials/animated.mat"), &stream);
}

void BM_MaterialCacheTickUnchanged(benchmark::State& state)
{
    MaterialCache cache;
    if (!LoadBenchText(cache, AnimatedDefinitions())) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    // The first tick after a load builds the animated list, so it runs outside the loop and the
    // timed ticks find the list ready.
    cache.Tick(0.0f);
    for (auto _ : state)
        cache.Tick(0.016f);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchAnimated);
}

void BM_MaterialCacheTickAfterRedefinition(benchmark::State& state)
{
    MaterialCache cache;
    // Redefines the first material with one timer in place of two. It stays animated, so the
    // number of materials per tick remains 1000.
    const std::string redefinition = "material animated_0000 { shader world time t_scroll 1.5 2 }\n";
    if (!LoadBenchText(cache, AnimatedDefinitions())) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    for (auto _ : state) {
        // The clock stops while the definition is parsed and runs again for the tick, which then
        // includes rebuilding the list.
        state.PauseTiming();
        LoadBenchText(cache, redefinition);
        state.ResumeTiming();
        cache.Tick(0.016f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchAnimated);
}

}  // namespace

BENCHMARK(BM_MaterialCacheLoadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterialCacheTickUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaterialCacheTickAfterRedefinition)->Unit(benchmark::kMicrosecond);
