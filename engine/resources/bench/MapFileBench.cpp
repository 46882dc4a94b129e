// MapFile::Save and MapFile::Load of a generated map (200,000 packed
// vertices, 60,000 polys in 50 groups with two kd-trees each, four 1024 x
// 1024 pages of two layers, two nav meshes of 20,000 triangles, 500 heap
// objects), compressed, in memory. Beside them in the same run: zlib (the
// system's 32-bit library) inflating the same file's stream with uncompress
// and deflating the uncompressed payload and blob with compress2 at level 9,
// and the project's own Deflate alone over those bytes (one DeflateStream
// write). Each prints MB/s of the uncompressed payload and blob.
//
// Goals: Load (synchronous, unfilter included) within 1.3 times zlib's
// uncompress of the same stream; Save within 1.1 times the project's Deflate
// alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "core/compression/DeflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "engine/objects/Brush.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Mover.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Geom.h"
#include "image/Image.h"

namespace {

// The groups fix the totals: 50 x 4000 vertices, 50 x 1200 polys and, at two triangles a poly,
// 120,000 triangles with 2400 in each group. A poly needs four consecutive vertices, so the vertex
// count per group must stay above 3.
constexpr int32_t kMapBenchGroups = 50;
constexpr int32_t kMapBenchVerticesPerGroup = 4000;    // 200,000 packed vertices
constexpr int32_t kMapBenchPolysPerGroup = 1200;       // 60,000 polys of two triangles
constexpr int32_t kMapBenchPageSide = 1024;
constexpr int32_t kMapBenchPages = 4;
constexpr int32_t kMapBenchCellsPerPage = 64;
constexpr int32_t kMapBenchNavSide = 100;              // 2 x 100 x 100 = 20,000 triangles
constexpr int32_t kMapBenchObjects = 500;

// The function-local static runs the initialisers once, on the first call; later calls do nothing.
// MapBench calls this before it makes a map, because the heaps create their objects through the
// registered engine classes.
void StartMapBenchModules()
{
    static const bool started = [] {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        return true;
    }();
    (void)started;
}

// A balanced tree over count triangles from first on, leaves of 8.
void FillMapBenchTree(KdTree3<int32_t>& tree, const MapFile& map, int32_t first, int32_t count)
{
    // Element t stands for triangle first + t. The element's value is the map-wide triangle index,
    // while the leaves built below list element numbers from 0 to count - 1.
    for (int32_t t = 0; t < count; ++t) {
        Geom::Box3 box;
        // A triangle corner indexes packedVertices, and the packed vertex in turn indexes
        // positions.
        for (int32_t packed : map.triangles[first + t].vertices)
            box.AddPoint(map.positions[map.packedVertices[packed].position]);
        tree.AddElement(box, first + t);
        tree.bounds.AddBox(tree.elementBoxes.Last());
    }
    // An inner node whose two children are still to be built. The work list of these spans takes
    // the place of recursion.
    struct Span {
        int32_t node, begin, end;
    };
    std::vector<Span> work;
    // Makes the subtree root for elements begin to end and returns the reference its parent
    // stores. Up to 8 elements become a leaf at once; a larger range becomes a node with both
    // children at -1 and is queued for the loop below.
    const auto child = [&](int32_t begin, int32_t end) {
        if (end - begin <= 8) {
            // The leaf records leafElements.count as its start, so it must be added before its
            // elements are appended.
            const int32_t leaf = tree.leafs.Add({tree.leafElements.count, end - begin});
            for (int32_t e = begin; e < end; ++e)
                tree.leafElements.Add(e);
            // Leaves and nodes are numbered separately, so a leaf goes through ReferenceOfLeaf
            // while a node's plain index is returned as it is.
            return KdTree3<int32_t>::ReferenceOfLeaf(leaf);
        }
        const int32_t node = tree.nodes.Add({float(begin), 0, -1, -1});
        work.push_back({node, begin, end});
        return node;
    };
    // With more than 8 elements this makes the root, node 0, and queues it. With 8 or fewer the
    // whole tree is one leaf and the loop has nothing to do.
    child(0, count);
    while (!work.empty()) {
        // Copied before the pop, since child pushes onto the same vector and a reference into it
        // would not survive.
        const Span span = work.back();
        work.pop_back();
        // The cut is by element number, not by position in space. For 2400 triangles nine halvings
        // (2400, 1200, 600, 300, 150, 75, then 37 or 38, 18 or 19, 9 or 10) end in leaves of 4 or
        // 5.
        const int32_t middle = (span.begin + span.end) / 2;
        const int32_t below = child(span.begin, middle);
        const int32_t above = child(middle, span.end);
        // Both children are built first and the node is then looked up by index, because child may
        // grow tree.nodes and move its items.
        tree.nodes[span.node].below = below;
        tree.nodes[span.node].above = above;
    }
}

void FillMapBenchGeometry(MapFile& map, std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(-512.0f, 512.0f);
    // Normals come first, as the vertices and planes below pick from these 1000 by index.
    for (int32_t n = 0; n < 1000; ++n) {
        Geom::Vec3 normal(coordinate(random), coordinate(random), coordinate(random));
        normal.Normalize();
        map.normals.Add(normal);
        // Cycling the components of a unit vector keeps its length at 1, so the tangent needs no
        // normalising. It has the same index as its normal.
        map.tangents.Add(Geom::Vec4(normal.y, normal.z, normal.x, 1.0f));
    }
    for (int32_t g = 0; g < kMapBenchGroups; ++g) {
        // The reference stays good through the loop body, which grows the other arrays but not
        // map.groups.
        MapGroup& group = map.groups[map.groups.Add(MapGroup())];
        group.firstPoly = map.polys.count;
        group.polyCount = kMapBenchPolysPerGroup;
        group.origin = Geom::Vec3(float(g) * 100.0f, 0.0f, 0.0f);
        const int32_t base = map.packedVertices.count;
        for (int32_t v = 0; v < kMapBenchVerticesPerGroup; ++v) {
            map.positions.Add(Geom::Vec3(coordinate(random), coordinate(random), coordinate(random)));
            // Each vertex adds two texture coordinates in a row, so the second set is at uv + 1.
            const int32_t uv = map.uvs.Add(Geom::Vec2(float(v % 64) / 64.0f, float(v / 64) / 64.0f));
            // The second set uses a 63 x 63 grid, which holds 3969 vertices. From v = 3969 on, v /
            // 63 is 63 and the remainder starts again at row 0.
            map.uvs.Add(Geom::Vec2(float(v % 63) / 63.0f, float(v / 63 % 63) / 63.0f));
            const int32_t normal = int32_t(random() % 1000);
            map.packedVertices.Add(MapPackedVertex{map.positions.count - 1, normal, normal, uv, uv + 1,
                                                   0xFF000000u, -1, 0});
        }
        map.vertexBufferSizes.Add(kMapBenchVerticesPerGroup);
        for (int32_t p = 0; p < kMapBenchPolysPerGroup; ++p) {
            // Polys step by three vertices, so a poly's fourth corner is the next one's first. The
            // last p, 1199, gives 3597, below the divisor 3997. The remainder is at most 3996,
            // which keeps corner + 3 inside the group's 4000 vertices for larger poly counts too.
            const int32_t corner = base + (3 * p) % (kMapBenchVerticesPerGroup - 3);
            // Taken before the poly is added, so it is the index the poly will have, which both of
            // its triangles store.
            const int32_t poly = map.polys.count;
            Geom::Box3 bounds;
            for (int32_t k = 0; k < 4; ++k)
                bounds.AddPoint(map.positions[map.packedVertices[corner + k].position]);
            const int32_t plane = map.planes.Add(Geom::Plane3(map.normals[poly % 1000], float(p)));
            // The first triangle is the current triangle count, so the poly must be added before
            // its two triangles. The remainders keep p % 40 within the 40 material names added at
            // the end and poly % 4 within the four pages.
            map.polys.Add(MapPoly{map.triangles.count, plane, 2, uint16_t(p % 40), int16_t(poly % kMapBenchPages),
                                  uint16_t(g), 0x2u, 0u, bounds});
            // The four corners are split along the diagonal from corner to corner + 2, which both
            // triangles share.
            map.triangles.Add(MapTriangle{{corner, corner + 1, corner + 2}, poly, -1});
            map.triangles.Add(MapTriangle{{corner, corner + 2, corner + 3}, poly, -1});
        }
        // A group's triangles lie in one run, so its first poly's first triangle and a count of
        // 2400 describe them all. Both trees are built over the same run and hold the same data.
        FillMapBenchTree(group.renderTree, map, map.polys[group.firstPoly].firstTriangle, 2 * kMapBenchPolysPerGroup);
        FillMapBenchTree(group.collisionTree, map, map.polys[group.firstPoly].firstTriangle,
                         2 * kMapBenchPolysPerGroup);
    }
    for (int32_t m = 0; m < 40; ++m)
        map.strings.Add(String::FromFormat("Materials/bench/material%02d", m));
}

// Smooth light with a little noise, as baked pages look.
void FillMapBenchLightmaps(MapFile& map, std::mt19937& random)
{
    const int32_t layerBytes = kMapBenchPageSide * kMapBenchPageSide * 4;
    // Two layers of 4,194,304 bytes for each of four pages make 33,554,432 bytes. The array gets
    // its full size before the texel pointer is taken, since growing it later could move the data.
    map.lightmapData.SetCount(kMapBenchPages * 2 * layerBytes);
    uint8_t* texel = map.lightmapData.items;
    for (int32_t p = 0; p < kMapBenchPages; ++p) {
        MapLightmapPage& page = map.lightmapPages[map.lightmapPages.Add(MapLightmapPage())];
        page.width = page.height = kMapBenchPageSide;
        page.kind = kMapLightmapPageStored;
        // The offsets must match the order in which texel walks the array: page, layer, row,
        // column. Page 1 starts at byte 8,388,608.
        page.offset = p * 2 * layerBytes;
        page.layer0Size = page.layer1Size = layerBytes;
        for (int32_t layer = 0; layer < 2; ++layer)
            for (int32_t y = 0; y < kMapBenchPageSide; ++y)
                for (int32_t x = 0; x < kMapBenchPageSide; ++x, texel += 4) {
                    // One random word serves a whole texel: bits 0 and 1 disturb the first byte,
                    // bits 2 and 3 the second, and bits 4 to 6 the fourth byte of layer 1.
                    const uint32_t noise = random();
                    texel[0] = uint8_t((x >> 3) + (noise & 3));
                    texel[1] = uint8_t((y >> 2) + (noise >> 2 & 3));
                    // The cast keeps the low 8 bits. In layer 1 the last texel gives 255 + 40 =
                    // 295, stored as 39.
                    texel[2] = uint8_t(((x + y) >> 3) + layer * 40);
                    texel[3] = uint8_t(layer ? 128 + (noise >> 4 & 7) : 255);
                }
        for (int32_t c = 0; c < kMapBenchCellsPerPage; ++c) {
            MapLightmapCell& cell = map.lightmapCells[map.lightmapCells.Add(MapLightmapCell())];
            cell.page = p;
            // The divisor works out from left to right as 128 x 128 = 16,384 cells of 8 x 8
            // texels. The largest product is 63 x 97 = 6111, so the 64 indices on a page are all
            // different.
            cell.index = c * 97 % (kMapBenchPageSide / 8 * kMapBenchPageSide / 8);
            cell.firstLight = map.indices.count;
            cell.lightCount = 4;
            for (int32_t l = 0; l < 4; ++l) {
                // The index of the cell light added on the next line, so the two must stay in this
                // order. The cell's four entries follow each other from firstLight on.
                map.indices.Add(uint32_t(map.cellLights.count));
                MapCellLight& cellLight = map.cellLights[map.cellLights.Add(MapCellLight())];
                cellLight.cell = map.lightmapCells.count - 1;
                cellLight.light = l;
                for (auto& layerTexels : cellLight.texels)
                    for (uint32_t& word : layerTexels)
                        word = random();
            }
        }
    }
    // The same links the other way round: each light lists its cell lights in map.indices. This
    // needs the finished cellLights array, so it follows the pages. There are 4 x 64 x 4 = 1024
    // cell lights, 256 for each light.
    for (int32_t l = 0; l < 4; ++l) {
        MapLight light{map.indices.count, 0, 1.0f};
        for (int32_t i = 0; i < map.cellLights.count; ++i)
            if (map.cellLights[i].light == l) {
                map.indices.Add(uint32_t(i));
                ++light.cellLightCount;
            }
        map.lights.Add(light);
    }
    // The pages are held as they are, so the stored size equals the raw size.
    map.lightmapSizeRaw = map.lightmapSizeStored = uint32_t(map.lightmapData.count);
}

// Builds a square grid of 100 x 100 cells, each cut into two triangles along its diagonal. The two
// meshes of the map differ in their agent radius alone.
MapNavMesh MapBenchNavMesh(float radius)
{
    MapNavMesh mesh;
    mesh.agentRadius = radius;
    mesh.agentHeight = 2.0f;
    mesh.gridBounds = Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(kMapBenchNavSide, kMapBenchNavSide, 4));
    mesh.tileSize = 16;
    const int32_t side = kMapBenchNavSide;
    for (int32_t y = 0; y <= side; ++y)
        for (int32_t x = 0; x <= side; ++x)
            mesh.vertices.Add(Geom::Vec3(float(x), float(y), float((x * y) % 3) * 0.1f));
    mesh.regions.Add(MapNavRegion{0, {0, 0, 0}});
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // Rows have side + 1 vertices but side cells, hence the two strides. A cell's lower
            // triangle is the even number t, its upper one t + 1.
            const int32_t v = y * (side + 1) + x;
            const int32_t t = 2 * (y * side + x);
            // Edge k runs from corner k to k + 1. The lower triangle: bottom,
            // right, diagonal; the upper one: diagonal, top, left.
            const int32_t below = y > 0 ? t - 2 * side + 1 : -1;
            // A neighbour is the triangle that holds the shared edge: the upper one of the cells
            // below and to the right, the lower one of those above and to the left. Cell (1, 1)
            // has t = 202 and the neighbours 3, 205, 402 and 200. Edges on the border get -1.
            const int32_t right = x + 1 < side ? t + 3 : -1;
            const int32_t above = y + 1 < side ? t + 2 * side : -1;
            const int32_t left = x > 0 ? t - 2 : -1;
            mesh.triangles.Add(MapNavTriangle{{v, v + 1, v + side + 2}, {below, right, t + 1}, 0, 0});
            mesh.triangles.Add(MapNavTriangle{{v, v + side + 2, v + side + 1}, {t, above, left}, 0, 0});
        }
    mesh.runs.Add(MapNavTriangleRun{0, mesh.triangles.count, 1.0f, 0});
    return mesh;
}

void FillMapBenchBsp(MapFile& map)
{
    // A chain of 64 nodes and 64 leafs over the world's polys.
    const int32_t leafs = 64;
    for (int32_t i = 0; i < leafs; ++i) {
        // Each node links to the one before and the one after; node 0 has no predecessor and node
        // 63 no successor, written as -1. The fourth field is a leaf number on the last node and
        // -1 on the others.
        map.bspNodes.Add(MapBspNode{i - 1, i + 1 < leafs ? i + 1 : -1, -1, i + 1 < leafs ? -1 : i, i});
        // Leaf i lists polys 16 * i to 16 * i + 15. The 64 leaves reach poly 1023, still inside
        // the first group's 1200.
        const int32_t first = map.indices.count;
        for (int32_t p = 0; p < 16; ++p)
            map.indices.Add(uint32_t(i * 16 + p));
        const int32_t pvs = map.pvsData.count;
        // Eight bytes give each leaf 64 bits, one for each of the 64 leaves. The values are a
        // running pattern cut to 8 bits.
        for (int32_t b = 0; b < 8; ++b)
            map.pvsData.Add(uint8_t(i * 8 + b));
        map.leafs.Add(MapLeaf{-1, 0, 0, first, 0, pvs, 8, 0, 0, Geom::Box3(), first, 16});
    }
}

void FillMapBenchHeap(MapFile& map)
{
    for (int32_t i = 0; i < kMapBenchObjects; ++i) {
        Core::Object* object = nullptr;
        // The classes take turns, which gives 167 brushes, 167 movers and 166 lights.
        switch (i % 3) {
        case 0: object = map.mapHeap->CreateObject(Engine::Brush::StaticClass()->className, false); break;
        case 1: object = map.mapHeap->CreateObject(Engine::Mover::StaticClass()->className, false); break;
        default: object = map.mapHeap->CreateObject(Engine::Light::StaticClass()->className, false); break;
        }
        // The test is on the class and not on the case, so an object of a class derived from Brush
        // also gets a group. The remainder keeps that index within the 50 groups.
        if (object->IsA(Engine::Brush::StaticClass()))
            static_cast<Engine::Brush*>(object)->mapBrush = i % kMapBenchGroups;
    }
    map.metaHeap->CreateObject(Engine::MapInfo::StaticClass()->className, false);
}

// What the benchmarks share. The map stays alive because the save benchmark writes it again in
// each iteration.
struct MapBenchFiles {
    std::unique_ptr<MapFile> map;
    std::vector<uint8_t> compressed;               // the map's file, compressed
    std::vector<uint8_t> payload;                  // payload and blob, uncompressed
};

const MapBenchFiles& MapBench()
{
    // Built once, by the first benchmark to ask. Each benchmark calls MapBench before its timing
    // loop, so the generation is not measured.
    static const MapBenchFiles files = [] {
        StartMapBenchModules();
        MapBenchFiles f;
        f.map = std::make_unique<MapFile>();
        MapFile& map = *f.map;
        // Bound before the heaps exist, so that the hook is in place when the objects are created.
        map.objectHook.BindFunction(&NullDelegateHooks::Install);
        map.CreateObjectHeaps();
        // The fixed seed gives the same numbers in each run, which keeps results comparable.
        // Geometry and lightmaps draw from the one generator in turn, so changing their order or
        // their number of draws changes the map.
        std::mt19937 random(20);
        FillMapBenchGeometry(map, random);
        FillMapBenchLightmaps(map, random);
        map.navMeshes.Add(MapBenchNavMesh(0.5f));
        map.navMeshes.Add(MapBenchNavMesh(1.0f));
        FillMapBenchBsp(map);
        FillMapBenchHeap(map);
        MemoryStream compressed, plain;
        if (!map.Save(compressed, true) || !map.Save(plain, false))
            std::fprintf(stderr, "MapFileBench: the generated map does not save\n");
        f.compressed.assign(compressed.GetData(), compressed.GetData() + compressed.GetSize());
        // The first 16 bytes are left out, just as the zlib benchmark starts 16 bytes into the
        // compressed file. Both then cover the same content.
        f.payload.assign(plain.GetData() + 16, plain.GetData() + plain.GetSize());
        std::printf("generated map: %.1f MB payload and blob, %.1f MB compressed\n", double(f.payload.size()) / 1e6,
                    double(f.compressed.size()) / 1e6);
        return f;
    }();
    return files;
}

void SetMapBenchBytes(benchmark::State& state)
{
    // Loading, saving and the plain codecs all count the uncompressed bytes, so their MB/s can be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * int64_t(MapBench().payload.size()));
}

void BM_MapFileLoad(benchmark::State& state)
{
    const MapBenchFiles& files = MapBench();
    for (auto _ : state) {
        // A new map and stream for each iteration, so making and destroying the MapFile is part of
        // the time.
        MapFile map;
        map.objectHook.BindFunction(&NullDelegateHooks::Install);
        MemoryStream in = MemoryStream::FromBuffer(files.compressed.data(), int32_t(files.compressed.size()));
        if (!map.Load(in, false, false))
            state.SkipWithError("the map does not load");
    }
    SetMapBenchBytes(state);
}
BENCHMARK(BM_MapFileLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MapFileUncompressZlib(benchmark::State& state)
{
    const MapBenchFiles& files = MapBench();
    std::vector<uint8_t> out(files.payload.size());
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in size and writes back the number of bytes
        // produced, so it must be set again before each call.
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, files.compressed.data() + 16, uLong(files.compressed.size() - 16)) != Z_OK ||
            size != out.size())
            state.SkipWithError("zlib does not inflate the map");
    }
    SetMapBenchBytes(state);
}
BENCHMARK(BM_MapFileUncompressZlib)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MapFileSave(benchmark::State& state)
{
    MapFile& map = *MapBench().map;
    for (auto _ : state) {
        MemoryStream out;
        // Room for the known result plus 1 MiB, so that growing the buffer does not weigh on the
        // time. The Deflate benchmark reserves the same amount to keep the comparison even.
        out.Reserve(int32_t(MapBench().compressed.size()) + (1 << 20));
        if (!map.Save(out, true))
            state.SkipWithError("the map does not save");
    }
    SetMapBenchBytes(state);
}
BENCHMARK(BM_MapFileSave)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MapFileDeflateAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& payload = MapBench().payload;
    for (auto _ : state) {
        MemoryStream out;
        out.Reserve(int32_t(MapBench().compressed.size()) + (1 << 20));
        // The same compression level as MapFile, so the difference to BM_MapFileSave is the cost
        // of the save's own work.
        DeflateStream deflate(&out, Deflate::FormatZlib, MapFile::kCompressionLevel);
        // Close ends the compressed stream and so belongs to the timed work.
        if (!deflate.WriteAll(payload.data(), int32_t(payload.size())) || !deflate.Close())
            state.SkipWithError("deflate failed");
    }
    SetMapBenchBytes(state);
}
BENCHMARK(BM_MapFileDeflateAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MapFileCompressZlib(benchmark::State& state)
{
    const std::vector<uint8_t>& payload = MapBench().payload;
    // compressBound gives the largest size compress2 can produce for this input, so the output
    // cannot run out of room.
    std::vector<uint8_t> out(compressBound(uLong(payload.size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        if (compress2(out.data(), &size, payload.data(), uLong(payload.size()), 9) != Z_OK)
            state.SkipWithError("zlib does not deflate the map");
    }
    SetMapBenchBytes(state);
}
BENCHMARK(BM_MapFileCompressZlib)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
