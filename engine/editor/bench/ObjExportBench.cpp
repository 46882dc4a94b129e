// Speed of the OBJ writer: EdMap::ExportObj of a generated map of 100,000
// quadrilaterals (a grid with shared corners, eight materials) through a
// BufferedStream of 8192 bytes over a File, against a plain fprintf loop that
// writes the same v, vt and f lines from prepared arrays into the same folder;
// both in MB per second. The time assimp needs to load the written file is
// reported beside them for information. Goal: the writer within 1.5 times the
// fprintf loop's time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "core/system/Core.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/EngineClasses.h"
#include "engine/resources/MaterialCache.h"
#include "geom/Geom.h"
#include "image/Image.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr int32_t kObjBenchColumns = 400;
constexpr int32_t kObjBenchRows = 250;             // 100,000 quadrilaterals
constexpr int32_t kObjBenchMaterials = 8;
constexpr float kObjBenchSpacing = 0.37f;          // world units between grid lines: decimals to print

// The map and, for the fprintf loop, the same output prepared as arrays.
struct ObjBenchScene {
    MaterialCache cache;
    ModelDefs defs;
    EdMap* map = nullptr;
    std::vector<Geom::Vec3> positions;             // as written: (x, z, -y)
    std::vector<Geom::Vec2> uvs;                   // as written: (u, 1 - v)
    std::vector<std::array<int32_t, 8>> faces;     // per face four position / texture pairs, last to first
    std::vector<int32_t> faceMaterials;
    std::string folder;
};

int32_t GridIndex(int32_t column, int32_t row)
{
    return row * (kObjBenchColumns + 1) + column;
}

ObjBenchScene& BenchObjScene()
{
    static ObjBenchScene* scene = [] {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        auto* s = new ObjBenchScene();
        s->map = new EdMap(&s->cache, &s->defs);
        s->folder = std::filesystem::temp_directory_path().string();
        int32_t materials[kObjBenchMaterials];
        for (int32_t m = 0; m < kObjBenchMaterials; ++m)
            materials[m] = s->map->FindOrAddMaterial(String::FromFormat("Textures/wall_%d", m));
        // The quads in map order; the prepared arrays number each grid point
        // at its first use, as the writer's welding does, and list the faces
        // grouped by material, as the writer sorts them.
        EdBrush& group = *s->map->groups[0];
        std::vector<int32_t> writtenIndex(size_t((kObjBenchColumns + 1) * (kObjBenchRows + 1)), 0);
        std::vector<std::vector<std::array<int32_t, 8>>> facesByMaterial(kObjBenchMaterials);
        for (int32_t row = 0; row < kObjBenchRows; ++row)
            for (int32_t column = 0; column < kObjBenchColumns; ++column) {
                const int32_t corners[4] = {GridIndex(column, row), GridIndex(column, row + 1),
                                            GridIndex(column + 1, row + 1), GridIndex(column + 1, row)};
                EdPoly poly;
                std::array<int32_t, 8> face{};
                for (int32_t k = 0; k < 4; ++k) {
                    const float x = float(corners[k] % (kObjBenchColumns + 1)) * kObjBenchSpacing;
                    const float y = float(corners[k] / (kObjBenchColumns + 1)) * kObjBenchSpacing;
                    EdVertex v;
                    v.Clear();
                    v.pos = Geom::Vec3(x, y, 0.0f);
                    v.uv = Geom::Vec2(x * 0.25f, y * 0.25f);
                    poly.verts.Add(v);
                    int32_t& index = writtenIndex[size_t(corners[k])];
                    if (index == 0) {
                        s->positions.push_back(Geom::Vec3(x, 0.0f, -y));
                        s->uvs.push_back(Geom::Vec2(x * 0.25f, 1.0f - y * 0.25f));
                        index = int32_t(s->positions.size());
                    }
                    face[size_t(2 * (3 - k))] = face[size_t(2 * (3 - k) + 1)] = index;
                }
                const int32_t m = (row / 16) % kObjBenchMaterials;
                poly.flags = PF_STRUCTURAL;
                poly.material = materials[m];
                group.polys.Add(poly);
                facesByMaterial[size_t(m)].push_back(face);
            }
        for (int32_t m = 0; m < kObjBenchMaterials; ++m)
            for (const auto& face : facesByMaterial[size_t(m)]) {
                s->faces.push_back(face);
                s->faceMaterials.push_back(materials[m]);
            }
        return s;
    }();
    return *scene;
}

void BM_ExportObj(benchmark::State& state)
{
    ObjBenchScene& scene = BenchObjScene();
    const String path(String::FromFormat("%s/bench_export.obj", scene.folder.c_str()));
    int64_t bytes = 0;
    for (auto _ : state) {
        File file;
        if (!file.OpenWrite(path, 1)) {
            state.SkipWithError("cannot create the output file");
            return;
        }
        BufferedStream buffered(&file, 8192);
        ObjExportOptions options;
        options.stream = &buffered;
        options.flags = OBJ_NO_NORMALS;
        if (!scene.map->ExportObj(options) || !buffered.Flush()) {
            state.SkipWithError("export failed");
            return;
        }
        bytes = file.Tell();
        buffered.Close();
        file.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ExportObj)->Unit(benchmark::kMillisecond);

void BM_FprintfLoop(benchmark::State& state)
{
    ObjBenchScene& scene = BenchObjScene();
    const std::string path = scene.folder + "/bench_fprintf.obj";
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            state.SkipWithError("cannot create the output file");
            return;
        }
        std::fprintf(out, "o world\n");
        for (const Geom::Vec3& p : scene.positions)
            std::fprintf(out, "v %0.6f %0.6f %0.6f\n", double(p.x), double(p.y), double(p.z));
        for (const Geom::Vec2& t : scene.uvs)
            std::fprintf(out, "vt %0.6f %0.6f\n", double(t.x), double(t.y));
        std::fprintf(out, "g structural\n");
        int32_t material = -1;
        for (size_t i = 0; i < scene.faces.size(); ++i) {
            if (scene.faceMaterials[i] != material) {
                material = scene.faceMaterials[i];
                std::fprintf(out, "usemtl Textures/wall_%d\n", material - 1);
            }
            const auto& f = scene.faces[i];
            std::fprintf(out, "f %d/%d %d/%d %d/%d %d/%d\n", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        }
        std::fprintf(out, "g detail\ng detail_bothsided\n");
        bytes = std::ftell(out);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FprintfLoop)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_ASSIMP)
// For information: assimp reading what BM_ExportObj wrote.
void BM_AssimpLoadExport(benchmark::State& state)
{
    ObjBenchScene& scene = BenchObjScene();
    const std::string path = scene.folder + "/bench_export.obj";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("run BM_ExportObj first");
        return;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* loaded = importer.ReadFile(path, aiProcess_ValidateDataStructure);
        if (!loaded) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(loaded->mNumMeshes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_AssimpLoadExport)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
