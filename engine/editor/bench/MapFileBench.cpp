// The editor map file against its references, in one run: a generated map of
// 100,000 quadrilaterals in 200 groups, a small BSP tree and two page lists
// of two 1024 x 1024 lightmap pages.
//
//   records     the group records and the tree through the compressed block
//               (what Save and Load do with them, level 0), and through
//               memory alone, against fwrite and fread of the same bytes
//               through stdio and a temporary file
//   pages       the four pages encoded by Save's parallel jobs (a map with
//               the pages alone) at 1, 2 and 4 workers, against libpng
//               encoding them one after another at level 0 with the same
//               filter and decoding them again
//   whole       Save and Load of the whole map into and from memory
//
// Goals: the records within 3 times the stdio copy, the parallel page
// encoding faster than serial libpng from two workers on, the whole Load
// within 2 times the sum of the two references.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/compression/DeflateStream.h"
#include "core/compression/InflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMapFileVersion.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "image/tests/PngTestSupport.h"

namespace {

constexpr int32_t kMapFileBenchGroups = 200;
constexpr int32_t kMapFileBenchPolysPerGroup = 500;  // 100,000 in all
constexpr int32_t kMapFileBenchPageSide = 1024;

Bitmap MapFileBenchPage(int32_t seed)
{
    Bitmap page(kMapFileBenchPageSide, kMapFileBenchPageSide);
    for (int32_t y = 0; y < kMapFileBenchPageSide; ++y)
        for (int32_t x = 0; x < kMapFileBenchPageSide; ++x)
            page.Row(y)[x] = 0xFF000000u | uint32_t(((x + seed) & 255) << 16 | ((y * 3) & 255) << 8 | ((x ^ y) & 255));
    return page;
}

void AddMapFileBenchPages(EdMap& map)
{
    map.lightmapPageListCount = 2;
    for (int32_t list = 0; list < 2; ++list)
        for (int32_t page = 0; page < 2; ++page)
            map.lightmapPages[list].Add(MapFileBenchPage(list * 2 + page));
}

EditorBenchMap& MapFileBenchMap()
{
    static EditorBenchMap* scene = [] {
        StartEditorBenchModules();
        auto* s = new EditorBenchMap();
        EdMap& map = s->map;
        map.FindOrAddMaterial(String("Textures/floor"));
        for (int32_t g = 0; g < kMapFileBenchGroups; ++g) {
            EdBrush& group = *map.groups[map.AddGroup()];
            for (int32_t i = 0; i < kMapFileBenchPolysPerGroup; ++i) {
                const float x = float(i % 25), y = float(i / 25), z = float(g);
                const Geom::Vec3 corners[4] = {{x, y, z}, {x, y + 1, z}, {x + 1, y + 1, z}, {x + 1, y, z}};
                EdPoly poly;
                for (const Geom::Vec3& corner : corners) {
                    EdVertex v;
                    v.Clear();
                    v.pos = corner;
                    v.uv = Geom::Vec2(corner.x * 0.25f, corner.y * 0.25f);
                    v.normal = Geom::Vec3(0, 0, 1);
                    poly.verts.Add(v);
                }
                poly.FitPlane(0.01f);
                poly.UpdateBounds();
                poly.material = 0;
                group.polys.Add(poly);
            }
            group.ComputeBounds();
        }
        map.BuildBsp(0, 0, 1);                     // the world box's tree
        AddMapFileBenchPages(map);
        return s;
    }();
    return *scene;
}

// The group records and the tree as the compressed block holds them, raw.
const std::vector<uint8_t>& MapFileBenchRecordBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        EdMap& map = MapFileBenchMap().map;
        MemoryStream stream;
        for (const Ref<EdBrush>& group : map.groups)
            group->Write(stream);
        map.bsp.Write(stream);
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
    }();
    return bytes;
}

void BM_MapFileRecordsSaveLoad(benchmark::State& state)
{
    EdMap& map = MapFileBenchMap().map;
    for (auto _ : state) {
        MemoryStream block;
        {
            DeflateStream deflater(&block, Deflate::FormatZlib, 0);
            for (const Ref<EdBrush>& group : map.groups)
                group->Write(deflater);
            map.bsp.Write(deflater);
            deflater.Close();
        }
        block.Rewind();
        InflateStream inflater(&block, Inflate::FormatZlib, false);
        for (int32_t g = 0; g < map.groups.count; ++g) {
            EdBrush group;
            if (!group.Read(inflater, kEdMapFileVersion)) {
                state.SkipWithError("group read failed");
                return;
            }
        }
        BspTree tree;
        if (!tree.Read(inflater, kEdMapFileVersion)) {
            state.SkipWithError("tree read failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MapFileBenchRecordBytes().size()) * 2);
}
BENCHMARK(BM_MapFileRecordsSaveLoad)->Unit(benchmark::kMillisecond);

// The same records through memory alone: the record format's own share,
// without the compressor.
void BM_MapFileRecordsUncompressed(benchmark::State& state)
{
    EdMap& map = MapFileBenchMap().map;
    for (auto _ : state) {
        MemoryStream block;
        for (const Ref<EdBrush>& group : map.groups)
            group->Write(block);
        map.bsp.Write(block);
        block.Rewind();
        for (int32_t g = 0; g < map.groups.count; ++g) {
            EdBrush group;
            if (!group.Read(block, kEdMapFileVersion)) {
                state.SkipWithError("group read failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MapFileBenchRecordBytes().size()) * 2);
}
BENCHMARK(BM_MapFileRecordsUncompressed)->Unit(benchmark::kMillisecond);

void BM_MapFileRecordsStdioReference(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = MapFileBenchRecordBytes();
    std::vector<uint8_t> back(bytes.size());
    for (auto _ : state) {
        std::FILE* file = std::tmpfile();
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            state.SkipWithError("fwrite failed");
            return;
        }
        std::rewind(file);
        if (std::fread(back.data(), 1, back.size(), file) != back.size()) {
            state.SkipWithError("fread failed");
            return;
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()) * 2);
}
BENCHMARK(BM_MapFileRecordsStdioReference)->Unit(benchmark::kMillisecond);

// Save of a map holding only the pages: the parallel encoding and its copy.
void BM_MapFilePagesSave(benchmark::State& state)
{
    static EditorBenchMap* pagesOnly = [] {
        MapFileBenchMap();
        auto* s = new EditorBenchMap();
        AddMapFileBenchPages(s->map);
        return s;
    }();
    JobSystem::Global()->Start(int32_t(state.range(0)));
    for (auto _ : state) {
        MemoryStream out;
        if (!pagesOnly->map.Save(out)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    JobSystem::Global()->Start(1);
}
BENCHMARK(BM_MapFilePagesSave)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapFilePagesLibpngReference(benchmark::State& state)
{
    std::vector<PngTest::LibpngImage> images;
    EdMap& map = MapFileBenchMap().map;
    for (int32_t list = 0; list < 2; ++list)
        for (const Bitmap& page : map.lightmapPages[list]) {
            PngTest::LibpngImage image;
            image.width = page.Width();
            image.height = page.Height();
            image.colorType = PNG_COLOR_TYPE_RGB;
            image.filters = PNG_FILTER_PAETH;
            image.level = 0;
            for (int32_t y = 0; y < image.height; ++y)
                for (int32_t x = 0; x < image.width; ++x) {
                    const uint32_t p = page.Row(y)[x];
                    image.rows.push_back(uint8_t(p >> 16));
                    image.rows.push_back(uint8_t(p >> 8));
                    image.rows.push_back(uint8_t(p));
                }
            images.push_back(std::move(image));
        }
    for (auto _ : state) {
        for (const PngTest::LibpngImage& image : images) {
            const PngTest::Bytes file = PngTest::WriteWithLibpng(image);
            int32_t w = 0, h = 0;
            std::vector<uint32_t> pixels;
            if (file.empty() || !PngTest::DecodeWithLibpng(file, w, h, pixels)) {
                state.SkipWithError("libpng failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_MapFilePagesLibpngReference)->Unit(benchmark::kMillisecond);

void BM_MapFileSave(benchmark::State& state)
{
    EdMap& map = MapFileBenchMap().map;
    JobSystem::Global()->Start(int32_t(state.range(0)));
    int64_t size = 0;
    for (auto _ : state) {
        MemoryStream out;
        if (!map.Save(out)) {
            state.SkipWithError("save failed");
            return;
        }
        size = out.GetSize();
    }
    JobSystem::Global()->Start(1);
    state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_MapFileSave)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapFileLoad(benchmark::State& state)
{
    static const std::vector<uint8_t> file = [] {
        MemoryStream out;
        MapFileBenchMap().map.Save(out);
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    }();
    EditorBenchMap target;
    for (auto _ : state) {
        MemoryStream in = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        if (!target.map.Load(in)) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(BM_MapFileLoad)->Unit(benchmark::kMillisecond);

}  // namespace
