// The real T3D maps of the shared test data, converted in process through the
// carried plugin archive: exit 0, nothing on standard error, an OBJ whose
// numbers are finite and whose faces index its own tables, that an
// independent reader reads alike (faces, corners, materials from the MTL),
// and the same bytes whatever the number of job workers. Skipped where the
// shared test data is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealT3dMaps.h"

#if ENGINE_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

// What the OBJ text itself holds, counted line by line.
struct ObjCounts {
    int64_t faces = 0;
    int64_t corners = 0;                   // face corners over all faces
    std::set<std::string> materials;       // the names of "usemtl" lines
};

// Every number finite; every face corner within the vertices and texture
// coordinates written before it.
ObjCounts ExpectWellFormedObj(const std::string& obj)
{
    std::istringstream lines(obj);
    int64_t vertices = 0;
    int64_t texCoords = 0;
    ObjCounts counts;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf"), std::string::npos) << line;
        if (line.rfind("v ", 0) == 0) {
            ++vertices;
        } else if (line.rfind("vt ", 0) == 0) {
            ++texCoords;
        } else if (line.rfind("usemtl ", 0) == 0) {
            counts.materials.insert(line.substr(7));
        } else if (line.rfind("f ", 0) == 0) {
            ++counts.faces;
            std::istringstream corners(line.substr(2));
            for (std::string corner; corners >> corner;) {
                ++counts.corners;
                const size_t slash = corner.find('/');
                const int64_t v = std::atoll(corner.substr(0, slash).c_str());
                EXPECT_TRUE(v >= 1 && v <= vertices) << line;
                if (slash != std::string::npos) {
                    const int64_t t = std::atoll(corner.substr(slash + 1).c_str());
                    EXPECT_TRUE(t >= 1 && t <= texCoords) << line;
                }
            }
        }
    }
    return counts;
}

#if ENGINE_HAVE_ASSIMP
// assimp reads the same faces (one vertex per face corner, as nothing joins
// them), and every material the faces use comes from the MTL file: its
// diffuse map is the name with ".png", as each MTL block gives it (a name
// missing from the MTL becomes a material without map). Every "usemtl" name
// is among them. Faces before a group's first "usemtl" line (those of the
// empty name) take whatever material the reader holds: assimp's default,
// which takes the empty name's block (map ".png"), or the MTL's last.
void ExpectAssimpReadsAlike(const std::string& obj, const std::string& mtl, const ObjCounts& counts)
{
    TestFolder folder;
    folder.Write("map.obj", obj);
    folder.Write("map.mtl", mtl);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(folder / "map.obj", aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    EXPECT_GT(scene->mNumMeshes, 0u);
    int64_t faces = 0;
    int64_t vertices = 0;
    std::set<std::string> used;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        faces += mesh.mNumFaces;
        vertices += mesh.mNumVertices;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
                EXPECT_LT(mesh.mFaces[f].mIndices[k], mesh.mNumVertices);
        const aiMaterial& material = *scene->mMaterials[mesh.mMaterialIndex];
        aiString name;
        aiString map;
        material.Get(AI_MATKEY_NAME, name);
        ASSERT_EQ(material.GetTexture(aiTextureType_DIFFUSE, 0, &map), AI_SUCCESS) << name.C_Str();
        if (std::string(map.C_Str()) == ".png")
            continue;
        EXPECT_EQ(std::string(map.C_Str()), std::string(name.C_Str()) + ".png");
        used.insert(name.C_Str());
    }
    EXPECT_EQ(faces, counts.faces);
    EXPECT_EQ(vertices, counts.corners);
    EXPECT_TRUE(std::includes(used.begin(), used.end(), counts.materials.begin(), counts.materials.end()));
}
#endif

}  // namespace

// One test per map, so that the maps spread over the shards of an emulated run.
class RealMaps : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealMaps, ConvertCleanlyAndAlikeWithAnyNumberOfWorkers)
{
    const std::filesystem::path& map = GetParam();
    const ConvertedMap converted = ConvertMapFile(map, false, 0);
    EXPECT_EQ(converted.exitCode, kExitSuccess);
    EXPECT_EQ(converted.stderrText, "");
    // A lone additive brush, or a lone mover without "-m", leaves the
    // world without faces; an OBJ without meshes is nothing to load.
    const ObjCounts counts = ExpectWellFormedObj(converted.obj);
    if (counts.faces > 0) {
#if ENGINE_HAVE_ASSIMP
        ExpectAssimpReadsAlike(converted.obj, converted.mtl, counts);
#endif
    }
    const ConvertedMap alone = ConvertMapFile(map, false, 1);
    EXPECT_TRUE(alone.obj == converted.obj) << "one worker changes the OBJ";
    EXPECT_TRUE(alone.mtl == converted.mtl) << "one worker changes the MTL";

    const ConvertedMap withMovers = ConvertMapFile(map, true, 0);
    EXPECT_EQ(withMovers.exitCode, kExitSuccess);
    EXPECT_EQ(withMovers.stderrText, "");
    const ObjCounts withMoversCounts = ExpectWellFormedObj(withMovers.obj);
#if ENGINE_HAVE_ASSIMP
    if (withMoversCounts.faces > 0)
        ExpectAssimpReadsAlike(withMovers.obj, withMovers.mtl, withMoversCounts);
#endif
}

// No instance where the shared test data is absent.
INSTANTIATE_TEST_SUITE_P(SharedTestData, RealMaps, ::testing::ValuesIn(RealT3dMaps()),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealMaps);
