// Shattering glass, for information: ShatterGlass of one glass record of
// 1,000 triangles (a 25 x 20 grid of squares, one polygon) hit at its
// centre, in shards per second. Shard size 1000 makes one shard per
// boundary edge (90); size 0.25 splits them as well. The shards are
// destroyed between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Brush.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kColumns = 25;
constexpr int32_t kRows = 20;
constexpr float kCell = 0.1f;

// A loaded map whose brush record 1 is the glass grid.
class GlassBenchWorld : public Engine::ActorWorld {
public:
    GlassBenchWorld()
    {
        map.groups.Resize(2);
        map.strings.Add(String("glass/window"));
        map.normals.Add(Geom::Vec3(0.0f, 0.0f, 1.0f));
        map.tangents.Add(Geom::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
        for (int32_t y = 0; y <= kRows; ++y) {
            for (int32_t x = 0; x <= kColumns; ++x) {
                const int32_t position = map.positions.Add(Geom::Vec3(x * kCell, y * kCell, 0.0f));
                const int32_t uv = map.uvs.Add(Geom::Vec2(float(x) / kColumns, float(y) / kRows));
                map.packedVertices.Add(MapPackedVertex{position, 0, 0, uv, uv, 0xFFFFFFFFu, -1, 0});
            }
        }
        for (int32_t y = 0; y < kRows; ++y) {
            for (int32_t x = 0; x < kColumns; ++x) {
                const int32_t corner = y * (kColumns + 1) + x;
                const int32_t above = corner + kColumns + 1;
                map.triangles.Add(MapTriangle{{corner, corner + 1, above + 1}, 0, -1});
                map.triangles.Add(MapTriangle{{corner, above + 1, above}, 0, -1});
            }
        }
        MapPoly poly{};
        poly.planeIndex = -1;
        poly.numTriangles = uint16_t(map.triangles.count);
        poly.lightmapPage = -1;
        map.polys.Add(poly);
        map.groups[1].polyCount = 1;
        SetCurrent(this);
    }
    ~GlassBenchWorld() override { SetCurrent(nullptr); }

    MapFile* GetLoadedMap() override { return &map; }

    MapFile map;
};

void BrushShatterGlass(benchmark::State& state)
{
    StartEngineBenchModules();
    const float shardSize = float(state.range(0)) / 100.0f;
    GlassBenchWorld world;
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    package->AddRef();
    auto* brush = static_cast<Engine::Brush*>(package->CreateObject(Name("Engine::Brush"), false));
    brush->mapBrush = 1;
    const Geom::Vec3 centre(kColumns * kCell * 0.5f, kRows * kCell * 0.5f, 1.0f);
    int64_t shards = 0;
    for (auto _ : state) {
        brush->ShatterGlass(Name("Engine::Actor"), centre, Geom::Vec3(0.0f, 0.0f, -1.0f), shardSize);
        state.PauseTiming();
        // every shard and its model
        for (int32_t i = package->children.count - 1; i >= 0; --i) {
            Core::Object* child = package->children[i];
            if (child == brush)
                continue;
            shards += child->classDesc == Engine::Actor::StaticClass();
            child->Destroy();
        }
        state.ResumeTiming();
    }
    state.counters["shards/s"] = benchmark::Counter(double(shards), benchmark::Counter::kIsRate);
    package->Release();
}

}  // namespace

BENCHMARK(BrushShatterGlass)->Arg(100000)->Arg(25);
