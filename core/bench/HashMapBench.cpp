// Look-ups in HashMap against std::unordered_map on the same keys, and the
// interning of many distinct names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/HashMap.h"
#include "core/text/Name.h"
#include "core/text/NameTable.h"
#include "core/text/String.h"

namespace {

constexpr int kNameCount = 100000;

std::vector<int> RandomInts(int n)
{
    std::mt19937 random(7);
    std::vector<int> keys(static_cast<size_t>(n));
    for (int& key : keys)
        key = int(random());
    return keys;
}

std::vector<std::string> RandomTexts(int n)
{
    std::mt19937 random(11);
    std::vector<std::string> texts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        char text[40];
        std::snprintf(text, sizeof(text), "Engine.Material_%08x/%d", unsigned(random()), i);
        texts[size_t(i)] = text;
    }
    return texts;
}

// Every key once, in an order unrelated to insertion.
template <typename T>
std::vector<T> Shuffled(std::vector<T> keys)
{
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    return keys;
}

void BM_HashMapIntFind(benchmark::State& state)
{
    std::vector<int> keys = RandomInts(int(state.range(0)));
    HashMap<int, int> map;
    for (int key : keys)
        map.FindOrAdd(key).Value() = key;
    std::vector<int> probes = Shuffled(keys);
    for (auto _ : state)
        for (int key : probes)
            benchmark::DoNotOptimize(map.FindIndex(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}

void BM_UnorderedMapIntFind(benchmark::State& state)
{
    std::vector<int> keys = RandomInts(int(state.range(0)));
    std::unordered_map<int, int> map;
    for (int key : keys)
        map[key] = key;
    std::vector<int> probes = Shuffled(keys);
    for (auto _ : state)
        for (int key : probes)
            benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}

// Probes are separate String objects (their own blocks), as a caller holding
// a name read from a file would have; their hashes are cached after the first
// pass, as they would be in a String kept for repeated look-ups.
void BM_HashMapStringFind(benchmark::State& state)
{
    std::vector<std::string> texts = RandomTexts(int(state.range(0)));
    HashMap<String, int> map;
    for (size_t i = 0; i < texts.size(); ++i)
        map.FindOrAdd(String(texts[i].c_str())).Value() = int(i);
    std::vector<String> probes;
    for (const std::string& text : Shuffled(texts))
        probes.push_back(String(text.c_str()));
    for (auto _ : state)
        for (const String& key : probes)
            benchmark::DoNotOptimize(map.FindIndex(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}

// Probes as views: the text is hashed at every look-up.
void BM_HashMapStringViewFind(benchmark::State& state)
{
    std::vector<std::string> texts = RandomTexts(int(state.range(0)));
    HashMap<String, int> map;
    for (size_t i = 0; i < texts.size(); ++i)
        map.FindOrAdd(String(texts[i].c_str())).Value() = int(i);
    std::vector<std::string> probes = Shuffled(texts);
    for (auto _ : state)
        for (const std::string& key : probes)
            benchmark::DoNotOptimize(map.FindIndex(StringView(key.data(), int32_t(key.size()))));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}

void BM_UnorderedMapStringFind(benchmark::State& state)
{
    std::vector<std::string> texts = RandomTexts(int(state.range(0)));
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < texts.size(); ++i)
        map[texts[i]] = int(i);
    std::vector<std::string> probes = Shuffled(texts);
    for (auto _ : state)
        for (const std::string& key : probes)
            benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}

// Interns kNameCount distinct texts into a fresh global table per pass. The
// numbered form shares one base text; the other gives each name its own.
void InternNames(benchmark::State& state, const std::vector<String>& texts)
{
    for (auto _ : state) {
        state.PauseTiming();
        NameTable::Destroy();
        NameTable::Create();
        state.ResumeTiming();
        for (const String& text : texts)
            benchmark::DoNotOptimize(Name::FromString(text));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
    NameTable::Destroy();
}

void BM_NameFromStringNumbered(benchmark::State& state)
{
    std::vector<String> texts;
    for (int i = 0; i < kNameCount; ++i)
        texts.push_back(String::FromFormat("Brush%d", i));
    InternNames(state, texts);
}

void BM_NameFromStringDistinctBases(benchmark::State& state)
{
    std::vector<String> texts;
    for (const std::string& text : RandomTexts(kNameCount))
        texts.push_back(String((text + "_x").c_str()));
    InternNames(state, texts);
}

}  // namespace

BENCHMARK(BM_HashMapIntFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedMapIntFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashMapStringFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashMapStringViewFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedMapStringFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_NameFromStringNumbered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameFromStringDistinctBases)->Unit(benchmark::kMillisecond);
