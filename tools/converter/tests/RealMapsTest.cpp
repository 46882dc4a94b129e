// The real T3D maps of the shared test data, converted in process through the
// carried plugin archive: exit 0, nothing on standard error, an OBJ whose
// numbers are finite and whose faces index its own tables, that an
// independent reader accepts, and the same bytes whatever the number of job
// workers. Skipped where the shared test data is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Every number finite; every face corner within the vertices and texture
// coordinates written before it. Returns the number of faces.
int64_t ExpectWellFormedObj(const std::string& obj)
{
    std::istringstream lines(obj);
    int64_t vertices = 0;
    int64_t texCoords = 0;
    int64_t faces = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf"), std::string::npos) << line;
        if (line.rfind("v ", 0) == 0) {
            ++vertices;
        } else if (line.rfind("vt ", 0) == 0) {
            ++texCoords;
        } else if (line.rfind("f ", 0) == 0) {
            ++faces;
            std::istringstream corners(line.substr(2));
            for (std::string corner; corners >> corner;) {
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
    return faces;
}

#if ENGINE_HAVE_ASSIMP
void ExpectAssimpLoads(const std::string& obj, const std::string& mtl)
{
    TestFolder folder;
    folder.Write("map.obj", obj);
    folder.Write("map.mtl", mtl);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(folder / "map.obj", aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    EXPECT_GT(scene->mNumMeshes, 0u);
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
    if (ExpectWellFormedObj(converted.obj) > 0) {
#if ENGINE_HAVE_ASSIMP
        ExpectAssimpLoads(converted.obj, converted.mtl);
#endif
    }
    const ConvertedMap alone = ConvertMapFile(map, false, 1);
    EXPECT_TRUE(alone.obj == converted.obj) << "one worker changes the OBJ";
    EXPECT_TRUE(alone.mtl == converted.mtl) << "one worker changes the MTL";

    const ConvertedMap withMovers = ConvertMapFile(map, true, 0);
    EXPECT_EQ(withMovers.exitCode, kExitSuccess);
    EXPECT_EQ(withMovers.stderrText, "");
    ExpectWellFormedObj(withMovers.obj);
}

// No instance where the shared test data is absent.
INSTANTIATE_TEST_SUITE_P(SharedTestData, RealMaps, ::testing::ValuesIn(RealT3dMaps()),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealMaps);
