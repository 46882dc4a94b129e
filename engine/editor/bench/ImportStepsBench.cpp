// Speed of the converter's brush import steps on the editor map: per brush,
// six squares committed into group 0 in the step "Build geometry", turned
// into a CSG brush (alternately added and subtracted), then deleted from
// group 0, each step ending with the brush optimisation.
//   BM_ImportBrushSteps/<brushes>/<tracked>   tracked 1: inside the change
//       log's tracking span (as the converter's import runs), 0: the
//       whole-map optimisation at every step
// "per_brush" is the time of one brush's steps. Goal: tracked, four times
// the brushes at most 1.25 times the time per brush.
#include <benchmark/benchmark.h>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/bench/EditorBenchSupport.h"

namespace {

constexpr int32_t kImportBenchFaces = 6;

EdPoly ImportBenchSquare(float x, float y, float z)
{
    const Geom::Vec3 corners[4] = {{x, y + 1.0f, z}, {x + 1.0f, y + 1.0f, z}, {x + 1.0f, y, z}, {x, y, z}};
    EdPoly square;
    square.Build(corners, PLANE_EPSILON);
    return square;
}

void ImportBenchBrush(EdMap& map, int32_t index)
{
    const float x = float(index % 64) * 4.0f;
    const float y = float(index / 64) * 4.0f;
    map.RestorePreview();
    map.history.BeginStep(String("Build geometry"));
    map.DeleteSelection(true);
    for (int32_t face = 0; face < kImportBenchFaces; ++face) {
        map.selection.Add(EdPolyRef{0, map.groups[0]->polys.count});
        map.AddPoly(0, ImportBenchSquare(x, y, float(face)), false);
    }
    map.history.EndStep();
    map.AddCsgBrush(index % 2, map.selection);
    map.DeleteSelection(false);
}

void BM_ImportBrushSteps(benchmark::State& state)
{
    StartEditorBenchModules();
    const int32_t brushes = int32_t(state.range(0));
    const bool tracked = state.range(1) != 0;
    MaterialCache cache;
    ModelDefs defs;
    for (auto _ : state) {
        EdMap map(&cache, &defs);
        if (tracked)
            map.BeginTrackedEdits();
        for (int32_t i = 0; i < brushes; ++i)
            ImportBenchBrush(map, i);
        map.EndTrackedEdits();
        benchmark::DoNotOptimize(map.groups.count);
    }
    state.counters["per_brush"] =
        benchmark::Counter(double(brushes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportBrushSteps)
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
