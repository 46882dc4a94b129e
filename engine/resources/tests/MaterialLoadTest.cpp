// MaterialCache::LoadMaterial and the device resources of materials, on the
// texture test device with a main-thread queue and one job worker (the
// caller alone) or two.
#include <algorithm>
#include <string>
#include <vector>

#include "app/application/MainThreadQueue.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/tests/MaterialFileTestSupport.h"
#include "engine/resources/tests/TextureTestDevice.h"
#include "image/png/PngWrite.h"

// Loads materials on a recording device and follows their textures through the asynchronous
// upload. LoadMaterial compiles the programs and puts a placeholder in each unit that names a
// texture file, jobs and calls posted to the queue then complete the upload, and Tick re-points
// the units to the finished texture. FinishLoads drives the jobs and the queue, but leaves Tick to
// the test. The job system and the deferred-call delegates are global, so set-up binds them to
// this fixture and tear-down takes the bindings away again.
class MaterialLoadTest : public MaterialFileTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        MaterialFileTest::SetUp();
        JobSystem::Global()->Start(GetParam());
        // Posted calls collect in the fixture's queue and run only when it is drained, which lets
        // a test look at the state between a finished job and its completion. The second delegate
        // lets the code under test drain the same queue itself.
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { queue.Post(call); });
        RunDeferredCalls.BindMethod(&queue, &MainThreadQueue::Drain);
        folder.Write("Shaders/a.vs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/a.fs", "#version 120\nvoid main() {}\n");
        // The FAIL_COMPILE line is what makes the test device reject this shader.
        folder.Write("Shaders/bad.fs", "#version 120\nFAIL_COMPILE\n");
        for (const char* name : {"x.png", "y.png", "e.png", "e2.png"}) {
            Bitmap bitmap(2, 2);
            MemoryStream stream;
            ASSERT_TRUE(PngWrite(6).Write(stream, bitmap, 0));
            // The size is passed explicitly because PNG data contains zero bytes, at which a
            // string built from the pointer alone would end.
            folder.Write(std::string("Textures/") + name,
                         std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize())));
        }
    }
    void TearDown() override
    {
        // The order matters. The cache belongs to the base fixture and would otherwise outlive the
        // device and the queue, so it is emptied while both exist and the delegates are still
        // bound. The delegates are reset next, because they point into this object.
        cache.Clear();
        PostDeferredCall.Reset();
        RunDeferredCalls.Reset();
        queue.Clear();
        MaterialFileTest::TearDown();
    }
    // The name must have been defined by an earlier Load of the same test.
    Material& Defined(const char* name)
    {
        Material* material = Find(name);
        EXPECT_NE(material, nullptr) << name;
        return *material;
    }
    // Runs the jobs and posted calls until no texture of the cache loads.
    void FinishLoads()
    {
        // The number of rounds is bounded so that a load that never completes fails the test
        // instead of hanging it. In each round the jobs finish first, because they may post the
        // calls that the drain then runs.
        for (int32_t round = 0; round < 10000; ++round) {
            bool pending = false;
            // Only these names are watched, with the empty one standing for the unnamed editor
            // texture. A test that loads another texture has to add it here.
            for (const char* name : {"x.png", "y.png", "e.png", "e2.png", ""})
                if (MatTexture* texture = FindTexture(name))
                    pending = pending || texture->IsUploadPending();
            if (!pending)
                return;
            JobSystem::Global()->WaitForAll();
            queue.Drain();
        }
        ADD_FAILURE() << "loads never completed";
    }
    // Names come out in the fixed order of this list, whatever the order in the table. Quotes make
    // the unnamed texture visible: it and x.png together give "'' 'x.png' " with a space after
    // each name.
    std::string TextureNames()
    {
        std::vector<std::string> names;
        for (const char* name : {"", "x.png", "y.png", "e.png", "e2.png"})
            if (FindTexture(name))
                names.push_back(std::string("'") + name + "'");
        std::string text;
        for (const std::string& name : names)
            text += name + " ";
        return text;
    }

    MainThreadQueue queue;
    TextureTestDevice device;
};

// Each TEST_P runs once per value, so a result that depends on which thread ran a job shows up as
// a difference between the two runs.
INSTANTIATE_TEST_SUITE_P(Workers, MaterialLoadTest, ::testing::Values(1, 2));

TEST_P(MaterialLoadTest, WhatALoadPrepares)
{
    struct Case {
        const char* definition;                      // of material m (and others it names)
        // When true, the editor textures are loaded and the shadow material is left unresolved;
        // when false, it is the other way round.
        bool withEditorTextures;
        bool result;
        const char* textures;                        // the texture table afterwards
        bool program;
        const char* shadow;                          // m's shadow material, or null
    };
    // In the first row "*lightmap" names no file, so only x.png and y.png enter the table. Equal
    // editor and secondary names make one entry, and a material without an editor name gets the
    // unnamed texture when editor textures are asked for. Loading m also loads its shadow
    // material, which is how y.png appears in the sixth row; the same definition with editor
    // textures skips that and lists only ''. The bad.fs row fails, but its texture is still in the
    // table.
    const Case cases[] = {
        {"material m { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"x.png\" unit 1 \"*lightmap\" unit 3 \"y.png\" }",
         false, true, "'x.png' 'y.png' ", true, nullptr},
        {"material m { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"x.png\" }", true, true, "'' 'x.png' ", true, nullptr},
        {"material m { editor \"e.png\" editor_secondary \"e.png\" }", true, true, "'e.png' ", false, nullptr},
        {"material m { editor \"e.png\" editor_secondary \"e2.png\" }", true, true, "'e.png' 'e2.png' ", false,
         nullptr},
        {"material m { editor \"e.png\" editor_secondary \"e2.png\" }", false, true, "", false, nullptr},
        {"material s { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"y.png\" }\n"
         "material m { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"s\" }",
         false, true, "'y.png' ", true, "s"},
        {"material s { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"y.png\" }\n"
         "material m { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"s\" }",
         true, true, "'' ", true, nullptr},
        {"material m { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"m\" }", false, true, "", true, "m"},
        {"material m { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"none\" }", false, true, "", true, nullptr},
        {"material m { vertex \"a.vs\" fragment \"bad.fs\" unit 0 \"x.png\" }", false, false, "'x.png' ", false,
         nullptr},
    };
    for (const Case& c : cases) {
        // Every row defines m again and compares the whole texture table, so nothing may remain
        // from the row before.
        cache.Clear();
        log.lines.clear();
        ASSERT_TRUE(Load(c.definition)) << c.definition;
        Material& m = Defined("m");
        EXPECT_EQ(cache.LoadMaterial(device, m, c.withEditorTextures), c.result) << c.definition;
        // The flag is set even when the load failed.
        EXPECT_TRUE(m.loaded) << c.definition;
        EXPECT_EQ(TextureNames(), c.textures) << c.definition << " " << c.withEditorTextures;
        EXPECT_EQ(bool(m.programs[0]), c.program) << c.definition;
        EXPECT_EQ(m.shadowMaterial, c.shadow ? Find(c.shadow) : nullptr) << c.definition;
        if (c.shadow) {
            EXPECT_TRUE(Find(c.shadow)->loaded) << c.definition;
        }
        // Only a name that is looked up and not found is reported. A material that is its own
        // shadow is found, so that row logs nothing.
        EXPECT_EQ(log.Count("failed to find shadow map material for `m'"),
                  std::string(c.definition).find("\"none\"") != std::string::npos ? 1 : 0)
            << c.definition;
        // The first row names files for units 0 and 3, while 1 starts with '*' and 2 was never
        // given, so only 0 and 3 may hold a texture. They hold one before any upload is done,
        // because the placeholder counts.
        for (int32_t unit = 0; unit < m.unitCount; ++unit) {
            const bool texture = !m.unitNames[unit].IsEmpty() && m.unitNames[unit].CStr()[0] != '*';
            EXPECT_EQ(bool(m.unitTextures[unit]), texture) << c.definition << " unit " << unit;
        }

        // The second call finds the flag set and does nothing.
        device.calls.clear();
        // This is true for the bad.fs row as well: the failed load is not repeated and its failure
        // is not reported a second time.
        EXPECT_TRUE(cache.LoadMaterial(device, m, c.withEditorTextures)) << c.definition;
        EXPECT_TRUE(device.calls.empty()) << c.definition;
        FinishLoads();
        // Every texture in the table was loaded, the unnamed editor one too.
        for (const char* name : {"", "x.png", "y.png", "e.png", "e2.png"})
            if (MatTexture* texture = FindTexture(name)) {
                EXPECT_TRUE(texture->TakeUpdated()) << c.definition << " '" << name << "'";
            }
    }
}

TEST_P(MaterialLoadTest, PlaceholderFirstThenTheUploadedTexture)
{
    ASSERT_TRUE(Load("material m1 { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"x.png\" }\n"
                     "material m2 { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"x.png\" }\n"));
    Material& m1 = Defined("m1");
    Material& m2 = Defined("m2");
    ASSERT_TRUE(cache.LoadMaterial(device, m1, false));
    ASSERT_TRUE(cache.LoadMaterial(device, m2, false));
    RenderTexture* placeholder = device.GetDefaultTexture(0, 0);
    EXPECT_EQ(m1.unitTextures[0].Get(), placeholder);
    EXPECT_EQ(m2.unitTextures[0].Get(), placeholder);
    EXPECT_FALSE(cache.Tick(0.0f));                  // completions run only from the queue
    FinishLoads();
    EXPECT_EQ(m1.unitTextures[0].Get(), placeholder) << "re-pointed only by Tick";
    // Tick returns true when it re-pointed something. The call after this one finds no new upload
    // and returns false.
    EXPECT_TRUE(cache.Tick(0.0f));
    RenderTexture* uploaded = cache.FindTextureHandle(String("x.png"));
    ASSERT_NE(uploaded, nullptr);
    EXPECT_NE(uploaded, placeholder);
    EXPECT_EQ(m1.unitTextures[0].Get(), uploaded);
    EXPECT_EQ(m2.unitTextures[0].Get(), uploaded);
    EXPECT_FALSE(cache.Tick(0.0f));
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "CreateTexture(0, 2, 2, 2)"), 1)
        << "two materials naming one texture load it once";
    // An unknown name gives null, not the placeholder.
    EXPECT_EQ(cache.FindTextureHandle(String("absent.png")), nullptr);
}

TEST_P(MaterialLoadTest, LoadAllGoesOnAfterAFailure)
{
    // The bad material sits between two good ones to show that the loop carries on. The define
    // gives good2 a program of its own, so its success cannot come from good1's cached one.
    ASSERT_TRUE(Load("material good1 { vertex \"a.vs\" fragment \"a.fs\" }\n"
                     "material bad { vertex \"a.vs\" fragment \"bad.fs\" }\n"
                     "material good2 { vertex \"a.vs\" fragment \"a.fs\" define \"D\" }\n"));
    EXPECT_FALSE(cache.LoadAll(device, false));
    EXPECT_EQ(log.Count("failed to load material bad"), 1) << LogText();
    EXPECT_EQ(log.Count("failed to load material good1") + log.Count("failed to load material good2"), 0);
    EXPECT_TRUE(Defined("good1").programs[0]);
    EXPECT_TRUE(Defined("good2").programs[0]);
    // A failed material counts as loaded too, so a later LoadMaterial returns without trying it
    // again.
    EXPECT_TRUE(Defined("bad").loaded);
}

TEST_P(MaterialLoadTest, ReleasingDeviceResourcesAndLoadingAgain)
{
    ASSERT_TRUE(Load("material s { vertex \"a.vs\" fragment \"a.fs\" }\n"
                     "material m { vertex \"a.vs\" fragment \"a.fs\" world_dynamic_light \"L\" unit 0 \"x.png\""
                     " shadow_material \"s\" }\n"));
    Material& m = Defined("m");
    ASSERT_TRUE(cache.LoadMaterial(device, m, false));
    // Everything released below must exist first, or the checks for empty references would prove
    // nothing. world_dynamic_light is what fills the second program slot.
    ASSERT_TRUE(m.programs[0] && m.programs[1] && m.unitTextures[0] && m.shadowMaterial);
    cache.ReleaseDeviceResources();                  // waits for the pending upload
    // s was never loaded directly, only as the shadow material of m, and has to be released all
    // the same.
    for (const char* name : {"s", "m"}) {
        Material& material = Defined(name);
        EXPECT_FALSE(material.loaded) << name;
        EXPECT_EQ(material.shadowMaterial, nullptr) << name;
        for (const Ref<RenderProgram>& program : material.programs)
            EXPECT_FALSE(program) << name;
        for (const Ref<RenderTexture>& texture : material.unitTextures)
            EXPECT_FALSE(texture) << name;
    }
    // The entry stays in the table and loses only its device texture, so the later load finds it
    // again by name.
    MatTexture* texture = FindTexture("x.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->deviceTexture);
    EXPECT_FALSE(texture->IsUploadPending());
    EXPECT_EQ(cache.Shaders().VertexShaderCount() + cache.Shaders().FragmentShaderCount() +
                  cache.Shaders().ProgramCount(),
              0);

    device.calls.clear();
    ASSERT_TRUE(cache.LoadMaterial(device, m, false));
    EXPECT_TRUE(m.loaded && m.programs[0] && m.programs[1] && m.unitTextures[0]);
    EXPECT_EQ(m.shadowMaterial, Find("s"));
    // m compiles a.vs once without defines for slot 0 and once with L for slot 1. The shadow
    // material s uses the same files without defines and shares the first, so the total is 2, not
    // 3.
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "Compile(vertex)"), 2) << "compiled again";
    FinishLoads();
    // The reloaded texture goes through the whole path again: placeholder, upload, then
    // re-pointing by Tick.
    EXPECT_TRUE(cache.Tick(0.0f));
    EXPECT_EQ(m.unitTextures[0].Get(), cache.FindTextureHandle(String("x.png")));
}
