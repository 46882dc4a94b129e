// Whole files from independent writers and readers: the Python fixture
// writer's scenes against its own description, Debian's assimp test models
// against a Python node dumper, and assimp's importer over the writer's
// scenes (so that they are real binary FBX).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace FbxTest {
namespace {

// The binary FBX 7.4 files of assimp-testmodels, holding both array
// encodings and 'd', 'i', 'l' and 'f' arrays.
const char* const kFbxRealBinaryFiles[] = {"box.fbx",    "phong_cube.fbx", "global_settings.fbx",
                                           "huesitos.fbx", "spider.fbx",     "animation_with_skeleton.fbx"};

bool HasAssimpModels() { return std::filesystem::exists(kAssimpModels + "/huesitos.fbx"); }

// NAME of every NAME.fbx in the writer's folder.
std::vector<std::string> WriterSceneNames(const TestFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
        if (entry.path().extension() == ".fbx")
            names.push_back(entry.path().stem().string());
    return names;
}

TEST(FbxSceneFiles, WriterScenesGiveTheirOwnDescription)
{
    const TestFolder* folder = WriterScenesFolder();
    if (!folder)
        GTEST_SKIP() << "python3 is not available";
    const std::vector<std::string> scenes = WriterSceneNames(*folder);
    EXPECT_GE(scenes.size(), 9u);
    for (const std::string& name : scenes) {
        SCOPED_TRACE(name);
        FbxReader reader;
        ASSERT_TRUE(ReadTreeFrom(reader, folder->Read(name + ".fbx")));
        EXPECT_EQ(reader.version, 7400u);
        EXPECT_EQ(Dump(*reader.root), folder->Read(name + ".dump"));
    }
}

TEST(FbxSceneFiles, RealFilesGiveThePythonDumpersTree)
{
    if (!HasAssimpModels())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::vector<std::string> files(std::begin(kFbxRealBinaryFiles), std::end(kFbxRealBinaryFiles));
    const std::vector<std::string> dumps = PythonDumps(files, false);
    if (dumps.empty())
        GTEST_SKIP() << "python3 is not available";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        FbxReader reader;
        ASSERT_TRUE(ReadTreeFrom(reader, ReadFile(kAssimpModels + "/" + files[i])));
        EXPECT_EQ(reader.version, 7400u);
        EXPECT_FALSE(dumps[i].empty());
        EXPECT_EQ(Dump(*reader.root), dumps[i]);
    }
}

// The 7500 files with 64-bit node headers, the ASCII files and a file whose
// zero bytes became spaces (bytes 20-22 read 20 1A 20).
TEST(FbxSceneFiles, OtherFormsFailCleanly)
{
    if (!HasAssimpModels())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    std::vector<std::string> files = {"boxWithCompressedCTypeArray.FBX", "boxWithUncompressedCTypeArray.FBX",
                                      "transparentTest.fbx"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kAssimpModels)) {
        const std::string bytes = ReadFile(entry.path().string());
        if (entry.is_regular_file() && bytes.compare(0, 2, "; ") == 0)
            files.push_back(std::filesystem::relative(entry.path(), kAssimpModels).string());
    }
    EXPECT_GE(files.size(), 12u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        FbxReader reader;
        EXPECT_FALSE(ReadTreeFrom(reader, ReadFile(kAssimpModels + "/" + file)));
    }
}

#if defined(ENGINE_HAVE_ASSIMP)

TEST(FbxSceneFiles, AssimpImportsEveryWriterScene)
{
    const TestFolder* folder = WriterScenesFolder();
    if (!folder)
        GTEST_SKIP() << "python3 is not available";
    for (const std::string& name : WriterSceneNames(*folder)) {
        const std::string bytes = folder->Read(name + ".fbx");
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
        EXPECT_NE(scene, nullptr) << name << ": " << importer.GetErrorString();
        if (scene && name.rfind("cube", 0) == 0) {
            EXPECT_EQ(scene->mNumMeshes, 1u) << name;
        }
    }
}

#endif

}  // namespace
}  // namespace FbxTest
