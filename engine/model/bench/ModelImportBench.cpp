// The whole FBX model import from memory: FbxReader::Load followed by
// ModelFile::BuildFromImport, on three assimp test models, against assimp's
// ReadFileFromMemory of the same bytes with the post-processing that does the
// same work (triangles, shared vertices, four weights, tangents, cache order).
// Counters: the vertices and triangles each side ends with.
//
// Goal: faster than assimp on every file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"
#include "geom/Geom.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

// The benchmark argument indexes this array, and DenseRange(0, 2) on both registrations covers
// indices 0 to 2. A fourth file needs both ranges widened to 3, and an index past the end would
// read outside the array.
const char* const kModelBenchFiles[] = {"huesitos.fbx", "spider.fbx", "animation_with_skeleton.fbx"};

// An empty result is how callers learn that the model could not be read. Both benchmarks test for
// it before doing any work.
std::string ModelBenchBytes(int64_t file)
{
    return FbxTest::ReadFile(FbxTest::kAssimpModels + "/" + kModelBenchFiles[file]);
}

void BM_ModelImport(benchmark::State& state)
{
    // Read once, before the loop, so disk access stays out of the measured time.
    const std::string bytes = ModelBenchBytes(state.range(0));
    if (bytes.empty()) {
        state.SkipWithError("assimp-testmodels are not installed");
        return;
    }
    // Set up only after the early return above, so that path has nothing to shut down. The
    // shutdown calls at the end run in the reverse order.
    Core::Init(nullptr);
    Geom::Init();
    int32_t vertices = 0;
    int32_t triangles = 0;
    for (auto _ : state) {
        // Reader, stream and model are made and destroyed in each iteration, so their teardown is
        // part of the measured time.
        FbxReader reader;
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        ModelFile model;
        // The short circuit keeps BuildFromImport from running on a reader whose Load failed.
        if (!reader.Load(stream, 1.0f, 0.0f, 0.0f, 0.0f) || !model.BuildFromImport(reader))
            state.SkipWithError("import failed");
        // Copied out here because the model is gone when the iteration ends, while the counters
        // are set after the loop.
        vertices = model.vertices.count;
        triangles = model.triangles.count;
    }
    state.SetLabel(kModelBenchFiles[state.range(0)]);
    state.counters["vertices"] = double(vertices);
    state.counters["triangles"] = double(triangles);
    Geom::Shutdown();
    Core::Shutdown();
}
BENCHMARK(BM_ModelImport)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_ASSIMP)
void BM_AssimpModelImport(benchmark::State& state)
{
    const std::string bytes = ModelBenchBytes(state.range(0));
    if (bytes.empty()) {
        state.SkipWithError("assimp-testmodels are not installed");
        return;
    }
    unsigned vertices = 0;
    unsigned triangles = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        // The importer owns the scene and frees it when the iteration ends, so the counts are
        // taken inside the loop. The "fbx" hint stands in for the file extension that a memory
        // buffer lacks.
        const aiScene* scene = importer.ReadFileFromMemory(
            bytes.data(), bytes.size(),
            aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_LimitBoneWeights |
                aiProcess_CalcTangentSpace | aiProcess_ImproveCacheLocality,
            "fbx");
        // The mesh loop adds up, so without this reset three iterations over a 100-vertex scene
        // would report 300. A null scene leaves both counts at 0.
        vertices = 0;
        triangles = 0;
        for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m) {
            vertices += scene->mMeshes[m]->mNumVertices;
            triangles += scene->mMeshes[m]->mNumFaces;
        }
    }
    state.SetLabel(kModelBenchFiles[state.range(0)]);
    state.counters["vertices"] = double(vertices);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_AssimpModelImport)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
