// The compiled map's builder fed an export-like sequence up to 1,000,000
// packed vertices (a sequence of 50 groups replayed until then, so that the
// arrays grow as an export's do), against the same deduplication on
// std::unordered_map with the same -0 folding, hashes and equality, in one
// run. Beside them: PvsIterator over every leaf range of a generated map of
// 4,000 leafs, and RebuildGlobalCell of 10,000 cells with four lights each.
//
// Goal: the builder no slower than the std::unordered_map version.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/system/Core.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/tests/MapBuilderSequence.h"
#include "engine/resources/tests/MapPvsPacking.h"
#include "geom/Geom.h"

namespace {

// A lower bound: the sequence is replayed whole, so a run may end somewhat above it.
constexpr int32_t kBuilderBenchVertices = 1000000;

void StartBuilderBenchModules()
{
    // The static's initialiser runs once per process, so whichever benchmark comes first starts
    // the modules and the others find them running.
    static const bool started = [] {
        Core::Init(nullptr);
        Geom::Init();
        return true;
    }();
    (void)started;
}

// About 100,000 vertices in 50 groups.
const std::vector<MapBuilderModel::Call>& BuilderBenchSequence()
{
    // Made once and shared, so both builders replay the very same calls.
    static const std::vector<MapBuilderModel::Call> calls =
        MapBuilderModel::ExportLikeSequence(2024, 50, 330, 9, false);
    return calls;
}

// The builder's rules on std::unordered_map: the keys folded as the builder
// folds them, hashed by the same Hash() and matched by the same ==.
struct StdBuilder {
    template <typename T>
    struct ValueHash {
        size_t operator()(const T& value) const { return value.Hash(); }
    };
    // Hash and equality both cover all bytes of the vertex, so two that match also hash alike.
    struct PackedHash {
        size_t operator()(const MapPackedVertex& v) const { return HashBytes(&v, sizeof(v)); }
    };
    struct PackedEqual {
        bool operator()(const MapPackedVertex& a, const MapPackedVertex& b) const
        {
            return std::memcmp(&a, &b, sizeof(a)) == 0;
        }
    };
    template <typename T>
    using Table = std::unordered_map<T, int32_t, ValueHash<T>>;

    // -0 compares equal to 0 and comes out as +0; other values, NaN included, pass unchanged.
    static float Fold(float v) { return v == 0.0f ? 0.0f : v; }

    // The index is the value's place in the array, and a duplicate gets that of its first copy:
    // adding A, B, A to an empty table gives 0, 1, 0.
    template <typename T, typename M>
    static int32_t Insert(const T& value, Array<T>& values, M& map)
    {
        if (auto found = map.find(value); found != map.end())
            return found->second;
        const int32_t index = values.Add(value);
        map.emplace(value, index);
        return index;
    }

    static Geom::Vec3 Fold3(const Geom::Vec3& v) { return Geom::Vec3(Fold(v.x), Fold(v.y), Fold(v.z)); }

    int32_t AddPosition(const Geom::Vec3& v) { return Insert(Fold3(v), positions, positionMap); }
    int32_t AddNormal(const Geom::Vec3& v) { return Insert(Fold3(v), normals, normalMap); }
    int32_t AddTangent(const Geom::Vec4& v)
    {
        return Insert(Geom::Vec4(Fold(v.x), Fold(v.y), Fold(v.z), Fold(v.w)), tangents, tangentMap);
    }
    int32_t AddUV(const Geom::Vec2& v) { return Insert(Geom::Vec2(Fold(v.x), Fold(v.y)), uvs, uvMap); }
    int32_t AddPlane(const Geom::Plane3& p)
    {
        return Insert(Geom::Plane3(Fold3(p.n), Fold(p.d)), planes, planeMap);
    }
    // The index counts over all buffers, but the table knows only the current one, so a vertex may
    // be stored again in a later buffer.
    int32_t AddPackedVertex(const MapPackedVertex& v) { return Insert(v, packedVertices, packedVertexMap); }
    int32_t AddString(const String& s)
    {
        // Looked up before the limit is tested, so a full table still answers for strings it holds
        // and gives -1 only for new ones.
        if (auto found = stringMap.find(s); found != stringMap.end())
            return found->second;
        return strings.count >= MapFile::kMaxStrings ? -1 : Insert(s, strings, stringMap);
    }
    // Makes room for n vertices before they are added and returns the buffer they will go to, or
    // -1 when n is outside 0 to 65535.
    int32_t BeginVertexRange(int32_t n)
    {
        if (n < 0 || n > 0xFFFF)
            return -1;
        // Counts the n vertices as if none were a duplicate, so the range fits one buffer in the
        // worst case. An exact fit stays in the current buffer.
        if (n + packedVertices.count - vertexBufferStart > MapFile::kMaxBufferVertices)
            NewVertexBuffer();
        return vertexBufferIndex;
    }
    void NewVertexBuffer()
    {
        // Emptied so that later vertices can't resolve to an index in the buffer being closed.
        packedVertexMap.clear();
        // The size must be taken before the start moves. With start 0 and 65,000 vertices it
        // records 65,000, and the next buffer starts there.
        vertexBufferSizes.Add(uint32_t(packedVertices.count - vertexBufferStart));
        vertexBufferStart = packedVertices.count;
        ++vertexBufferIndex;
    }
    void FinishVertexBuffer()
    {
        // Records the last buffer unless it is empty; start and index stay as they are.
        if (packedVertices.count != vertexBufferStart)
            vertexBufferSizes.Add(uint32_t(packedVertices.count - vertexBufferStart));
    }
    // Empties the lookup tables but no array, so equal values added afterwards are appended again
    // under new indices. The string table is kept, and strings keep their indices.
    void ResetBuilder()
    {
        positionMap.clear(), normalMap.clear(), tangentMap.clear(), uvMap.clear(), planeMap.clear();
        packedVertexMap.clear();
    }

    Array<Geom::Vec3> positions, normals;
    Array<Geom::Vec4> tangents;
    Array<Geom::Vec2> uvs;
    Array<Geom::Plane3> planes;
    Array<MapPackedVertex> packedVertices;
    Array<String> strings;
    Array<uint32_t> vertexBufferSizes;
    Table<Geom::Vec3> positionMap, normalMap;
    Table<Geom::Vec4> tangentMap;
    Table<Geom::Vec2> uvMap;
    Table<Geom::Plane3> planeMap;
    Table<String> stringMap;
    std::unordered_map<MapPackedVertex, int32_t, PackedHash, PackedEqual> packedVertexMap;
    int32_t vertexBufferIndex = 0;
    // Where the current buffer begins in packedVertices; the count minus this is its fill.
    int32_t vertexBufferStart = 0;
};

// Builder is MapFile or StdBuilder; both offer the calls that RunOnMap makes and a packedVertices
// array.
template <typename Builder>
void RunBuilderBench(benchmark::State& state)
{
    StartBuilderBenchModules();
    const std::vector<MapBuilderModel::Call>& calls = BuilderBenchSequence();
    int64_t vertices = 0;
    for (auto _ : state) {
        // Made anew in each iteration, so growth from empty and the final release are both timed.
        Builder builder;
        while (builder.packedVertices.count < kBuilderBenchVertices)
            benchmark::DoNotOptimize(MapBuilderModel::RunOnMap(calls, builder).size());
        vertices = builder.packedVertices.count;
    }
    state.counters["vertices"] = double(vertices);
    // Items are the vertices stored after deduplication, not the calls made.
    state.SetItemsProcessed(state.iterations() * vertices);
}

void BM_MapBuilder(benchmark::State& state)
{
    RunBuilderBench<MapFile>(state);
}
// Fixed at two iterations, as each builds a million vertices; the version below uses the same
// number.
BENCHMARK(BM_MapBuilder)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MapBuilderStdUnorderedMap(benchmark::State& state)
{
    RunBuilderBench<StdBuilder>(state);
}
BENCHMARK(BM_MapBuilderStdUnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(2);

// 4,000 leafs, each seeing stretches of neighbours with scattered bits, packed
// as the export packs them.
void BuildPvsBenchMap(MapFile& map)
{
    constexpr int32_t kLeafs = 4000;
    // The fixed seed gives the same map in each run.
    std::mt19937 random(4000);
    for (int32_t l = 0; l < kLeafs; ++l) {
        // One bit per leaf, 500 bytes for the 4,000.
        std::vector<uint8_t> set(kLeafs / 8, 0);
        for (int32_t stretch = 0; stretch < 6; ++stretch) {
            // Positions and lengths are in bytes of eight leafs. A stretch is clipped at the end
            // of the set: first 490 with length 30 fills bytes 490 to 499. Stretches may overlap.
            const int32_t first = int32_t(random() % uint32_t(kLeafs / 8));
            const int32_t length = int32_t(random() % 40);
            for (int32_t i = first; i < first + length && i < kLeafs / 8; ++i)
                set[size_t(i)] = random() % 3 == 0 ? uint8_t(random()) : 0xFF;
        }
        const std::vector<uint8_t> packed = MapPvsPacking::PackPvs(set);
        MapLeaf leaf{};
        // Must be read before the append below, while the count is still the place where this
        // leaf's data will begin.
        leaf.pvsOffset = map.pvsData.count;
        leaf.pvsLength = int32_t(packed.size());
        map.pvsData.Append(packed.data(), int32_t(packed.size()));
        map.leafs.Add(leaf);
    }
}

void BM_MapPvsIterator(benchmark::State& state)
{
    StartBuilderBenchModules();
    MapFile map;
    BuildPvsBenchMap(map);
    int64_t bits = 0;
    for (auto _ : state) {
        bits = 0;
        for (const MapLeaf& leaf : map.leafs) {
            PvsIterator pvs = map.BeginPvs(leaf.pvsOffset, leaf.pvsLength);
            // Next gives a negative value at the end of the range, and 0 is a valid bit.
            for (int32_t bit = pvs.Next(); bit >= 0; bit = pvs.Next())
                ++bits;
        }
        benchmark::DoNotOptimize(bits);
    }
    state.counters["bits"] = double(bits);
    state.counters["coded bytes"] = double(map.pvsData.count);
}
BENCHMARK(BM_MapPvsIterator)->Unit(benchmark::kMillisecond);

// 10,000 cells on a page of 800 x 800 texels of two layers, four lights each.
void BuildCellBenchMap(MapFile& map)
{
    constexpr int32_t kSide = 800;
    // 100 by 100 cells of 8 x 8 texels each.
    constexpr int32_t kCells = (kSide / 8) * (kSide / 8);
    MapLightmapPage page;
    page.width = page.height = kSide;
    page.kind = kMapLightmapPageStored;
    // Four bytes per texel make 2,560,000 bytes a layer; the data below holds both layers.
    page.layer0Size = page.layer1Size = kSide * kSide * 4;
    map.lightmapPages.Add(page);
    map.lightmapData.SetCount(2 * page.layer0Size);
    map.lightmapData.Fill(0);
    std::mt19937 random(10000);
    // The third value runs from 0.5 to 2.0 over the 16 lights.
    for (int32_t l = 0; l < 16; ++l)
        map.lights.Add(MapLight{0, 0, 0.5f + float(l) * 0.1f});
    map.lightmapCells.Resize(kCells);
    map.cellLights.SetCount(4 * kCells);
    for (int32_t c = 0; c < kCells; ++c) {
        MapLightmapCell& cell = map.lightmapCells[c];
        cell.index = c;
        // A cell reaches its lights through map.indices: cell 3 has firstLight 12, and entries 12
        // to 15 there name cellLights 12 to 15. The count is read before the four entries are
        // added.
        cell.firstLight = map.indices.count;
        cell.lightCount = 4;
        // The mask leaves the top byte its full range and keeps the other three within 0 to 63;
        // the light texels below go up to 127.
        for (int32_t layer = 0; layer < 2; ++layer)
            for (uint32_t& word : cell.baseTexels[layer])
                word = random() & 0xFF3F3F3F;
        for (int32_t k = 0; k < 4; ++k) {
            MapCellLight& light = map.cellLights[4 * c + k];
            light.cell = c;
            // Drawn independently, so two of a cell's four entries may name the same light.
            light.light = int32_t(random() % 16);
            for (int32_t layer = 0; layer < 2; ++layer)
                for (uint32_t& word : light.texels[layer])
                    word = random() & 0xFF7F7F7F;
            map.indices.Add(uint32_t(4 * c + k));
        }
    }
}

void BM_MapRebuildGlobalCell(benchmark::State& state)
{
    StartBuilderBenchModules();
    MapFile map;
    BuildCellBenchMap(map);
    // The map is built before timing starts, and one iteration rebuilds all 10,000 cells in index
    // order.
    for (auto _ : state)
        for (int32_t c = 0; c < map.lightmapCells.count; ++c)
            map.RebuildGlobalCell(c);
    state.SetItemsProcessed(state.iterations() * map.lightmapCells.count);
}
BENCHMARK(BM_MapRebuildGlobalCell)->Unit(benchmark::kMillisecond);

}  // namespace
