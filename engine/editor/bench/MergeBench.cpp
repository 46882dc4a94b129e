// Speed of the coplanar merge over many overlapping brushes, as the converter
// runs it before the CSG build: every brush its own group, a box whose six
// faces are each split into two triangles (the merge joins them again),
// boxes of side 2 on a grid of spacing 1 so that each overlaps its
// neighbours and a polygon's box meets those of many other brushes.
//   BM_MergeOverlappingBrushes   EdMap::SelectAll, then the timed
//                                EdMap::MergeSelection; "merged" counts the
//                                merges (six per brush)
// Goal: four times the brushes in at most five times the time.
#include <benchmark/benchmark.h>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/bench/EditorBenchSupport.h"

namespace {

constexpr float kMergeBenchBoxSide = 2.0f;
constexpr int32_t kMergeBenchMaterials = 3;

// The faces of a box over corners k = (x bit 0, y bit 1, z bit 2), wound alike.
constexpr int32_t kMergeBenchBoxFaces[6][4] = {
    {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6},
};

EdPoly MergeBenchTriangle(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c, int32_t material)
{
    const Geom::Vec3 corners[3] = {a, b, c};
    EdPoly triangle;
    triangle.Build(corners, PLANE_EPSILON);
    triangle.material = material;
    return triangle;
}

void AddMergeBenchBrush(EdMap& map, const Geom::Vec3& origin, int32_t material)
{
    EdBrush& group = *map.groups[map.AddGroup()];
    Geom::Vec3 corners[8];
    for (int32_t k = 0; k < 8; ++k)
        corners[k] = origin + Geom::Vec3(k & 1 ? kMergeBenchBoxSide : 0.0f, k & 2 ? kMergeBenchBoxSide : 0.0f,
                                         k & 4 ? kMergeBenchBoxSide : 0.0f);
    for (const auto& face : kMergeBenchBoxFaces) {
        const Geom::Vec3& a = corners[face[0]];
        group.polys.Add(MergeBenchTriangle(a, corners[face[1]], corners[face[2]], material));
        group.polys.Add(MergeBenchTriangle(a, corners[face[2]], corners[face[3]], material));
    }
    group.ComputeBounds();
}

// brushes boxes on a square grid of unit spacing, materials in turn.
void FillMergeBenchBrushes(EdMap& map, int64_t brushes)
{
    int32_t side = 1;
    while (int64_t(side) * side < brushes)
        ++side;
    for (int32_t b = 0; b < int32_t(brushes); ++b)
        AddMergeBenchBrush(map, Geom::Vec3(float(b % side), float(b / side), 0.0f), b % kMergeBenchMaterials);
}

int32_t MergeBenchPolygonCount(const EdMap& map)
{
    int32_t count = 0;
    for (const Ref<EdBrush>& group : map.groups)
        count += group->polys.count;
    return count;
}

void BM_MergeOverlappingBrushes(benchmark::State& state)
{
    StartEditorBenchModules();
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = new EditorBenchMap();
        FillMergeBenchBrushes(scene->map, state.range(0));
        scene->map.SelectAll();
        const int32_t before = MergeBenchPolygonCount(scene->map);
        state.ResumeTiming();
        scene->map.MergeSelection();
        state.PauseTiming();
        state.counters["merged"] = double(before - MergeBenchPolygonCount(scene->map));
        delete scene;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeOverlappingBrushes)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
