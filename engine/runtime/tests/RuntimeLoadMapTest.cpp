// Map loading from files: the open and load failures, the same-map flag,
// the map's information lines and music, precaching and the fixed step of
// the frames after a load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "audio/HighLevelAudio.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/resources/tests/MapTestSupport.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

struct MapText {
    const char* title = "";
    const char* author = "";
    const char* description = "";
    const char* music = "";
};

// The small map of the compiled-map tests with the given MapInfo texts.
std::string SmallMapBytes(const MapText& text, const std::vector<std::pair<int32_t, const char*>>& decals = {})
{
    MapFile map;
    MapTest::BuildSmallMap(map);
    map.FindMapInfo();
    Engine::MapInfo* info = map.mapInfo;
    EXPECT_NE(info, nullptr);
    info->title = String(text.title);
    info->author = String(text.author);
    info->description = String(text.description);
    info->musicFile = String(text.music);
    for (const auto& [materialIndex, material] : decals) {
        Engine::MapInfo::Decal decal;
        decal.mi = materialIndex;
        decal.vertexCount = 3;
        info->permanentDecals.Add(decal);
        if (material)
            info->decalMaterials.Add(String(material));
    }
    const MapBytes bytes = MapTest::SaveMap(map, false);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

class RuntimeLoadMapTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        runtime->onMapLoadBegin.BindLambda([this](String& path) { Note(std::string("onMapLoadBegin ") + path.CStr()); });
        runtime->onMapLoaded.BindLambda([this] { Note("onMapLoaded"); });
    }
    String Write(const std::string& name, const std::string& bytes)
    {
        folder.Write(name, bytes);
        return folder.Path(name);
    }
    std::vector<std::string> MapSteps() { return JournalOf({"onMap", "log: failed"}); }

    // What the renderer's map steps did, read from what they leave behind:
    // ClearMap without keepResources releases the materials' device state,
    // SetupMap arms the particle warm-up and, unless the map is the same,
    // drops the geometry buffers; PostSetupMap, unless told to skip the
    // wait, drains the deferred calls twice.
    struct RendererSteps {
        bool keptResources;
        bool setUp;
        bool keptBuffers;
        bool drained;
        bool operator==(const RendererSteps&) const = default;
    };
    void ArmRendererProbe()
    {
        Renderer& renderer = runtime->renderer;
        if (!probe_) {
            MemoryStream definition = MemoryStream::FromCString("material probe { }");
            ASSERT_TRUE(renderer.materialCache.LoadFile(String("probe.mat"), &definition));
            probe_ = renderer.materialCache.FindMaterial(String("probe"));
        }
        probe_->loaded = true;
        renderer.mapRenderer.mapBuffers.Clear();
        renderer.mapRenderer.mapBuffers.Resize(1);
        renderer.particleWarmupFrames = 0;
        drains_ = 0;
        RunDeferredCalls.BindLambda([this] { ++drains_; });
    }
    RendererSteps ReadRendererProbe()
    {
        const Renderer& renderer = runtime->renderer;
        RunDeferredCalls.Reset();
        return RendererSteps{probe_->loaded, renderer.particleWarmupFrames == Renderer::kWarmupFrames,
                             renderer.mapRenderer.mapBuffers.count == 1, drains_ == 2};
    }

    TestFolder folder;

private:
    Material* probe_ = nullptr;
    int32_t drains_ = 0;                             // of the deferred calls, by PostSetupMap
};

TEST_F(RuntimeLoadMapTest, LoadsOpenFailuresAndSameMapFlags)
{
    InitRuntime();
    const String good = Write("good.cmap", SmallMapBytes({}));
    const std::string whole = SmallMapBytes({});
    const String cut = Write("cut.cmap", whole.substr(0, whole.size() / 2));
    const std::string missing = folder / "x.cmap";

    struct Row {
        const char* what;
        String path;
        bool loads;
        std::vector<std::string> steps;               // %s: the path
        RendererSteps renderer;
        const char* lastMapPathAfter;                 // "" none, "good" good.cmap
    };
    const std::string g = good.CStr();
    const std::string c = cut.CStr();
    const Row rows[] = {
        {"first load of a path", good, true, {"onMapLoadBegin " + g, "onMapLoaded"}, {false, true, false, true},
         "good"},
        {"the same path again", good, true, {"onMapLoadBegin " + g, "onMapLoaded"}, {true, true, true, true}, "good"},
        {"a missing file keeps the last path", String(missing.c_str()), false,
         {"onMapLoadBegin " + missing, "log: failed to open mapfile `" + missing + "'"}, {false, false, true, false},
         "good"},
        {"a truncated file", cut, false, {"onMapLoadBegin " + c, "log: failed to load mapfile `" + c + "'"},
         {false, false, true, false}, ""},
        {"the truncated path again is no same map", cut, false,
         {"onMapLoadBegin " + c, "log: failed to load mapfile `" + c + "'"}, {false, false, true, false}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearJournal();
        ArmRendererProbe();
        EXPECT_EQ(runtime->LoadMap(row.path, false), row.loads);
        EXPECT_EQ(MapSteps(), row.steps);
        EXPECT_TRUE(ReadRendererProbe() == row.renderer);
        EXPECT_STREQ(runtime->mapPath.CStr(), row.loads ? row.path.CStr() : "");
        EXPECT_STREQ(runtime->lastMapPath.CStr(), *row.lastMapPathAfter ? good.CStr() : "");
        EXPECT_EQ(runtime->mapFile.mapHeap.Get() != nullptr, row.loads);
        EXPECT_EQ(runtime->mapFile.mapInfo != nullptr, row.loads);
    }
}

// The renderer would keep the old map's buffers for a file that changed
// under the same name if the failed load had left its path as the last one.
TEST_F(RuntimeLoadMapTest, AFailedLoadOfTheLastPathIsNoSameMapAfterwards)
{
    InitRuntime();
    const std::string whole = SmallMapBytes({});
    const String path = Write("level.cmap", whole);
    ASSERT_TRUE(runtime->LoadMap(path, false));
    Write("level.cmap", whole.substr(0, 100));
    EXPECT_FALSE(runtime->LoadMap(path, false));      // same map: lightmaps kept, then the load fails
    Write("level.cmap", whole);
    ArmRendererProbe();
    ASSERT_TRUE(runtime->LoadMap(path, true));
    // Resources released, buffers dropped, and the job wait skipped as asked.
    EXPECT_TRUE(ReadRendererProbe() == (RendererSteps{false, true, false, false}));
}

TEST_F(RuntimeLoadMapTest, LogsTheLoadTimeAndOnlyTheTextsThatAreThere)
{
    InitRuntime();
    struct Row {
        MapText text;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {{"Keep", "Ann", "A tower", ""}, {"log: map title: Keep", "log: map author: Ann",
                                          "log: map description: A tower"}},
        {{"", "Bo", "", ""}, {"log: map author: Bo"}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        const String path = Write("info.cmap", SmallMapBytes(row.text));
        ClearJournal();
        ASSERT_TRUE(runtime->LoadMap(path, false));
        const std::vector<std::string> timing = JournalOf({"log: loaded map in "});
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_NE(timing[0].find(" msec"), std::string::npos);
        EXPECT_EQ(JournalOf({"log: map "}), row.lines);
    }
}

TEST_F(RuntimeLoadMapTest, MusicStartsOnlyWhenItChanges)
{
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    struct Row {
        const char* what;
        const char* mapMusic;
        const char* playingBefore;
        const char* playingAfter;
        bool started;
    };
    const Row rows[] = {
        {"new music", "theme.ogg", "", "theme.ogg", true},
        {"the music already playing", "theme.ogg", "theme.ogg", "theme.ogg", false},
        {"no music keeps what plays", "", "theme.ogg", "theme.ogg", false},
        {"other music", "storm.ogg", "theme.ogg", "storm.ogg", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MapText text;
        text.music = row.mapMusic;
        const String path = Write(std::string("music") + row.mapMusic + ".cmap", SmallMapBytes(text));
        runtime->musicName = String(row.playingBefore);
        ClearJournal();
        ASSERT_TRUE(runtime->LoadMap(path, false));
        EXPECT_STREQ(runtime->musicName.CStr(), row.playingAfter);
        bool opened = false;                             // the facade opened "Music/<name>" (the file is missing)
        for (const std::string& line : Journal())
            opened |= line.find("Music/") != std::string::npos;
        EXPECT_EQ(opened, row.started);
    }
    Runtime::Destroy();
}

// Each kind's precache shows in what it loads: a material is loaded on the
// device, an effect's emitter material too, and a model's definition has
// tried its (missing) file.
TEST_F(RuntimeLoadMapTest, PrecachesDecalMaterialsThenEveryStringConstantAsEachKind)
{
    HighLevelAudio audio(4);
    module->Init();
    ASSERT_TRUE(module->engine);
    InitRuntime(&audio);
    RecordingRenderDevice device;
    Renderer& renderer = runtime->renderer;
    renderer.device = &device;
    ASSERT_TRUE(AddPrecacheTargets(
        "material blood { } material moss { } material rock { } material grit { } material unused { }", "boom", "grit",
        "rock"));
    ModelDef* rockModel = renderer.modelDefs.Find(HashedName("rock"));
    const String constants[] = {String("rock"), String(""), String("boom")};
    VmProgram& program = module->engine->program;
    const String* keptConstants = program.stringConstants;
    const int32_t keptCount = program.stringConstantCount;
    program.stringConstants = constants;
    program.stringConstantCount = 3;

    const String path = Write("decals.cmap", SmallMapBytes({}, {{1, "moss"}, {-1, "blood"}, {0, nullptr}, {7, nullptr}}));
    const String rockSample = FacadeTest::WriteWav(folder, "rock.wav", FacadeTest::Constant(64, 1000));
    MemoryStream definitions = MemoryStream::FromCString("sound rock { sample \"rock.wav\" }");
    ASSERT_TRUE(runtime->soundDefs.LoadFile(folder.Path("rock.sdef"), &definitions));
    const bool loaded = runtime->LoadMap(path, false);
    program.stringConstants = keptConstants;
    program.stringConstantCount = keptCount;
    ASSERT_TRUE(loaded);
    // Decal 0 names material 1 ("blood"), decal 2 material 0 ("moss"); -1 and 7 name none.
    for (const char* name : {"blood", "moss", "rock", "grit"})
        EXPECT_TRUE(renderer.materialCache.FindMaterial(String(name))->loaded) << name;
    EXPECT_FALSE(renderer.materialCache.FindMaterial(String("unused"))->loaded);
    EXPECT_TRUE(rockModel->loadFailed);
    renderer.device = nullptr;
    // The sound definition "rock" was precached: its sample stays cached once the file is gone.
    std::filesystem::remove(folder / "rock.wav");
    EXPECT_NE(audio.LoadSound(rockSample), nullptr);
    Runtime::Destroy();
}

TEST_F(RuntimeLoadMapTest, TheTwoFramesAfterALoadRunAtTheFixedStep)
{
    InitRuntime();
    ASSERT_TRUE(runtime->LoadMap(Write("step.cmap", SmallMapBytes({})), false));
    struct Row {
        float dt, realDt;
    };
    for (const Row& row : {Row{0.016666668f, 0.016666668f}, Row{0.016666668f, 0.016666668f}, Row{0.25f, 0.5f}}) {
        float dt = 0.25f;
        float realDt = 0.5f;
        runtime->AdjustFrameTime(dt, realDt);
        EXPECT_EQ(dt, row.dt);
        EXPECT_EQ(realDt, row.realDt);
    }
}

// The same map again skips the lightmap blob: the bytes in memory stay.
TEST_F(RuntimeLoadMapTest, TheSameMapAgainKeepsTheLightmapsInMemory)
{
    InitRuntime();
    const std::string bytes = SmallMapBytes({});
    const String first = Write("first.cmap", bytes);
    const String second = Write("second.cmap", bytes);
    ASSERT_TRUE(runtime->LoadMap(first, false));
    runtime->mapFile.WaitForAsyncLoad();
    ASSERT_FALSE(runtime->mapFile.lightmapData.IsEmpty());
    const uint8_t loaded = runtime->mapFile.lightmapData[0];
    runtime->mapFile.lightmapData[0] = uint8_t(loaded ^ 0xFF);
    ASSERT_TRUE(runtime->LoadMap(first, false));
    runtime->mapFile.WaitForAsyncLoad();
    EXPECT_EQ(runtime->mapFile.lightmapData[0], uint8_t(loaded ^ 0xFF));
    ASSERT_TRUE(runtime->LoadMap(second, false));
    runtime->mapFile.WaitForAsyncLoad();
    EXPECT_EQ(runtime->mapFile.lightmapData[0], loaded);
}
