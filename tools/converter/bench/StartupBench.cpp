// The converter's start-up over the archive it carries: Core to the end of
// the plugin host's InitPlugins (every plugin script compiled and registered),
// with the shut-down outside the timing. Goal: under 0.2 s.
#include <benchmark/benchmark.h>

#include "tools/converter/PluginHost.h"
#include "tools/converter/Startup.h"

namespace {

void BM_ConverterStartup(benchmark::State& state)
{
    for (auto _ : state) {
        ConverterStartup();
        benchmark::DoNotOptimize(PluginHost::Current());
        state.PauseTiming();
        state.counters["plugins"] = PluginHost::Current() ? PluginHost::Current()->PluginCount() : -1;
        ConverterShutdown();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ConverterStartup)->Unit(benchmark::kMillisecond)->Iterations(10);
