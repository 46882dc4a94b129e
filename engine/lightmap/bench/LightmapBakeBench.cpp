// The whole bake through Rebuild: the benchmark room with 2,000 triangles of
// clutter, two static point lights and a dynamic one, default settings but
// gatherRays 64, at texel sizes 1, 0.5 and 0.25, on one worker and on all.
// Every stage's time is read off the bake's own log: a stage runs from its
// "LM: " line to the next one. Counters: milliseconds per stage, the texel
// count (for the slope of time over texels), pages and the dynamic cells.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/lightmap/bench/LightmapBenchRoom.h"

namespace {

// Each "LM: " line with the time it arrived.
struct BakeBenchStageClock {
    using Clock = std::chrono::steady_clock;
    struct Mark {
        std::string line;
        Clock::time_point at;
    };
    std::vector<Mark> marks;

    void Record(const String& line)
    {
        if (line.StartsWith("LM: "))
            marks.push_back({std::string(line.CStr()).substr(4), Clock::now()});
    }
};

LightmapLight BakeBenchLight(const Geom::Vec3& position, bool dynamic)
{
    LightmapLight light;
    light.position = position;
    light.color = Geom::Vec3(1, 1, 1);
    light.constant = 1.0f;
    light.range = 100.0f;
    light.dynamic = dynamic ? 1 : 0;
    return light;
}

void BM_LightmapBake(benchmark::State& state)
{
    StartLightmapBenchCore();
    JobSystem::Global()->Start(state.range(1) ? 0 : 1);
    LightmapperSettings settings;
    settings.texelSize = float(state.range(0)) / 100.0f;
    settings.gatherRays = 64;
    settings.flags |= LM_KEEP_CHARTS;
    BakeBenchStageClock clock;
    const LogCallback callback = LogCallback::FromMethod(&clock, &BakeBenchStageClock::Record);
    Log::Get()->AddCallback(callback);
    int64_t texels = 0;
    int32_t pages = 0;
    int32_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Lightmapper lightmapper(settings);
        AddLightmapBenchRoom(lightmapper);
        lightmapper.AddLight(BakeBenchLight(Geom::Vec3(2, 2, 6), false));
        lightmapper.AddLight(BakeBenchLight(Geom::Vec3(6, 5, 3), false));
        lightmapper.AddLight(BakeBenchLight(Geom::Vec3(4, 6, 1.5f), true));
        lightmapper.SmoothNormals();
        clock.marks.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(lightmapper.Rebuild(false, false));
        state.PauseTiming();
        texels = 0;
        for (const LightmapGroup* chart : lightmapper.charts)
            texels += chart->texelCount;
        pages = lightmapper.atlases[0].GetPageCount();
        cells = 0;
        for (const Array<LightmapPlacement>& list : lightmapper.lights[2].cells)
            cells += list.count;
        for (size_t i = 0; i + 1 < clock.marks.size(); ++i)
            state.counters[clock.marks[i].line] +=
                std::chrono::duration<double, std::milli>(clock.marks[i + 1].at - clock.marks[i].at).count();
        state.ResumeTiming();
    }
    Log::Get()->RemoveCallback(callback);
    JobSystem::Global()->Start(1);
    for (auto& counter : state.counters)
        counter.second.value /= double(state.iterations());
    state.counters["texels"] = double(texels);
    state.counters["pages"] = pages;
    state.counters["cells"] = cells;
}
BENCHMARK(BM_LightmapBake)->ArgsProduct({{100, 50, 25}, {0, 1}})->ArgNames({"texelSizePercent", "allWorkers"})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
