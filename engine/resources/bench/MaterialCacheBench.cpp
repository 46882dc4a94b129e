// Material look-ups by name against std::unordered_map<std::string,
// Material*> on the same 10,000 names. Hits find every name of a full table;
// misses look up names that are absent; creation fills an empty table, as an
// editor map resolving its material names does.
//
// The cache's probes are Strings kept by the caller, whose hashes are cached
// after the first pass, as for names an editor map holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/resources/MaterialCache.h"

namespace {

constexpr int kMaterialNames = 10000;

std::vector<std::string> MaterialNames(const char* prefix)
{
    std::mt19937 random(11);
    std::vector<std::string> names(kMaterialNames);
    for (int i = 0; i < kMaterialNames; ++i) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s%02u/surface_%05x", prefix, unsigned(random() % 40), unsigned(i));
        names[size_t(i)] = text;
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    return names;
}

std::vector<String> AsStrings(const std::vector<std::string>& texts)
{
    std::vector<String> strings;
    for (const std::string& text : texts)
        strings.push_back(String(text.c_str()));
    return strings;
}

void BM_MaterialCacheGetHits(benchmark::State& state)
{
    const std::vector<String> names = AsStrings(MaterialNames("walls/"));
    MaterialCache cache;
    for (const String& name : names)
        cache.GetMaterial(name);
    for (auto _ : state)
        for (const String& name : names)
            benchmark::DoNotOptimize(cache.GetMaterial(name));
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

void BM_UnorderedMapHits(benchmark::State& state)
{
    const std::vector<std::string> names = MaterialNames("walls/");
    std::unordered_map<std::string, Material*> map;
    std::vector<Material> records(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        map[names[i]] = &records[i];
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(name));
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

void BM_MaterialCacheFindMisses(benchmark::State& state)
{
    MaterialCache cache;
    for (const String& name : AsStrings(MaterialNames("walls/")))
        cache.GetMaterial(name);
    const std::vector<String> absent = AsStrings(MaterialNames("floor/"));
    for (auto _ : state)
        for (const String& name : absent)
            benchmark::DoNotOptimize(cache.FindMaterial(name));
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

void BM_UnorderedMapMisses(benchmark::State& state)
{
    std::unordered_map<std::string, Material*> map;
    for (const std::string& name : MaterialNames("walls/"))
        map[name] = nullptr;
    const std::vector<std::string> absent = MaterialNames("floor/");
    for (auto _ : state)
        for (const std::string& name : absent)
            benchmark::DoNotOptimize(map.find(name));
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

void BM_MaterialCacheGetCreates(benchmark::State& state)
{
    const std::vector<String> names = AsStrings(MaterialNames("walls/"));
    for (auto _ : state) {
        MaterialCache cache;
        for (const String& name : names)
            benchmark::DoNotOptimize(cache.GetMaterial(name));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

// The same records made and owned through the standard map; each record's
// name shares the caller's String, as the cache's does.
void BM_UnorderedMapCreates(benchmark::State& state)
{
    const std::vector<std::string> names = MaterialNames("walls/");
    const std::vector<String> strings = AsStrings(names);
    for (auto _ : state) {
        std::unordered_map<std::string, Material*> map;
        for (size_t i = 0; i < names.size(); ++i) {
            Material*& slot = map[names[i]];
            if (!slot) {
                slot = new Material();
                slot->name = strings[i];
            }
            benchmark::DoNotOptimize(slot);
        }
        for (auto& entry : map)
            delete entry.second;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterialNames);
}

}  // namespace

BENCHMARK(BM_MaterialCacheGetHits);
BENCHMARK(BM_UnorderedMapHits);
BENCHMARK(BM_MaterialCacheFindMisses);
BENCHMARK(BM_UnorderedMapMisses);
BENCHMARK(BM_MaterialCacheGetCreates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapCreates)->Unit(benchmark::kMillisecond);
