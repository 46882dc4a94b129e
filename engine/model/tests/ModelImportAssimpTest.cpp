// Skin weights of models built from Debian's assimp test models against
// assimp's import of the same bytes with aiProcess_LimitBoneWeights: for every
// assimp vertex, the model vertices at its position carry the same bones with
// the same renormalised weights within one weight byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/model/ModelFile.h"
#include "engine/model/tests/ModelTestSupport.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace {

using ModelImportWeights = std::map<std::string, float>;   // bone name -> weight
using ModelImportPoint = std::vector<float>;

// Makes a position usable as a map key by rounding each coordinate to a step of 1e-5, or more for
// values beyond 1, so that small float differences between the two importers need not part equal
// points. For example 0.123456 becomes about 0.12346. Vectors compare element by element, and -0
// and 0 count as equal.
ModelImportPoint ModelImportKey(float x, float y, float z)
{
    ModelImportPoint out;
    for (float v : {x, y, z}) {
        const float unit = std::max(1.0f, std::fabs(v)) * 1e-5f;
        out.push_back(std::round(v / unit) * unit);
    }
    return out;
}

}  // namespace

class ModelImportAssimpTest : public ModelTestBase {};

// Builds a model from each file and files its weights by position, then imports the same bytes
// with assimp and looks up each of its vertices there. Bones are matched by name because the two
// sides number them independently.
TEST_F(ModelImportAssimpTest, TopFourWeightsMatchAssimp)
{
    if (!std::filesystem::exists(FbxTest::kAssimpModels + "/huesitos.fbx"))
        GTEST_SKIP() << "assimp-testmodels are not installed";
    for (const char* file : {"huesitos.fbx", "animation_with_skeleton.fbx"}) {
        SCOPED_TRACE(file);
        const std::string bytes = FbxTest::ReadFile(FbxTest::kAssimpModels + "/" + file);
        FbxReader reader;
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        // Scale 1 and no rotation keep the positions in the file's own units, which the lookup by
        // position depends on.
        ASSERT_TRUE(reader.Load(stream, 1.0f, 0.0f, 0.0f, 0.0f));
        ModelFile model;
        ASSERT_TRUE(model.BuildFromImport(reader));
        // One position may hold several model vertices, so each key keeps a list of weight sets.
        std::map<ModelImportPoint, std::vector<ModelImportWeights>> ours;
        for (const ModelVertex& v : model.vertices) {
            ModelImportWeights weights;
            // A weight byte of 0 marks an unused slot, whose bone index means nothing.
            for (int32_t k = 0; k < 4; ++k)
                if (v.extra.skin.weights[k] != 0) {
                    const ModelBone& bone = model.bones[v.extra.skin.bones[k]];
                    weights[model.names[bone.nameIndex].ToString().CStr()] += float(v.extra.skin.weights[k]) / 255.0f;
                }
            ours[ModelImportKey(v.position[0], v.position[1], v.position[2])].push_back(weights);
        }

        Assimp::Importer importer;
        // The importer owns the returned scene, so it has to live until the comparisons are done.
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(),
                                                           aiProcess_Triangulate | aiProcess_LimitBoneWeights, "fbx");
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        int compared = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[m];
            std::vector<ModelImportWeights> theirs(mesh->mNumVertices);
            for (unsigned b = 0; b < mesh->mNumBones; ++b)
                for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
                    const aiVertexWeight& weight = mesh->mBones[b]->mWeights[w];
                    theirs[weight.mVertexId][mesh->mBones[b]->mName.C_Str()] += weight.mWeight;
                }
            // LimitBoneWeights renormalises only the vertices it cut; the build renormalises every one.
            for (ModelImportWeights& weights : theirs) {
                float sum = 0.0f;
                for (const auto& entry : weights)
                    sum += entry.second;
                // A vertex without weights has an empty map, so this loop does not run and nothing
                // is divided by its sum of 0.
                for (auto& entry : weights)
                    entry.second /= sum;
            }
            for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
                const aiVector3D& p = mesh->mVertices[i];
                const auto found = ours.find(ModelImportKey(p.x, p.y, p.z));
                ASSERT_NE(found, ours.end()) << "vertex " << i;
                for (const ModelImportWeights& weights : found->second) {
                    // A weight under half a byte rounds to 0 and leaves its bone out.
                    for (const auto& [bone, weight] : theirs[i]) {
                        // A bone missing on our side counts as weight 0, which passes only if
                        // assimp's weight is within about 0.004 as well.
                        const float own = weights.count(bone) ? weights.at(bone) : 0.0f;
                        EXPECT_NEAR(own, weight, 1.0f / 255.0f + 1e-4f) << bone << " at vertex " << i;
                    }
                    // The other direction: the model must not name a bone that assimp does not
                    // give this vertex.
                    for (const auto& entry : weights)
                        EXPECT_EQ(theirs[i].count(entry.first), 1u) << entry.first << " at vertex " << i;
                    ++compared;
                }
            }
        }
        // Without this the test would pass for a scene that has no meshes or vertices.
        EXPECT_GT(compared, 0);
    }
}

#endif
