// The real T3D maps of the shared test data imported as the converter imports
// them, then saved as editor map files and loaded again: the loaded map holds
// the same groups and polygons, saves to the same bytes and writes the same
// OBJ. Skipped where the shared test data is absent.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/io/MemoryStream.h"
#include "engine/editor/EdMap.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealMapImport.h"
#include "tools/converter/tests/RealT3dMaps.h"

namespace {

bool SameMapFileBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

void WriteMapObjText(const EdMap& map, MemoryStream& obj)
{
    ObjExportOptions options;
    options.stream = &obj;
    options.flags = OBJ_MOVERS;
    EXPECT_TRUE(map.ExportObj(options));
}

}  // namespace

class RealMapFiles : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealMapFiles, SaveAndLoadGiveTheSameMap)
{
    ImportedRealMap imported(GetParam());
    ASSERT_EQ(imported.exitCode, kExitSuccess) << imported.errors;
    EdMap& map = imported.map;

    MemoryStream saved;
    ASSERT_TRUE(map.Save(saved));
    EdMap loaded(&imported.materials, &imported.modelDefs);
    ASSERT_TRUE(saved.Rewind());
    ASSERT_TRUE(loaded.Load(saved));
    ASSERT_EQ(loaded.groups.count, map.groups.count);
    for (int32_t g = 0; g < map.groups.count; ++g)
        EXPECT_EQ(loaded.groups[g]->polys.count, map.groups[g]->polys.count) << g;
    EXPECT_EQ(loaded.materials.Count(), map.materials.Count());
    EXPECT_EQ(loaded.mapPackage->children.count, map.mapPackage->children.count);

    MemoryStream savedAgain;
    ASSERT_TRUE(loaded.Save(savedAgain));
    EXPECT_TRUE(SameMapFileBytes(saved, savedAgain));
    MemoryStream before;
    MemoryStream after;
    WriteMapObjText(map, before);
    WriteMapObjText(loaded, after);
    EXPECT_TRUE(SameMapFileBytes(before, after));
}

// No instance where the shared test data is absent.
INSTANTIATE_TEST_SUITE_P(SharedTestData, RealMapFiles, ::testing::ValuesIn(RealT3dMaps()),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealMapFiles);
