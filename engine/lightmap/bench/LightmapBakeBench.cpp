// The whole bake through Rebuild: the benchmark room with 2,000 triangles of
// clutter, two static point lights and a dynamic one, default settings but
// gatherRays 64, at texel sizes 1, 0.5 and 0.25, on one worker and on all.
// Every stage's time is read off the bake's own log: a stage runs from its
// "LM: " line to the next one. Counters: milliseconds per stage, the texel
// count (for the slope of time over texels), pages and the dynamic cells.
// The label carries checksums of the pages and of the texel data, so that a
// faster bake can show it changed nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "core/tests/OutputDigest.h"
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

template <typename T>
void AddBakeBenchValues(OutputDigest& sum, const Array<T>& values)
{
    sum.Add(values.begin(), sizeof(T) * size_t(values.count));
}

void AddBakeBenchBitmap(OutputDigest& sum, const Bitmap& bitmap)
{
    sum.AddInt(bitmap.Width());
    sum.AddInt(bitmap.Height());
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        sum.Add(bitmap.Row(y), sizeof(uint32_t) * size_t(bitmap.Width()));
}

// Every page of every basis, and every light's cells.
uint64_t BakeBenchPagesChecksum(const Lightmapper& lightmapper)
{
    OutputDigest sum;
    for (const Atlas& atlas : lightmapper.atlases)
        for (int32_t page = 0; page < atlas.GetPageCount(); ++page)
            AddBakeBenchBitmap(sum, atlas.GetPage(page)->GetBitmap());
    for (const LightmapLight& light : lightmapper.lights)
        for (const Array<LightmapPlacement>& list : light.cells)
            for (const LightmapPlacement& cell : list) {
                sum.AddInt(cell.page);
                sum.Add(&cell.rect, sizeof(cell.rect));
                for (int32_t b = 0; b < cell.imageCount; ++b)
                    AddBakeBenchBitmap(sum, cell.bitmaps[b]);
            }
    return sum.value;
}

// Every chart's grid, samples, placement and layers, and every triangle's
// page and lightmap coordinates.
uint64_t BakeBenchTexelsChecksum(const Lightmapper& lightmapper)
{
    OutputDigest sum;
    for (const LightmapGroup* chart : lightmapper.charts) {
        for (const int32_t value :
             {chart->width, chart->height, chart->page, chart->x, chart->y, chart->rotated ? 1 : 0})
            sum.AddInt(value);
        AddBakeBenchValues(sum, chart->coverage);
        AddBakeBenchValues(sum, chart->runTriangles);
        AddBakeBenchValues(sum, chart->runLengths);
        for (const Array<Geom::Vec3>& layer : chart->layers)
            AddBakeBenchValues(sum, layer);
    }
    for (const LightmapTriangle& triangle : lightmapper.triangles) {
        sum.AddInt(triangle.page);
        sum.Add(triangle.lightmapCoords, sizeof(triangle.lightmapCoords));
    }
    return sum.value;
}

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
    uint64_t pagesSum = 0;
    uint64_t texelsSum = 0;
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
        pagesSum = BakeBenchPagesChecksum(lightmapper);
        texelsSum = BakeBenchTexelsChecksum(lightmapper);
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
    char label[64];
    std::snprintf(label, sizeof(label), "pages %016" PRIx64 " texels %016" PRIx64, pagesSum, texelsSum);
    state.SetLabel(label);
}
BENCHMARK(BM_LightmapBake)->ArgsProduct({{100, 50, 25}, {0, 1}})->ArgNames({"texelSizePercent", "allWorkers"})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
