// ModelFile::Load of the generated skinned model (ModelBenchSupport.h) from
// memory, blob included, against assimp reading the same mesh, skeleton and
// animations from its own binary format "assbin" (exported with
// Assimp::Exporter at set-up, read with Importer::ReadFileFromMemory without
// post-processing), both in each iteration. The iteration time is Load's;
// counters: assimp's time, the ratio, and the checksums of what each read
// (vertex positions and triangle corners, bone and animation-sample counts),
// which must agree or the run fails.
//
// Goal: Load in at most half of assimp's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/model/bench/ModelBenchSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// Takes the running hash and returns the new one, so calls chain over separate buffers as if these
// were one run of bytes. The result depends on byte order and element width, so both checksum
// functions must feed the same types in the same sequence.
uint32_t LoadChecksumAdd(uint32_t hash, const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 16777619u;     // FNV-1a
    return hash;
}

// Hashes positions, then triangle corners, then the two counts. AssimpLoadChecksum walks its scene
// in this same order, and a change to one must be made in the other or the comparison before
// timing fails.
uint32_t EngineLoadChecksum(const ModelFile& model)
{
    // The standard 32-bit FNV offset basis. AssimpLoadChecksum starts from the same value.
    uint32_t hash = 2166136261u;
    for (const ModelVertex& vertex : model.vertices)
        hash = LoadChecksumAdd(hash, vertex.position, sizeof(vertex.position));
    for (const ModelTriangle& triangle : model.triangles)
        hash = LoadChecksumAdd(hash, triangle.vertices, sizeof(triangle.vertices));
    // Both counts are narrowed to uint32_t so that they hash as the same eight bytes on either
    // side.
    const uint32_t counts[2] = {uint32_t(model.bones.count), uint32_t(model.samples.count)};
    return LoadChecksumAdd(hash, counts, sizeof(counts));
}

#if defined(ENGINE_HAVE_ASSIMP)

aiMatrix4x4 AssimpMatrix(const Geom::Mat4& m)
{
    // Row vectors here, column vectors there: the transpose.
    return aiMatrix4x4(m.rows[0].x, m.rows[1].x, m.rows[2].x, m.rows[3].x, m.rows[0].y, m.rows[1].y, m.rows[2].y,
                       m.rows[3].y, m.rows[0].z, m.rows[1].z, m.rows[2].z, m.rows[3].z, m.rows[0].w, m.rows[1].w,
                       m.rows[2].w, m.rows[3].w);
}

// Builds the node of one bone and, by recursion, its whole subtree. The search for children starts
// at bone + 1, so it relies on a parent having a lower index than its children. The node belongs
// to whatever it is attached to, and assimp's destructors free the tree from the top.
aiNode* AssimpBoneNode(const ModelFile& model, int32_t bone, aiNode* parent)
{
    // Assimp ties nodes, mesh bones and animation channels together by name, so this "bone" plus
    // index pattern must match the ones in AssimpMesh and AssimpAnimation.
    auto* node = new aiNode(("bone" + std::to_string(bone)).c_str());
    node->mParent = parent;
    node->mTransformation = AssimpMatrix(ModelBench::RestMatrix(model.bones[bone]));
    // Counted first because mChildren is a plain array whose size is fixed at allocation. Each
    // true comparison adds 1.
    int32_t children = 0;
    for (int32_t b = bone + 1; b < model.bones.count; ++b)
        children += ModelBench::BoneParent(b) == bone;
    if (children > 0) {
        node->mChildren = new aiNode*[size_t(children)];
        for (int32_t b = bone + 1; b < model.bones.count; ++b) {
            // mNumChildren starts at 0 and serves as the write position, so it ends equal to the
            // number counted above. A leaf skips this block and keeps a null array.
            if (ModelBench::BoneParent(b) == bone)
                node->mChildren[node->mNumChildren++] = AssimpBoneNode(model, b, node);
        }
    }
    return node;
}

// Copies the vertices, faces and skin weights into arrays made with new, which the aiMesh
// destructor releases. Every bone gets an entry, weighted or not, so that the bone count survives
// the export.
aiMesh* AssimpMesh(const ModelFile& model)
{
    auto* mesh = new aiMesh();
    mesh->mName = "skin";
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    const uint32_t n = uint32_t(model.vertices.count);
    mesh->mNumVertices = n;
    mesh->mVertices = new aiVector3D[n];
    mesh->mNormals = new aiVector3D[n];
    mesh->mTangents = new aiVector3D[n];
    mesh->mBitangents = new aiVector3D[n];
    mesh->mTextureCoords[0] = new aiVector3D[n];
    // Only u and v carry data; assimp stores texture coordinates as three floats, so the third is
    // filled with 0 below.
    mesh->mNumUVComponents[0] = 2;
    mesh->mColors[0] = new aiColor4D[n];
    for (uint32_t v = 0; v < n; ++v) {
        const ModelVertex& vertex = model.vertices[int32_t(v)];
        float normal[4], tangent[4];
        // Normal and tangent are each unpacked to four floats, of which the first three go to
        // assimp.
        UnpackSnorm16x4(vertex.normal, normal);
        UnpackSnorm16x4(vertex.tangent, tangent);
        mesh->mVertices[v] = aiVector3D(vertex.position[0], vertex.position[1], vertex.position[2]);
        mesh->mNormals[v] = aiVector3D(normal[0], normal[1], normal[2]);
        mesh->mTangents[v] = aiVector3D(tangent[0], tangent[1], tangent[2]);
        // The ^ operator of aiVector3D is the cross product, so the bitangent is normal times
        // tangent in that order; swapping them would reverse it.
        mesh->mBitangents[v] = mesh->mNormals[v] ^ mesh->mTangents[v];
        mesh->mTextureCoords[0][v] = aiVector3D(vertex.uv[0], vertex.uv[1], 0.0f);
        // Bytes become the 0 to 1 range: 255 gives 1.0 and 51 gives 0.2.
        mesh->mColors[0][v] = aiColor4D(vertex.colour[0] / 255.0f, vertex.colour[1] / 255.0f,
                                        vertex.colour[2] / 255.0f, vertex.colour[3] / 255.0f);
    }
    mesh->mNumFaces = uint32_t(model.triangles.count);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (uint32_t t = 0; t < mesh->mNumFaces; ++t) {
        aiFace& face = mesh->mFaces[t];
        face.mNumIndices = 3;
        // Each aiFace deletes its own index array, so the faces cannot share one large allocation.
        face.mIndices = new unsigned int[3];
        std::memcpy(face.mIndices, model.triangles[int32_t(t)].vertices, sizeof(uint32_t) * 3);
    }
    const uint32_t bones = uint32_t(model.bones.count);
    // The engine lists up to four bones per vertex, while assimp lists the vertices per bone, so
    // the weights are regrouped. Vertex 7 with weights 204 and 51 on bones 2 and 5 adds (7, 0.8)
    // to list 2 and (7, 0.2) to list 5.
    std::vector<std::vector<aiVertexWeight>> weights(bones);
    for (uint32_t v = 0; v < n; ++v) {
        const ModelVertex& vertex = model.vertices[int32_t(v)];
        for (int32_t k = 0; k < 4; ++k) {
            // A weight of 0 marks an unused slot, whose bone index is not looked at.
            if (vertex.extra.skin.weights[k] != 0)
                weights[vertex.extra.skin.bones[k]].emplace_back(v, vertex.extra.skin.weights[k] / 255.0f);
        }
    }
    mesh->mNumBones = bones;
    mesh->mBones = new aiBone*[bones];
    for (uint32_t b = 0; b < bones; ++b) {
        auto* bone = new aiBone();
        bone->mName = ("bone" + std::to_string(b)).c_str();
        bone->mOffsetMatrix = AssimpMatrix(model.bones[int32_t(b)].inverseBind);
        bone->mNumWeights = uint32_t(weights[b].size());
        // A bone that moves no vertex gets a zero-length array, which new allows and the
        // destructor can delete.
        bone->mWeights = new aiVertexWeight[bone->mNumWeights];
        std::copy(weights[b].begin(), weights[b].end(), bone->mWeights);
        mesh->mBones[b] = bone;
    }
    return mesh;
}

// Turns keyframes that each hold samples for many bones into one channel per bone, each holding a
// key for every keyframe. Channel b belongs to bone b, which lets a sample find its channel by its
// bone index.
aiAnimation* AssimpAnimation(const ModelFile& model, int32_t index)
{
    const ModelAnimation& source = model.animations[index];
    auto* animation = new aiAnimation();
    animation->mName = ("anim" + std::to_string(index)).c_str();
    // One tick is one keyframe interval, so times in seconds are multiplied by the rate. At a rate
    // of 30, for example, a key at 0.5 s lands on tick 15.
    animation->mTicksPerSecond = ModelBench::kKeyframeRate;
    animation->mDuration = double(source.length) * ModelBench::kKeyframeRate;
    const uint32_t bones = uint32_t(model.bones.count);
    const uint32_t keys = source.keyframeCount;
    animation->mNumChannels = bones;
    animation->mChannels = new aiNodeAnim*[bones];
    for (uint32_t b = 0; b < bones; ++b) {
        auto* channel = new aiNodeAnim();
        channel->mNodeName = ("bone" + std::to_string(b)).c_str();
        // Position, rotation and scale share one count because each sample supplies all three.
        channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = keys;
        channel->mPositionKeys = new aiVectorKey[keys];
        channel->mRotationKeys = new aiQuatKey[keys];
        channel->mScalingKeys = new aiVectorKey[keys];
        animation->mChannels[b] = channel;
    }
    for (uint32_t k = 0; k < keys; ++k) {
        // Keyframes and samples of all animations lie in shared arrays: firstKeyframe offsets into
        // one, and the keyframe's firstSample into the other.
        const ModelKeyframe& key = model.keyframes[int32_t(source.firstKeyframe + k)];
        const double tick = double(key.time) * ModelBench::kKeyframeRate;
        for (uint32_t s = 0; s < key.sampleCount; ++s) {
            const ModelAnimSample& sample = model.samples[int32_t(key.firstSample + s)];
            Geom::Quat rotation;
            Geom::Vec4 move;
            model.DecodeSample(sample, rotation, move);
            aiNodeAnim* channel = animation->mChannels[sample.Bone()];
            channel->mPositionKeys[k] = aiVectorKey(tick, aiVector3D(move.x, move.y, move.z));
            // The aiQuaternion constructor takes w first, unlike the x, y, z, w order used
            // elsewhere here.
            channel->mRotationKeys[k] = aiQuatKey(tick, aiQuaternion(rotation.w, rotation.x, rotation.y, rotation.z));
            // The scale is uniform and travels in move.w, so it is repeated on the three axes.
            channel->mScalingKeys[k] = aiVectorKey(tick, aiVector3D(move.w, move.w, move.w));
        }
    }
    return animation;
}

// The scene assimp writes: a root holding the mesh and the bone tree.
aiScene* AssimpScene(const ModelFile& model)
{
    auto* scene = new aiScene();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = 1;
    // The root refers to the mesh by its index in mMeshes, here 0.
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    scene->mRootNode->mNumChildren = 1;
    // Bone 0 is taken as the top of the skeleton, and only bones that descend from it get a node.
    scene->mRootNode->mChildren = new aiNode*[1]{AssimpBoneNode(model, 0, scene->mRootNode)};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1]{AssimpMesh(model)};
    scene->mNumMaterials = 1;
    // The mesh keeps its default material index 0, so the scene needs one material for that index
    // to name.
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    aiString materialName("skin");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
    scene->mNumAnimations = uint32_t(model.animations.count);
    scene->mAnimations = new aiAnimation*[scene->mNumAnimations];
    for (int32_t a = 0; a < model.animations.count; ++a)
        scene->mAnimations[a] = AssimpAnimation(model, a);
    return scene;
}

// Reads only mesh 0 and three indices per face, which fits the scene AssimpScene builds: one mesh
// made of triangles. The scene must still be alive, so its importer has to outlive the call.
uint32_t AssimpLoadChecksum(const aiScene& scene)
{
    uint32_t hash = 2166136261u;
    const aiMesh& mesh = *scene.mMeshes[0];
    for (uint32_t v = 0; v < mesh.mNumVertices; ++v)
        hash = LoadChecksumAdd(hash, &mesh.mVertices[v].x, sizeof(float) * 3);
    for (uint32_t f = 0; f < mesh.mNumFaces; ++f)
        hash = LoadChecksumAdd(hash, mesh.mFaces[f].mIndices, sizeof(unsigned int) * 3);
    // Assimp has no sample count, so the rotation keys of all channels are summed. Two animations
    // with 3 channels of 5 keys give 30, which matches the engine's count when every keyframe
    // samples every bone.
    uint32_t samples = 0;
    for (uint32_t a = 0; a < scene.mNumAnimations; ++a)
        for (uint32_t c = 0; c < scene.mAnimations[a]->mNumChannels; ++c)
            samples += scene.mAnimations[a]->mChannels[c]->mNumRotationKeys;
    const uint32_t counts[2] = {mesh.mNumBones, samples};
    return LoadChecksumAdd(hash, counts, sizeof(counts));
}

// Holds either the exported bytes or the reason there are none; an empty failure means the export
// succeeded.
struct AssbinFile {
    std::string bytes;
    std::string failure;
};

// Exports on the first call and hands out the same object afterwards, so the cost falls outside
// the timed loop. The object is never deleted and the reference stays valid until the program
// ends.
const AssbinFile& Assbin()
{
    static AssbinFile* file = [] {
        auto* made = new AssbinFile();
        aiScene* scene = AssimpScene(*ModelBench::Saved().model);
        Assimp::Exporter exporter;
        // The blob belongs to the exporter, so its bytes are copied out before the exporter goes
        // out of scope.
        const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "assbin");
        if (blob)
            made->bytes.assign(static_cast<const char*>(blob->data), blob->size);
        else
            made->failure = std::string("assbin export failed: ") + exporter.GetErrorString();
        // The scene stays with the caller of ExportToBlob. Deleting it frees the nodes, mesh,
        // material and animations attached to it.
        delete scene;
        return made;
    }();
    return *file;
}

#endif

using LoadClock = std::chrono::steady_clock;

void BM_ModelLoadAgainstAssimp(benchmark::State& state)
{
    const ModelBench::SavedModel& saved = ModelBench::Saved();
    if (saved.bytes.empty()) {
        state.SkipWithError("the generated model did not save");
        return;
    }
    // An untimed load shows that the bytes are readable and supplies the checksum, so the timed
    // loads need no checks of their own.
    ModelFile probe;
    MemoryStream probeStream = MemoryStream::FromBuffer(saved.bytes.data(), int32_t(saved.bytes.size()));
    if (!probe.Load(probeStream, true)) {
        state.SkipWithError("the generated model does not load");
        return;
    }
    const uint32_t engineChecksum = EngineLoadChecksum(probe);
#if defined(ENGINE_HAVE_ASSIMP)
    const AssbinFile& assbin = Assbin();
    if (!assbin.failure.empty()) {
        state.SkipWithError(assbin.failure.c_str());
        return;
    }
    uint32_t assimpChecksum = 0;
    {
        // The inner scope frees the importer and its scene before timing starts. The checksum is
        // therefore taken inside it.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(assbin.bytes.data(), assbin.bytes.size(), 0, "assbin");
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        assimpChecksum = AssimpLoadChecksum(*scene);
    }
    // A mismatch means the two sides did not read the same content, which would make their times
    // incomparable.
    if (assimpChecksum != engineChecksum) {
        state.SkipWithError("assimp read another model than Load");
        return;
    }
#endif
    double engineSeconds = 0.0;
    double assimpSeconds = 0.0;
    for (auto _ : state) {
        // Stream and model live in the inner scope, so the measured time covers building, loading
        // and freeing. The assimp side is bracketed in the same way.
        const LoadClock::time_point start = LoadClock::now();
        {
            ModelFile model;
            MemoryStream in = MemoryStream::FromBuffer(saved.bytes.data(), int32_t(saved.bytes.size()));
            benchmark::DoNotOptimize(model.Load(in, true));
        }
        const double engine = std::chrono::duration<double>(LoadClock::now() - start).count();
        engineSeconds += engine;
        // Only the engine's time is reported for the iteration; assimp's is summed separately and
        // appears as a counter.
        state.SetIterationTime(engine);
#if defined(ENGINE_HAVE_ASSIMP)
        const LoadClock::time_point assimpStart = LoadClock::now();
        {
            Assimp::Importer importer;
            benchmark::DoNotOptimize(
                importer.ReadFileFromMemory(assbin.bytes.data(), assbin.bytes.size(), 0, "assbin"));
        }
        assimpSeconds += std::chrono::duration<double>(LoadClock::now() - assimpStart).count();
#endif
    }
    const double iterations = double(state.iterations());
    state.counters["mdl_bytes"] = double(saved.bytes.size());
#if defined(ENGINE_HAVE_ASSIMP)
    state.counters["assbin_bytes"] = double(assbin.bytes.size());
    // Total seconds to mean milliseconds: 0.5 s over 100 iterations gives 5.
    state.counters["assimp_ms"] = assimpSeconds * 1e3 / iterations;
    // Both totals cover the same iterations, so their quotient needs no averaging. The goal
    // corresponds to 0.5 or less.
    state.counters["ratio"] = engineSeconds / assimpSeconds;
#endif
    char label[64];
    std::snprintf(label, sizeof(label), "checksum %08x", engineChecksum);
    state.SetLabel(label);
}
// UseManualTime makes the library use the value given to SetIterationTime; without it the assimp
// read in the same loop would be counted too.
BENCHMARK(BM_ModelLoadAgainstAssimp)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
