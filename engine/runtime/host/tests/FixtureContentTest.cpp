// The fixture content: "fixture.mat" defines the six flat materials of the
// fixture maps, each with its shader pair and its colour as byte / 255.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/io/File.h"
#include "core/system/Core.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"

namespace {

// One expected material. The colour is held in bytes and has no alpha, which the test adds as 255
// for each entry.
struct FlatMaterial {
    const char* name;
    int r, g, b;
};

}  // namespace

TEST(FixtureContentTest, FixtureMatDefinesTheFlatMaterials)
{
    Core::Init(nullptr);
    {
        // The test data is found through this environment variable, which must name the source
        // root. The check has to come before the std::string is built, since constructing one from
        // null is undefined.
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
            // Must be an ASSERT: params[0] is read next, and an empty list has no such element.
            // Exactly one also means that the colour is the material's whole parameter list.
            ASSERT_EQ(material->params.count, 1) << expected.name;
            const MaterialParam& color = material->params[0];
            EXPECT_TRUE(color.name == "color");
            const int bytes[4] = {expected.r, expected.g, expected.b, 255};
            // Rounds instead of truncating, because the file holds decimal fractions: a grey of
            // 0.50196 times 255 is 127.9998, which a plain cast would turn into 127 instead of
            // 128. The fourth component is the alpha.
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(int(std::lround(color.value[c] * 255.0f)), bytes[c]) << expected.name << " " << c;
        }
    }
    Core::Shutdown();
}

// The foliage test data: "foliage.mat" gives the plants' material and the
// floor one plant type as the pixel tests place it; "grass.mat" the floor
// three tufts; "fixture.mdef" the plant model's file.
TEST(FixtureContentTest, FoliageDataGivesTheFloorItsPlantsAndNamesThePlantModel)
{
    // The braces after this call end the lives of the caches, files and strings before
    // Core::Shutdown runs. Keep new objects that use the core inside them.
    Core::Init(nullptr);
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string testdata = std::string(source) + "/engine/runtime/host/testdata/";
        for (const char* name : {"foliage.mat", "grass.mat"}) {
            const std::string path = testdata + name;
            File file(String(path.c_str()), File::ModeRead, File::ShareRead);
            // A fresh cache per file, because both files define "fixture/grey"; sharing one would
            // let the first file's floor meet the second's.
            MaterialCache single;
            ASSERT_TRUE(single.LoadFile(String(path.c_str()), &file)) << name;
            const Material* floor = single.FindMaterial(String("fixture/grey"));
            ASSERT_NE(floor, nullptr) << name;
            EXPECT_NE(floor->flags & MaterialFlags::kFoliage, 0u) << name;
            // Passes on an empty list as well, so the plant counts checked below are what prove
            // that there are plants.
            for (const FoliagePlant& plant : floor->plants)
                EXPECT_TRUE(plant.model == "fixture/plant") << name;
            // The remaining checks hold for "foliage.mat" alone; "grass.mat" needs just its three
            // plants.
            if (std::string(name) != "foliage.mat") {
                EXPECT_EQ(floor->plants.count, 3);
                continue;
            }
            ASSERT_NE(single.FindMaterial(String("fixture/plant")), nullptr);
            EXPECT_EQ(floor->foliageDistance, 12.0f);
            ASSERT_EQ(floor->plants.count, 1);
            const FoliagePlant& plant = floor->plants[0];
            // Equal minimum and maximum, here and for the scale, leave no range to vary in, which
            // suits tests that compare pixels.
            EXPECT_EQ(plant.chanceMin, 1.0f);
            EXPECT_EQ(plant.chanceMax, 1.0f);
            EXPECT_EQ(plant.angles, Geom::Vec3(0, 0, 0));
            EXPECT_EQ(plant.scaleMin, 1.0f);
            EXPECT_EQ(plant.scaleMax, 1.0f);
            EXPECT_EQ(plant.normal, 0.0f);
            // A tolerance, because the cosine of 90 degrees computed in float comes out near -4e-8
            // and not at 0, whereas the cosine of 0 is exactly 1 and can be compared directly
            // below.
            EXPECT_NEAR(plant.slopeMinCos, 0.0f, 1e-6f);
            EXPECT_EQ(plant.slopeMaxCos, 1.0f);
            EXPECT_EQ(plant.color0, Geom::Vec3(1, 1, 0));
        }
        const std::string definitions = testdata + "fixture.mdef";
        File file(String(definitions.c_str()), File::ModeRead, File::ShareRead);
        ModelDefs models;
        ASSERT_TRUE(models.LoadFile(String(definitions.c_str()), &file));
        // The same name that the floor's plants give as their model, so this ties the material
        // files to the model definition; a rename must change both.
        const ModelDef* plant = models.Find(HashedName("fixture/plant"));
        ASSERT_NE(plant, nullptr);
        EXPECT_TRUE(plant->modelPath == "Models/fixture_plant.mdl");
    }
    Core::Shutdown();
}
