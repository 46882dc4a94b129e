// EdMap::BuildMapGroup of a generated group of 100,000 polygons (terraced
// floor blocks of 8 x 8 cells, quads and triangle pairs in alternate rows,
// five materials, four lightmap pages) against assimp's post-processing of
// the same polygons as one mesh (aiProcess_Triangulate |
// aiProcess_JoinIdenticalVertices | aiProcess_ImproveCacheLocality), both in
// each iteration. The mesh reaches assimp as "assbin" bytes exported at
// set-up and read back untimed before each post-processing, so only the
// post-processing is timed.
//
// The iteration time is the group build's (it also sorts, clusters, merges
// and builds two kd-trees); counters: assimp's time, the ratio, and the
// compiled polygon and triangle counts. The label carries a checksum of the
// build, which a speed-up must keep: the compiled map's payload bytes (vertex
// data, triangles, polygons, the group record with both trees) and the
// export map.
// Goal: the group build within 2 times assimp's post-processing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/containers/Hash.h"
#include "core/io/MemoryStream.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/bench/EditorBenchSupport.h"
#include "engine/resources/map/MapFile.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr int32_t kGroupBenchPolygons = 100000;
constexpr int32_t kGroupBenchColumns = 200;
constexpr int32_t kGroupBenchBlock = 8;           // cells per terrace side
constexpr int32_t kGroupBenchMaterials = 5;
constexpr int32_t kGroupBenchPages = 4;

using GroupBenchClock = std::chrono::steady_clock;

float TerraceHeight(int32_t column, int32_t row)
{
    const uint32_t block = uint32_t(column / kGroupBenchBlock) * 7919u + uint32_t(row / kGroupBenchBlock) * 104729u;
    return float((block * 2654435761u) >> 28);
}

EdPoly GroupBenchPolygon(std::initializer_list<Geom::Vec3> corners, int32_t column, int32_t row)
{
    EdPoly poly;
    poly.Build(std::span<const Geom::Vec3>(corners.begin(), corners.size()), PLANE_EPSILON);
    const int32_t block = column / kGroupBenchBlock + row / kGroupBenchBlock;
    poly.material = block % kGroupBenchMaterials;
    poly.lightmapIndex = block % kGroupBenchPages;
    for (EdVertex& v : poly.verts) {
        v.uv = Geom::Vec2(v.pos.x * 0.125f, v.pos.y * 0.125f);
        v.lightmapUv = Geom::Vec2(v.pos.x / kGroupBenchColumns, v.pos.y / kGroupBenchColumns);
        v.normal = poly.plane.n;
        v.tangent = Geom::Vec4(1.0f, 0.0f, 0.0f, 1.0f);
        v.alpha = 0xFFFF;
    }
    return poly;
}

// Even rows hold one quad per cell, odd rows two triangles, until the count
// is reached.
void FillGroupBenchPolygons(EdBrush& group)
{
    for (int32_t row = 0; group.polys.count < kGroupBenchPolygons; ++row) {
        for (int32_t column = 0; column < kGroupBenchColumns && group.polys.count < kGroupBenchPolygons; ++column) {
            const float x = float(column), y = float(row), z = TerraceHeight(column, row);
            const Geom::Vec3 a(x, y, z), b(x, y + 1, z), c(x + 1, y + 1, z), d(x + 1, y, z);
            if (row % 2 == 0) {
                group.polys.Add(GroupBenchPolygon({a, b, c, d}, column, row));
            } else {
                group.polys.Add(GroupBenchPolygon({a, b, c}, column, row));
                group.polys.Add(GroupBenchPolygon({a, c, d}, column, row));
            }
        }
    }
    group.ComputeBounds();
}

struct GroupBenchScene {
    EditorBenchMap edited;
    int32_t group = -1;
    std::string assbin;                          // the same polygons for assimp
    std::string failure;
};

#if defined(ENGINE_HAVE_ASSIMP)
// One mesh, every polygon a face over its own corners, as the editor keeps them.
aiScene* GroupBenchAssimpScene(const EdBrush& group)
{
    int32_t corners = 0;
    for (const EdPoly& poly : group.polys)
        corners += poly.verts.count;
    auto* mesh = new aiMesh();
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    mesh->mNumVertices = uint32_t(corners);
    mesh->mVertices = new aiVector3D[corners];
    mesh->mNormals = new aiVector3D[corners];
    mesh->mTextureCoords[0] = new aiVector3D[corners];
    mesh->mTextureCoords[1] = new aiVector3D[corners];
    mesh->mNumUVComponents[0] = mesh->mNumUVComponents[1] = 2;
    mesh->mNumFaces = uint32_t(group.polys.count);
    mesh->mFaces = new aiFace[group.polys.count];
    int32_t next = 0;
    for (int32_t p = 0; p < group.polys.count; ++p) {
        const EdPoly& poly = group.polys[p];
        aiFace& face = mesh->mFaces[p];
        face.mNumIndices = uint32_t(poly.verts.count);
        face.mIndices = new unsigned int[poly.verts.count];
        for (int32_t k = 0; k < poly.verts.count; ++k, ++next) {
            const EdVertex& v = poly.verts[k];
            face.mIndices[k] = uint32_t(next);
            mesh->mVertices[next] = aiVector3D(v.pos.x, v.pos.y, v.pos.z);
            mesh->mNormals[next] = aiVector3D(v.normal.x, v.normal.y, v.normal.z);
            mesh->mTextureCoords[0][next] = aiVector3D(v.uv.x, v.uv.y, 0.0f);
            mesh->mTextureCoords[1][next] = aiVector3D(v.lightmapUv.x, v.lightmapUv.y, 0.0f);
        }
    }
    auto* scene = new aiScene();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{mesh};
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    return scene;
}

void ExportAssbin(GroupBenchScene& scene)
{
    aiScene* assimpScene = GroupBenchAssimpScene(*scene.edited.map.groups[scene.group]);
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(assimpScene, "assbin");
    if (blob)
        scene.assbin.assign(static_cast<const char*>(blob->data), blob->size);
    else
        scene.failure = std::string("assbin export failed: ") + exporter.GetErrorString();
    delete assimpScene;
}
#endif

GroupBenchScene& Scene()
{
    static GroupBenchScene* scene = [] {
        StartEditorBenchModules();
        auto* made = new GroupBenchScene();
        made->group = made->edited.map.AddGroup();
        FillGroupBenchPolygons(*made->edited.map.groups[made->group]);
#if defined(ENGINE_HAVE_ASSIMP)
        ExportAssbin(*made);
#endif
        return made;
    }();
    return *scene;
}

// 0 when the payload cannot be written.
uint32_t BuildChecksum(const MapFile& file, const HashMap<int32_t, int32_t>& exportMap)
{
    MemoryStream payload;
    if (!file.SavePayload(payload))
        return 0;
    uint32_t hash = HashBytes(payload.GetData(), size_t(payload.GetSize()));
    for (const auto& entry : exportMap)
        hash = HashCombine3(hash, uint32_t(entry.key), uint32_t(entry.value));
    return hash;
}

void BM_BuildMapGroupAgainstAssimp(benchmark::State& state)
{
    GroupBenchScene& scene = Scene();
    if (!scene.failure.empty()) {
        state.SkipWithError(scene.failure.c_str());
        return;
    }
    double engineSeconds = 0.0;
    double assimpSeconds = 0.0;
    int32_t polys = 0, triangles = 0;
    uint32_t checksum = 0;
    for (auto _ : state) {
        auto file = std::make_unique<MapFile>();
        const GroupBenchClock::time_point start = GroupBenchClock::now();
        scene.edited.map.BuildMapGroup(scene.group, *file);
        const double engine = std::chrono::duration<double>(GroupBenchClock::now() - start).count();
        engineSeconds += engine;
        state.SetIterationTime(engine);
        polys = file->polys.count;
        triangles = file->triangles.count;
        checksum = BuildChecksum(*file, scene.edited.map.exportMap);
#if defined(ENGINE_HAVE_ASSIMP)
        Assimp::Importer importer;
        if (!importer.ReadFileFromMemory(scene.assbin.data(), scene.assbin.size(), 0, "assbin")) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        const GroupBenchClock::time_point assimpStart = GroupBenchClock::now();
        benchmark::DoNotOptimize(importer.ApplyPostProcessing(
            aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_ImproveCacheLocality));
        assimpSeconds += std::chrono::duration<double>(GroupBenchClock::now() - assimpStart).count();
#endif
    }
    const double iterations = double(state.iterations());
    state.counters["polys"] = double(polys);
    state.counters["tris"] = double(triangles);
    char label[32];
    std::snprintf(label, sizeof(label), "checksum %08x", checksum);
    state.SetLabel(label);
#if defined(ENGINE_HAVE_ASSIMP)
    state.counters["assimp_ms"] = assimpSeconds * 1e3 / iterations;
    state.counters["ratio"] = engineSeconds / assimpSeconds;
#endif
}
BENCHMARK(BM_BuildMapGroupAgainstAssimp)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
