// Loaded scenes of Debian's assimp test models against assimp's import of
// the same bytes: triangle counts and the positions the triangles use,
// material names, the limb nodes' parents, and animation key times.
//
// Left out of the comparison, as assimp's own conventions: its helper nodes
// for pivots and pre- and post-rotations ("$AssimpFbx$" in their names, skipped
// when walking up to a parent), geometric transforms, and the diagonal that
// its triangulation picks for quads (so positions are compared as sets).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace FbxTest {

// Each model is loaded from one byte buffer by both FbxReader and assimp, then compared step by
// step: triangles and positions, material names, bone parents, and animation key times. The
// fixture skips the test when the models are absent and keeps Core running around it. The helper
// functions turn positions into set keys and search assimp's node tree. Failed ASSERT lines end
// the whole test, later models included, because the steps after them would use missing data;
// failed EXPECT lines let the comparison go on.
class FbxAssimpSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only this one model is probed. The skip leaves SetUp here, so Core is not initialised.
        if (!std::filesystem::exists(kAssimpModels + "/huesitos.fbx"))
            GTEST_SKIP() << "assimp-testmodels are not installed";
        Core::Init(nullptr);
        initialised = true;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp has skipped, so the flag keeps Shutdown
        // paired with an Init that really ran.
        if (initialised)
            Core::Shutdown();
    }
    bool initialised = false;
};

namespace {

using Point = std::vector<float>;

// Positions to a relative 1e-5, as keys of a set.
Point RoundedPoint(float x, float y, float z)
{
    Point out;
    for (float v : {x, y, z}) {
        // For magnitudes up to 1 the step is a fixed 0.00001: 0.123456 becomes 0.12346.
        const float unit = std::max(1.0f, std::fabs(v)) * 1e-5f;
        out.push_back(std::round(v / unit) * unit);
    }
    return out;
}

// Depth-first search that tests the node before its children, so the first match in child order
// wins. Names must match exactly; nullptr means the name is nowhere below or at the node.
const aiNode* FindAssimpNode(const aiNode* node, const std::string& name)
{
    if (name == node->mName.C_Str())
        return node;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (const aiNode* found = FindAssimpNode(node->mChildren[i], name))
            return found;
    return nullptr;
}

std::string AssimpParentName(const aiNode* node)
{
    // The walk begins at the parent, so the node's own name plays no part. A bone below a helper
    // node below "Hip" gives "Hip"; running out of parents gives the empty string.
    for (const aiNode* parent = node->mParent; parent; parent = parent->mParent)
        if (std::string(parent->mName.C_Str()).find("$AssimpFbx$") == std::string::npos)
            return parent->mName.C_Str();
    return "";
}

}  // namespace

TEST_F(FbxAssimpSceneTest, ScenesAgreeWithAssimp)
{
    for (const char* file : {"box.fbx", "phong_cube.fbx", "huesitos.fbx", "spider.fbx", "animation_with_skeleton.fbx"}) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadFile(kAssimpModels + "/" + file);
        ASSERT_FALSE(bytes.empty());
        FbxReader reader;
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        ASSERT_TRUE(reader.Load(stream, 1.0f, 0.0f, 0.0f, 0.0f));
        Assimp::Importer importer;
        // The reader delivers triangles, so assimp must split its polygons too before counts can
        // match. The "fbx" hint names the format, as a memory buffer has no file extension.
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_Triangulate, "fbx");
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();

        unsigned assimpTriangles = 0;
        std::set<Point> assimpPoints;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[m];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                // Triangulation leaves points and lines as faces of one or two indices; they must
                // not enter the count.
                if (mesh->mFaces[f].mNumIndices != 3)
                    continue;
                ++assimpTriangles;
                for (unsigned k = 0; k < 3; ++k) {
                    const aiVector3D& p = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                    assimpPoints.insert(RoundedPoint(p.x, p.y, p.z));
                }
            }
        }
        std::set<Point> points;
        for (const FbxTriangle& triangle : reader.triangles)
            for (const FbxCorner* corner : triangle.corners) {
                // Positions are collected through the corners, as on assimp's side, so a vertex no
                // triangle uses is left out of both sets. The sets also drop the repeats of shared
                // vertices.
                const Geom::Vec3& p = reader.vertices[corner->vertex];
                points.insert(RoundedPoint(p.x, p.y, p.z));
            }
        // Without this, two empty results would agree and pass.
        EXPECT_GT(reader.triangles.count, 0);
        EXPECT_EQ(unsigned(reader.triangles.count), assimpTriangles);
        EXPECT_EQ(points, assimpPoints);

        std::set<std::string> assimpMaterials;
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            aiString name;
            scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
            assimpMaterials.insert(name.C_Str());
        }
        // The check runs one way: assimp may list more materials than the reader.
        for (const String& name : reader.materialNames)
            EXPECT_EQ(assimpMaterials.count(name.CStr()), 1u) << name.CStr();

        for (const FbxBone* bone : reader.bones) {
            const aiNode* node = FindAssimpNode(scene->mRootNode, bone->name.CStr());
            ASSERT_NE(node, nullptr) << bone->name.CStr();
            // Only bones with a parent bone are compared; a root bone just has to exist in
            // assimp's tree.
            if (bone->parent) {
                EXPECT_EQ(AssimpParentName(node), bone->parent->name.CStr()) << bone->name.CStr();
            }
        }

        // Assimp keys every channel at the union of the stack's curve times.
        ASSERT_EQ(unsigned(reader.animationStacks.count), scene->mNumAnimations);
        // Stacks are paired by position. The equal counts asserted above keep the index valid for
        // mAnimations.
        for (int32_t a = 0; a < reader.animationStacks.count; ++a) {
            const FbxAnimationStack* stack = reader.animationStacks[a];
            if (stack->layers.count == 0)
                continue;
            Array<double> times;
            stack->layers[0]->CollectKeyTimes(times);
            const aiAnimation* animation = scene->mAnimations[a];
            // Assimp stores key times in ticks and may leave the rate at 0, which would divide by
            // zero. At 24 ticks per second, a key at tick 36 is 1.5 s and enters the set as 1500.
            const double ticks = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 1.0;
            std::set<long long> assimpTimes;
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                const aiNodeAnim* channel = animation->mChannels[c];
                for (unsigned k = 0; k < channel->mNumPositionKeys; ++k)
                    assimpTimes.insert(std::llround(channel->mPositionKeys[k].mTime / ticks * 1000.0));
                for (unsigned k = 0; k < channel->mNumRotationKeys; ++k)
                    assimpTimes.insert(std::llround(channel->mRotationKeys[k].mTime / ticks * 1000.0));
                for (unsigned k = 0; k < channel->mNumScalingKeys; ++k)
                    assimpTimes.insert(std::llround(channel->mScalingKeys[k].mTime / ticks * 1000.0));
            }
            // Whole milliseconds hide small floating-point differences between the two time
            // scales, and the set merges times that several channels share.
            std::set<long long> ours;
            for (double t : times)
                ours.insert(std::llround(t * 1000.0));
            EXPECT_EQ(ours, assimpTimes);
        }
    }
}

}  // namespace FbxTest

#endif
