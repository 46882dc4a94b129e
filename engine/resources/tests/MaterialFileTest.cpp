// The fixture that uses every keyword once: each record field by field
// against hand-written values, and a cache holding it all destroyed without
// leaks.
#include "engine/resources/tests/MaterialFileTestSupport.h"

#include "core/tests/LiveBytes.h"

using namespace MaterialFileTesting;

namespace {

// Built before main runs, so ENGINE_SOURCE_DIR has to be set before the program starts; a change
// made by a test comes too late.
const std::string kEveryKeywordFile = FixtureFolder() + "/every_keyword.mat";

// The starting point of the expected tables: a field that no table names has to equal what a
// default-constructed Material holds.
FieldRows DefaultFields()
{
    Material defaults;
    return MaterialFields(defaults);
}

// Expected rows of the included file's material. Its one texture sits in unit 7, and unitCount is
// 8, the highest named unit plus one; the units below it stay empty.
FieldRows BaseFields()
{
    // Element rows such as params[0] exist for entries that are in a list, so WithFields appends
    // them here. The counts row has to agree with them: "1 1 0" goes with one param row, one timer
    // row and no plant rows.
    return WithFields(DefaultFields(), {
                                           {"name", "base"},
                                           {"defines", "BASE,GLOBAL"},
                                           {"unitNames[7]", "base_texture"},
                                           {"flags", "0x2"},
                                           {"unitCount", "8"},
                                           {"counts params timers plants", "1 1 0"},
                                           {"params[0]", "c_base kind 1 variable -1 value 1 0 0 0 locations -1 -1 -1"},
                                           {"timers[0]", "t_base rate 1 period 1 value 0"},
                                       });
}

// Lays the second material over the base rows, so what it inherits is not repeated: unitNames[7]
// stays base_texture, and c_base and t_base keep index 0. Its own params and timer therefore start
// at index 1. A change to BaseFields changes these expectations too.
FieldRows EveryKeywordFields()
{
    // The rows depend on each other. The special units in the number rows are the indexes of the
    // names with a star: "*copy" is unitNames[3], so the copy unit is 3. Unit 9 is the highest,
    // hence unitCount 10. The slope cosines look reversed because the cosine falls as the angle
    // grows: 60 degrees gives the minimum, about 0.5, and 30 degrees the maximum, about 0.87.
    // Decimals such as 0.100000001 are the nearest float to 0.1 at nine digits.
    return WithFields(
        BaseFields(),
        {
            {"name", "every_keyword"},
            {"shadowMaterialName", "every_keyword_shadow"},
            {"defines", "A,B,BASE,GLOBAL"},  // the base's normalised list, B, A; GLOBAL once
            {"dynamicLightDefines", "DYN=1"},
            {"editorTexture", "editor/every"},
            {"editorTexture2", "editor/every2"},
            {"unitNames[0]", "diffuse"},
            {"unitNames[1]", "*lightmap"},
            {"unitNames[2]", "*lightmap1"},
            {"unitNames[3]", "*copy"},
            {"unitNames[4]", "*depth"},
            {"unitNames[5]", "*deferred_diffuse"},
            {"unitNames[6]", "*deferred_normal"},
            {"unitNames[8]", "*deferred_specular"},
            {"unitNames[9]", "*shadowmap"},
            {"vertexShader", "world_vs"},
            {"fragmentShader", "world_fs"},
            {"shader", "world"},
            {"emissiveColor", "0.5 1 1.5"},
            {"emissiveScale", "4"},
            {"reflectColor", "-1 0.5 0.25"},           // (-4, 2, 1) over 4
            {"reflectScale", "3"},
            {"reflectUnit", "5 6"},
            {"flags", "0x7ff"},
            {"unitCount", "10"},
            {"lightmapUnits", "1 2"},
            {"copy depth diffuse normal specular shadowmap", "3 4 5 6 8 9"},
            {"blendMode", "7"},
            {"drawBufferMask", "3"},                   // 2^32 + 3, its low 32 bits
            {"foliageDistance", "120"},
            {"counts params timers plants", "3 2 1"},
            {"params[1]", "rcp_resolution kind 4 variable 0 value 0 0 0 0 locations -1 -1 -1"},
            {"params[2]", "c_tint kind 4 variable -1 value 1 -2 3 0.25 locations -1 -1 -1"},
            {"timers[1]", "t_scroll rate 0.5 period 2 value 0"},
            {"plants[0].model", "Models/grass.mdl"},
            {"plants[0].chance", "0.25 0.75"},
            {"plants[0].angles", "10 20 -30"},
            {"plants[0].scale", "0.5 1.5"},
            {"plants[0].slopeCos", FloatText(SlopeCosine(60.0f)) + " " + FloatText(SlopeCosine(30.0f))},
            {"plants[0].normal", "0.75"},
            {"plants[0].color0", "0.100000001 0.200000003 0.300000012"},
            {"plants[0].color1", "0.400000006 0.5 0.600000024"},
        });
}

// Expected state of one parsed texture. faces always has six entries, because the whole list of
// face names is compared; a texture that is no cube has six empty ones.
struct TextureRow {
    const char* name;
    std::vector<std::string> faces;
    const char* alphaSource;
    // The rows are filled by position, so the order of these four flags must match the tables.
    bool cube, clamp, nomips, nofilter;
};

}  // namespace

TEST_F(MaterialFileTest, EveryKeywordFieldByField)
{
    // Has to come before the load: both materials are expected to have GLOBAL in their defines
    // afterwards.
    cache.SetGlobalDefines(String("GLOBAL"));
    ASSERT_TRUE(LoadFromDisk(kEveryKeywordFile)) << LogText();
    // Success is not enough: a single logged line, even a warning, fails the test.
    EXPECT_TRUE(log.lines.empty());
    // An assertion that stops the test, since the loop below dereferences both entries.
    ASSERT_EQ(cache.MaterialCount(), 2);
    EXPECT_EQ(cache.MaterialAt(0), Find("base"));          // the included file's first
    EXPECT_EQ(cache.MaterialAt(1), Find("every_keyword"));
    for (int32_t i = 0; i < 2; ++i) {
        const Material& m = *cache.MaterialAt(i);
        SCOPED_TRACE(m.name.CStr());
        ExpectFields(MaterialFields(m), i == 0 ? BaseFields() : EveryKeywordFields());
        EXPECT_EQ(m.owner, &cache);
        // shadowMaterialName is filled for the second material, yet the pointer stays null:
        // parsing records the name and leaves the material unloaded.
        EXPECT_EQ(m.shadowMaterial, nullptr);
        EXPECT_FALSE(m.loaded);
        // The pointers and references used here are raw and add no count, so a 1 means that a
        // single owner holds the material.
        EXPECT_EQ(RefCountedRecord<Material>::StrongCount(&m), 1);
    }
    EXPECT_EQ(cache.VariableCount(), 1);
    // Index 0 is the "variable 0" in the expected params[1] row; params that use no variable show
    // -1.
    EXPECT_EQ(cache.FindVariable("rcp_resolution"), 0);

    const std::vector<std::string> noFaces(6);
    const TextureRow textures[] = {
        {"base_texture", noFaces, "alpha/base", false, true, false, false},
        {"sky", {"sky_px", "sky_nx", "sky_py", "sky_ny", "sky_pz", "sky_nz"}, "alpha/sky", true, true, true, true},
    };
    ASSERT_EQ(cache.TextureCount(), 2);
    for (const TextureRow& row : textures) {
        SCOPED_TRACE(row.name);
        const MatTexture* t = FindTexture(row.name);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name.CStr(), row.name);
        std::vector<std::string> faces;
        for (const String& face : t->faceNames)
            faces.push_back(face.CStr());
        EXPECT_EQ(faces, row.faces);
        EXPECT_STREQ(t->alphaSource.CStr(), row.alphaSource);
        EXPECT_EQ(t->cube, row.cube);
        EXPECT_EQ(t->clamp, row.clamp);
        EXPECT_EQ(t->nomips, row.nomips);
        EXPECT_EQ(t->nofilter, row.nofilter);
        // The two textures must share one owner. For base_texture this compares the pointer with
        // itself, so there the null check below does the work.
        EXPECT_EQ(t->owner, FindTexture("base_texture")->owner);
        EXPECT_NE(t->owner, nullptr);
        // Parsing must not start a load: nothing is updated or waiting for an upload yet.
        EXPECT_FALSE(t->updated);
        EXPECT_EQ(t->uploadPending, 0);
        EXPECT_EQ(RefCountedRecord<MatTexture>::StrongCount(t), 1);
    }
    EXPECT_EQ(cache.PooledStringCount(), 0);
}

TEST_F(MaterialFileTest, CacheWithEverythingGivesItAllBack)
{
    // An ASSERT inside the lambda leaves just the lambda, so the comparison of kept still runs
    // after a failure in it.
    const int64_t kept = LiveBytesKeptBy([] {
        // A local cache, not the fixture's, so that its destructor runs inside the measured call.
        MaterialCache filled;
        filled.SetGlobalDefines(String("GLOBAL"));
        ASSERT_TRUE(filled.LoadFile(String(kEveryKeywordFile.c_str())));
        ASSERT_EQ(filled.MaterialCount(), 2);
        filled.Tick(0.25f);                                  // an animated list too
        // Both materials have timers, one and two in the expected rows, which gives two entries.
        ASSERT_EQ(filled.AnimatedMaterials().count, 2);
    });
    EXPECT_EQ(kept, 0);
}

TEST_F(MaterialFileTest, FailedParseGivesItAllBack)
{
    // Fails inside a material block, after a texture and a variable were made.
    const std::string text = "texture t { clamp }\nmaterial a { variable v define \"B\" define A= }\n";
    // Starts as true, and the counts as 0, so that a lambda that never set them would fail the
    // expectations at the end.
    bool parsed = true;
    int32_t textures = 0, variables = 0;
    // The recorder's own strings would move the count.
    Log::Get()->RemoveCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
    // Copies its results out by reference, so the expectations can run outside the measured part.
    // Each run overwrites them, and the last one is what gets checked.
    auto failedParse = [&] {
        MaterialCache filled;
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        parsed = filled.LoadFile(String("x.mat"), &stream);
        // Read before filled is destroyed at the end of the lambda. A count of 1 for each shows
        // that the parse got past both objects before it failed, so there was something to give
        // back.
        textures = filled.TextureCount();
        variables = filled.VariableCount();
    };
    // One run more than LiveBytesKeptBy makes: after the earlier tests of the
    // program a second run could still move the count by a word.
    failedParse();
    const int64_t kept = LiveBytesKeptBy(failedParse);
    // Registered again so that TearDown finds the callback it removes.
    Log::Get()->AddCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
    EXPECT_FALSE(parsed);
    EXPECT_EQ(textures, 1);
    EXPECT_EQ(variables, 1);
    EXPECT_EQ(kept, 0);
}
