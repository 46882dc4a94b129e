// Speed of the mesh-part extraction, for information: EdMap::ExtractMeshParts
// of a generated map of 100,000 quadrilaterals (a grid with shared corners,
// eight materials over four lightmap pages) into a memory stream, in MB of
// output per second.
#include <benchmark/benchmark.h>

#include "core/io/MemoryStream.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/bench/EditorBenchSupport.h"

namespace {

// Times repeated extractions of one flat grid, which is built on first use before the timed loop
// starts. The output stream is emptied and refilled on every pass, and its final size gives the
// throughput figures.
constexpr int32_t kMeshPartsBenchColumns = 400;
constexpr int32_t kMeshPartsBenchRows = 250;        // 100,000 quadrilaterals
constexpr int32_t kMeshPartsBenchMaterials = 8;

EditorBenchMap& MeshPartsBenchMap()
{
    // The static initialiser runs once, so later calls return the same map; it is never deleted
    // and lives until the process ends.
    static EditorBenchMap* scene = [] {
        StartEditorBenchModules();
        auto* s = new EditorBenchMap();
        int32_t materials[kMeshPartsBenchMaterials];
        for (int32_t m = 0; m < kMeshPartsBenchMaterials; ++m)
            materials[m] = s->map.FindOrAddMaterial(String::FromFormat("Textures/floor_%d", m));
        // Has to run before the grid is added to group 0, or the new quadrilaterals would be
        // flagged invisible too.
        for (const Ref<EdBrush>& group : s->map.groups)
            for (EdPoly& poly : group->polys)
                poly.flags |= PF_INVISIBLE;
        EdBrush& world = *s->map.groups[0];
        for (int32_t row = 0; row < kMeshPartsBenchRows; ++row)
            for (int32_t column = 0; column < kMeshPartsBenchColumns; ++column) {
                const float x = float(column), y = float(row);
                const Geom::Vec3 corners[4] = {{x, y, 0}, {x, y + 1, 0}, {x + 1, y + 1, 0}, {x + 1, y, 0}};
                EdPoly poly;
                for (const Geom::Vec3& corner : corners) {
                    EdVertex v;
                    v.Clear();
                    v.pos = corner;
                    v.uv = Geom::Vec2(corner.x * 0.25f, corner.y * 0.25f);
                    // The divisors repeat the column and row counts, so the grid spans 0 to 1;
                    // change them together.
                    v.lightmapUv = Geom::Vec2(corner.x / 400.0f, corner.y / 250.0f);
                    poly.verts.Add(v);
                }
                poly.flags = PF_STRUCTURAL;
                // Bands of 16 rows share a material: rows 0 to 15 use entry 0, and row 128 starts
                // again at entry 0.
                poly.material = materials[(row / 16) % kMeshPartsBenchMaterials];
                // Columns 0 to 399 give pages 0 to 3.
                poly.lightmapIndex = column / 100;
                world.polys.Add(poly);
            }
        return s;
    }();
    return *scene;
}

void BM_ExtractMeshParts(benchmark::State& state)
{
    EdMap& map = MeshPartsBenchMap().map;
    MemoryStream stream;
    for (auto _ : state) {
        // Without this the size read after the loop would not be that of a single extraction.
        stream.Clear();
        if (!map.ExtractMeshParts(stream)) {
            state.SkipWithError("extraction failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.GetSize());
    state.counters["MB"] = double(stream.GetSize()) / 1e6;
}
BENCHMARK(BM_ExtractMeshParts)->Unit(benchmark::kMillisecond);

}  // namespace
