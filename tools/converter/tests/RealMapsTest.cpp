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

#include "core/threads/JobSystem.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/RealT3dMaps.h"
#include "tools/converter/tests/StreamCapture.h"

#if ENGINE_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

struct Converted {
    int exitCode = -1;
    std::string stderrText;
    std::string obj;
    std::string mtl;
};

// workers: the job system's worker count for the CSG build (0: every core).
Converted Convert(const std::filesystem::path& map, bool movers, int32_t workers)
{
    TestFolder folder;
    std::filesystem::copy_file(map, folder.Root() / "map.t3d");
    const PluginArchiveBytes archive = EmbeddedPluginArchive();
    PluginFixture::StartedConverter converter(
        std::string(static_cast<const char*>(archive.data), size_t(archive.size)));
    JobSystem::Global()->Start(workers);
    ConverterSettings settings;
    settings.inputPath = folder / "map.t3d";
    settings.exportMovers = movers;
    StreamCapture out;
    StreamCapture err;
    Converted result;
    result.exitCode = RunConversion(settings, out.File(), err.File());
    result.stderrText = err.Text();
    result.obj = folder.Read("map.obj");
    result.mtl = folder.Read("map.mtl");
    JobSystem::Global()->Stop();
    return result;
}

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

TEST(RealMaps, ConvertCleanlyAndAlikeWithAnyNumberOfWorkers)
{
    const std::vector<std::filesystem::path> maps = RealT3dMaps();
    if (maps.empty())
        GTEST_SKIP() << "the shared test data (../shared/testdata/t3d) is absent";
    for (const std::filesystem::path& map : maps) {
        SCOPED_TRACE(map.filename().string());
        const Converted converted = Convert(map, false, 0);
        EXPECT_EQ(converted.exitCode, kExitSuccess);
        EXPECT_EQ(converted.stderrText, "");
        // A lone additive brush, or a lone mover without "-m", leaves the
        // world without faces; an OBJ without meshes is nothing to load.
        if (ExpectWellFormedObj(converted.obj) > 0) {
#if ENGINE_HAVE_ASSIMP
            ExpectAssimpLoads(converted.obj, converted.mtl);
#endif
        }
        const Converted alone = Convert(map, false, 1);
        EXPECT_TRUE(alone.obj == converted.obj) << "one worker changes the OBJ";
        EXPECT_TRUE(alone.mtl == converted.mtl) << "one worker changes the MTL";

        const Converted withMovers = Convert(map, true, 0);
        EXPECT_EQ(withMovers.exitCode, kExitSuccess);
        EXPECT_EQ(withMovers.stderrText, "");
        ExpectWellFormedObj(withMovers.obj);
    }
}

}  // namespace
