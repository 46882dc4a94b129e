// The console's print path (log dispatch, split at line breaks, the ring)
// for 100,000 lines through LogLine::Printf from 1 and from 8 threads at
// once, beside spdlog logging the same lines with the pattern "%v" through
// a logger whose only sink is a 10,000-entry ringbuffer_sink_mt; and tab
// completion over 2,000 registered variables (sorted and printed).
// Counters: lines per second. Goal: the console path no slower than
// spdlog's logger and ring sink, at 1 and at 8 threads.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "core/system/CVar.h"
#include "core/system/Log.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/runtime/Console.h"

#if ENGINE_HAVE_SPDLOG && ENGINE_HAVE_FMT
#define SPDLOG_COMPILED_LIB
#define SPDLOG_FMT_EXTERNAL
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#endif

namespace {

constexpr int32_t kLines = 100000;
constexpr int32_t kVariables = 2000;

Console& BenchConsole()
{
    StartEngineBenchModules();
    static Console* console = Console::Create();
    return *console;
}

// Runs body(thread, first, count) on threads threads, kLines split between them.
template <typename Body>
void RunSplit(int32_t threads, Body body)
{
    std::vector<std::thread> workers;
    const int32_t each = kLines / threads;
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([=] { body(t, t * each, each); });
    for (std::thread& worker : workers)
        worker.join();
}

void SetLineRate(benchmark::State& state)
{
    state.counters["lines/s"] =
        benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ConsolePrintf(benchmark::State& state)
{
    Console& console = BenchConsole();
    const int32_t threads = int32_t(state.range(0));
    for (auto _ : state) {
        RunSplit(threads, [](int32_t thread, int32_t first, int32_t count) {
            for (int32_t i = first; i < first + count; ++i)
                LogLine::Printf("line %d of thread %d", int(i), int(thread));
        });
    }
    benchmark::DoNotOptimize(console.scrollback.Count());
    SetLineRate(state);
}

#if ENGINE_HAVE_SPDLOG && ENGINE_HAVE_FMT
void BM_SpdlogRingBuffer(benchmark::State& state)
{
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%v");
    const int32_t threads = int32_t(state.range(0));
    for (auto _ : state) {
        RunSplit(threads, [&logger](int32_t thread, int32_t first, int32_t count) {
            for (int32_t i = first; i < first + count; ++i)
                logger.info("line {} of thread {}", i, thread);
        });
    }
    SetLineRate(state);
}
BENCHMARK(BM_SpdlogRingBuffer)->Arg(1)->Arg(8)->UseRealTime();
#endif

// Variables made at run time live until the process ends, as all do.
void RegisterBenchVariables()
{
    static const bool registered = [] {
        static std::vector<std::string> names;
        names.reserve(kVariables);
        for (int32_t i = 0; i < kVariables; ++i)
            names.push_back("bench_var_" + std::to_string((i * 7919) % kVariables));
        for (const std::string& name : names)
            (new CVarInt(name.c_str(), 0))->Reset();
        return true;
    }();
    (void)registered;
}

void BM_ConsoleTabCompletion(benchmark::State& state)
{
    Console& console = BenchConsole();
    RegisterBenchVariables();
    for (auto _ : state) {
        console.SubmitLine(false);
        for (const char* c = "bench_var_"; *c; ++c)
            console.OnChar(*c);
        console.OnChar(9);
    }
    state.counters["candidates"] = double(kVariables);
}

}  // namespace

BENCHMARK(BM_ConsolePrintf)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_ConsoleTabCompletion)->UseRealTime();
