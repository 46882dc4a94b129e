// The fixture content: "fixture.mat" defines the six flat materials of the
// fixture maps, each with its shader pair and its colour as byte / 255.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/io/File.h"
#include "core/system/Core.h"
#include "engine/resources/MaterialCache.h"

namespace {

struct FlatMaterial {
    const char* name;
    int r, g, b;
};

}  // namespace

TEST(FixtureContentTest, FixtureMatDefinesTheFlatMaterials)
{
    Core::Init(nullptr);
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string path = std::string(source) + "/engine/runtime/host/testdata/fixture.mat";
        File file(String(path.c_str()), File::ModeRead, File::ShareRead);
        MaterialCache cache;
        ASSERT_TRUE(cache.LoadFile(String(path.c_str()), &file));
        const FlatMaterial materials[] = {{"fixture/red", 255, 0, 0},     {"fixture/cyan", 0, 255, 255},
                                          {"fixture/green", 0, 255, 0},   {"fixture/magenta", 255, 0, 255},
                                          {"fixture/blue", 0, 0, 255},    {"fixture/grey", 128, 128, 128}};
        for (const FlatMaterial& expected : materials) {
            Material* material = cache.FindMaterial(String(expected.name));
            ASSERT_NE(material, nullptr) << expected.name;
            EXPECT_TRUE(material->vertexShader == "Fixture/flat.vs") << expected.name;
            EXPECT_TRUE(material->fragmentShader == "Fixture/flat.fs") << expected.name;
            ASSERT_EQ(material->params.count, 1) << expected.name;
            const MaterialParam& color = material->params[0];
            EXPECT_TRUE(color.name == "color");
            const int bytes[4] = {expected.r, expected.g, expected.b, 255};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(int(std::lround(color.value[c] * 255.0f)), bytes[c]) << expected.name << " " << c;
        }
    }
    Core::Shutdown();
}
