// The renderer on the headless host: its start-up (programs linked, sampler
// units set, the default material file parsed or its failure logged), the
// render targets made for the fixture maps and kept across maps, and the
// set-up of a map: draw buckets, missing materials, the device resources a
// reload keeps, the precache replayed before the first frame and the
// foliage polys marked after every load.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"
#include "app/opengl/GlTypes.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/tests/TestFolder.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

// Records glUniform1i values while installed.
struct SamplerRecorder {
    static inline std::vector<int> values;
    static inline void (*original)(GLint, GLint) = nullptr;
    static void Call(GLint location, GLint value)
    {
        values.push_back(value);
        original(location, value);
    }
    SamplerRecorder()
    {
        values.clear();
        original = gl.glUniform1i;
        gl.glUniform1i = &Call;
    }
    ~SamplerRecorder() { gl.glUniform1i = original; }
};

bool IsLinked(RenderProgram* program)
{
    auto* glProgram = dynamic_cast<GlProgram*>(program);
    if (!glProgram)
        return false;
    GLint status = 0;
    gl.glGetProgramiv(glProgram->GetGlName(), Gl::kLinkStatus, &status);
    return status != 0;
}

const char kFixtureMaterials[] = "engine/runtime/host/testdata/fixture.mat";

}  // namespace

class RendererHostTest : public HeadlessHostTest {
protected:
    void TearDown() override
    {
        HeadlessHostTest::TearDown();
        if (logging_) {
            Log::Get()->RemoveCallback(logCallback_);
            logCallback_ = LogCallback();
            Core::Shutdown();
            logging_ = false;
        }
    }
    // The host started in the content folder, the log recorded from Core's start on.
    void StartInContent(const std::string& folder = ContentDirectory::RendererContent())
    {
        Core::Init(nullptr);
        logging_ = true;
        logCallback_.BindMethod(&log, &LogLineRecorder::Record);
        Log::Get()->AddCallback(logCallback_);
        ContentDirectory content(folder);
        StartHost();
    }
    Renderer& GetRenderer() { return host->GetRuntime()->renderer; }
    MapFile& LoadedMap() { return host->GetRuntime()->mapFile; }
    String WriteFixture(const char* name)
    {
        const String path = folder.Path(std::string(name) + ".cmap");
        EXPECT_TRUE(FixtureMaps::Write(String(name), path));
        return path;
    }
    // The fixture's flat materials, optionally with extra definitions after
    // them; their shaders are copied to where materials look for shaders.
    void LoadFixtureMaterials(const std::string& extra = "")
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string testdata = std::string(source) + "/engine/runtime/host/testdata";
        for (const char* shader : {"flat.vs", "flat.fs"})
            folder.Write(std::string("Shaders/Fixture/") + shader, folder.Read(testdata + "/Shaders/Fixture/" + shader));
        ASSERT_TRUE(GetRenderer().materialCache.LoadFile(String((testdata + "/fixture.mat").c_str())));
        if (!extra.empty()) {
            folder.Write("extra.mat", extra);
            ASSERT_TRUE(GetRenderer().materialCache.LoadFile(folder.Path("extra.mat")));
        }
    }
    // Runtime::LoadMap where the fixture's shaders are found.
    bool LoadWithFixtureShaders(const String& path)
    {
        ContentDirectory content(folder.Root().string());
        return host->LoadMap(path);
    }
    bool Complete(RenderFrameBuffer* frameBuffer)
    {
        RenderDeviceGLES20* device = host->GetDevice();
        const bool complete = frameBuffer && device->BindFrameBuffer(frameBuffer) && device->CheckFrameBufferStatus();
        device->BindFrameBuffer(host->GetFrameBuffer());
        return complete;
    }

    TestFolder folder;
    LogLineRecorder log;

private:
    LogCallback logCallback_;
    bool logging_ = false;
};

TEST_F(RendererHostTest, StartUpLinksTheProgramsAndParsesTheMaterials)
{
    StartInContent();
    if (!host)
        return;
    Renderer& renderer = GetRenderer();
    MapRenderer& map = renderer.mapRenderer;
    EXPECT_TRUE(IsLinked(renderer.debugLineProgram.Get()));
    for (RenderProgram* program : {map.fogProgram.Get(), map.groundShadowBlurH.Get(), map.groundShadowBlurV.Get(),
                                   map.groundShadowProgram.Get()})
        EXPECT_TRUE(IsLinked(program));
    EXPECT_EQ(log.Count("Parsing materials..."), 1);
    EXPECT_EQ(log.Count("Failed to parse default.mat"), 0);
    EXPECT_TRUE(Complete(map.groundShadowTarget.Get()));
    {
        ContentDirectory content;
        SamplerRecorder samplers;
        map.LoadShaders();
        EXPECT_EQ(SamplerRecorder::values, (std::vector<int>{0, 0, 0, 0, 1, 2}));
    }
    EXPECT_EQ(host->GetDevice()->GetProgram(), nullptr);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(RendererHostTest, ABrokenDefaultMaterialFileIsLoggedAndStartUpGoesOn)
{
    folder.Write("content/Materials/default.mat", "material broken {\n");
    StartInContent(folder / "content");
    if (!host)
        return;
    EXPECT_EQ(log.Count("Parsing materials..."), 1);
    EXPECT_EQ(log.Count("Failed to parse default.mat"), 1);
    ASSERT_TRUE(host->LoadMap(WriteFixture("room")));
    host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
}

TEST_F(RendererHostTest, ShadowTargetsAreCompleteAndKeptForTheNextMap)
{
    StartInContent();
    if (!host)
        return;
    MapRenderer& map = GetRenderer().mapRenderer;
    ASSERT_TRUE(host->LoadMap(WriteFixture("room")));
    RenderFrameBuffer* frameBuffers[MapRenderer::kShadowTargetCount];
    RenderTexture* textures[MapRenderer::kShadowTargetCount];
    for (int32_t i = 0; i < MapRenderer::kShadowTargetCount; ++i) {
        frameBuffers[i] = map.shadowTargets[i].frameBuffer.Get();
        textures[i] = map.shadowTargets[i].texture.Get();
        EXPECT_TRUE(Complete(frameBuffers[i])) << i;
        ASSERT_NE(textures[i], nullptr);
        EXPECT_TRUE(textures[i]->GetName() == "shadowmap");
        EXPECT_EQ(textures[i]->GetMemorySize(), 0x80000u);
    }
    ASSERT_TRUE(host->LoadMap(WriteFixture("mover")));
    host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
    for (int32_t i = 0; i < MapRenderer::kShadowTargetCount; ++i) {
        EXPECT_EQ(map.shadowTargets[i].frameBuffer.Get(), frameBuffers[i]) << i;
        EXPECT_EQ(map.shadowTargets[i].texture.Get(), textures[i]) << i;
        EXPECT_TRUE(Complete(frameBuffers[i])) << i;
    }
    EXPECT_TRUE(Complete(map.groundShadowTarget.Get()));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(RendererHostTest, TheRoomGetsABucketPerMaterialAndMissingMaterialsAreLoggedOnce)
{
    StartInContent();
    if (!host)
        return;
    ASSERT_TRUE(host->LoadMap(WriteFixture("room")));
    const MapFile& mapFile = LoadedMap();
    const MapRenderer& map = GetRenderer().mapRenderer;
    ASSERT_EQ(map.materialBuckets.count, mapFile.strings.count);
    const int32_t lists = (mapFile.lightmapPages.count + 1) * mapFile.vertexBufferSizes.count;
    EXPECT_GT(lists, 0);
    for (int32_t j = 0; j < map.materialBuckets.count; ++j) {
        EXPECT_EQ(map.materialBuckets[j].materialIndex, j);
        EXPECT_EQ(map.materialBuckets[j].drawLists.count, lists);
        EXPECT_EQ(map.savedMaterialBuckets[j].drawLists.count, lists);
        EXPECT_EQ(map.shadowSavedBuckets[j].drawLists.count, lists);
    }
    EXPECT_EQ(map.polyStamps.count, mapFile.polys.count);
    for (const char* name : {"fixture/red", "fixture/cyan", "fixture/green", "fixture/magenta", "fixture/blue",
                             "fixture/grey"})
        EXPECT_EQ(log.Count((std::string("material not found: `") + name + "'").c_str()), 1) << name;
}

// The geometry buffers are the map's own; the lightmap pages come later, so
// a stand-in page shows which set-up keeps them.
TEST_F(RendererHostTest, AReloadOfTheSamePathKeepsTheDeviceResourcesAndAnotherMapDropsThem)
{
    StartInContent();
    if (!host)
        return;
    MapRenderer& map = GetRenderer().mapRenderer;
    const String room = WriteFixture("room");
    ASSERT_TRUE(host->LoadMap(room));
    ASSERT_GT(map.mapBuffers.count, 0);
    // Held, so a dropped buffer's address cannot come back for a new one.
    std::vector<Ref<RenderVertexBuffer>> vertexBuffers;
    std::vector<Ref<RenderIndexBuffer>> indexBuffers;
    for (const MapBufferRecord& record : map.mapBuffers) {
        ASSERT_TRUE(record.vertexBuffer && record.indexBuffer);
        vertexBuffers.push_back(record.vertexBuffer);
        indexBuffers.push_back(record.indexBuffer);
    }
    RenderDeviceGLES20* device = host->GetDevice();
    Ref<RenderTexture> page(device->CreateTexture(Render::kTexture2D, 4, 4, Render::kFormatRgba));
    map.lightmapTextures.Add(LightmapTexturePair{{page, page}});

    ASSERT_TRUE(host->LoadMap(room));
    ASSERT_EQ(map.lightmapTextures.count, 1);
    EXPECT_EQ(map.lightmapTextures[0].layers[0].Get(), page.Get());
    ASSERT_EQ(size_t(map.mapBuffers.count), vertexBuffers.size());
    for (int32_t i = 0; i < map.mapBuffers.count; ++i) {
        EXPECT_EQ(map.mapBuffers[i].vertexBuffer.Get(), vertexBuffers[i].Get()) << i;
        EXPECT_EQ(map.mapBuffers[i].indexBuffer.Get(), indexBuffers[i].Get()) << i;
    }

    ASSERT_TRUE(host->LoadMap(WriteFixture("mover")));
    EXPECT_EQ(map.lightmapTextures.count, 0);
    ASSERT_GT(map.mapBuffers.count, 0);
    for (int32_t i = 0; i < map.mapBuffers.count; ++i)
        for (const Ref<RenderVertexBuffer>& old : vertexBuffers)
            EXPECT_NE(map.mapBuffers[i].vertexBuffer.Get(), old.Get()) << i;
    EXPECT_EQ(map.polyFirstIndex.count, LoadedMap().polys.count);
}

TEST_F(RendererHostTest, ThePrecacheDrawsOneTrianglePerFoundMaterialBeforeTheFirstFrame)
{
    StartInContent();
    if (!host)
        return;
    LoadFixtureMaterials();
    ASSERT_TRUE(LoadWithFixtureShaders(WriteFixture("room")));
    EXPECT_EQ(log.Count("failed to load material `fixture/red'"), 0);
    RenderDeviceGLES20* device = host->GetDevice();
    MapRenderer& map = GetRenderer().mapRenderer;
    VertexFormat format;
    *format.AddAttribute(String("position")) = VertexAttribute{Render::kAttribFloat, 3, 0};
    format.SetStride(12);
    map.mapBuffers.Resize(1);
    map.mapBuffers[0].vertexBuffer = Ref<RenderVertexBuffer>(device->CreateVertexBuffer(3, 0, format));
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    device->SetVertexBufferData(triangle, 0, 3);
    RenderStats stats;
    device->ResetStats();
    map.PostSetupMap(true, true);
    // Draws of unchanged state merge in the command buffer: the triangles count.
    device->GetStats(stats);
    EXPECT_EQ(stats.triangles, 6) << "replayed before the set-up returned";
    EXPECT_GE(stats.drawCalls, 1);
    EXPECT_EQ(host->GetCommandBuffer()->Stream().count, 0);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The actors' first tick creates their models' buffers on the device
// directly, after the precache: nothing the precache bound may be assumed
// still bound, so the first frame's binds are recorded again.
TEST_F(RendererHostTest, AfterThePrecacheTheFirstFrameBindsItsBuffersAgain)
{
    StartInContent();
    if (!host)
        return;
    LoadFixtureMaterials();
    ASSERT_TRUE(LoadWithFixtureShaders(WriteFixture("room")));
    CommandBufferBase& commands = *host->GetCommandBuffer();
    ASSERT_EQ(commands.Stream().count, 0);
    commands.BindDynamicVertexBuffer();
    commands.BindDynamicIndexBuffer();
    commands.SetDepthTest(true);
    EXPECT_GE(commands.Stream().count, 3) << "a bind skipped on a cache the device may no longer match";
    commands.Flush(false);
}

// Foliage polys lose plane culling and grow by 1 on every side, after a
// load and again after each reload of the same map, which reads the polys
// from the file again.
TEST_F(RendererHostTest, FoliagePolysAreMarkedOnceAfterEveryLoad)
{
    StartInContent();
    if (!host)
        return;
    LoadFixtureMaterials();
    const String path = WriteFixture("room");
    ASSERT_TRUE(LoadWithFixtureShaders(path));
    const Array<MapPoly> unmarked = LoadedMap().polys;
    for (const MapPoly& poly : unmarked)
        EXPECT_EQ(poly.flags & uint32_t(PF_NO_PLANE), 0u);
    LoadFixtureMaterials("material \"fixture/grey\" { foliage { distance 50 } }\n");
    for (int32_t load = 0; load < 2; ++load) {
        ASSERT_TRUE(LoadWithFixtureShaders(path));
        const MapFile& loaded = LoadedMap();
        ASSERT_EQ(loaded.polys.count, unmarked.count);
        int32_t marked = 0;
        for (int32_t p = 0; p < loaded.polys.count; ++p) {
            const MapPoly& before = unmarked[p];
            const MapPoly& after = loaded.polys[p];
            const bool foliage = loaded.strings[before.materialIndex] == "fixture/grey";
            marked += foliage;
            EXPECT_EQ((after.flags & uint32_t(PF_NO_PLANE)) != 0, foliage) << "load " << load << " poly " << p;
            const float growth = foliage ? 1.0f : 0.0f;
            EXPECT_EQ(after.bounds.minv.x, before.bounds.minv.x - growth);
            EXPECT_EQ(after.bounds.minv.y, before.bounds.minv.y - growth);
            EXPECT_EQ(after.bounds.maxv.z, before.bounds.maxv.z + growth);
        }
        EXPECT_GT(marked, 0);
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A cube face is square on the device: a square size reads back black on
// every face, another size is refused before it reaches the device.
TEST_F(RendererHostTest, ABlackCubeReadsBackOpaqueBlackOnEveryFace)
{
    StartInContent();
    if (!host)
        return;
    RenderDeviceGLES20* device = host->GetDevice();
    Renderer& renderer = GetRenderer();
    for (const int32_t size : {64, 32}) {
        Ref<RenderTexture> cube(renderer.CreateBlackCubeTexture(size, size));
        ASSERT_TRUE(cube);
        Ref<RenderFrameBuffer> frameBuffer(device->CreateFrameBuffer());
        ASSERT_TRUE(device->BindFrameBuffer(frameBuffer.Get()));
        device->SetDrawBuffers(1);
        for (int32_t face = 0; face < 6; ++face) {
            ASSERT_TRUE(device->AttachTexture(Render::kAttachColor0, cube.Get(), 0, face));
            ASSERT_TRUE(device->CheckFrameBufferStatus()) << face;
            Bitmap pixels;
            ASSERT_TRUE(device->ReadPixels(0, 0, size, size, pixels));
            EXPECT_TRUE(AllPixels(pixels, Argb(0, 0, 0))) << "size " << size << " face " << face;
        }
        device->BindFrameBuffer(host->GetFrameBuffer());
    }
    EXPECT_EQ(renderer.CreateBlackCubeTexture(64, 32), nullptr);
    EXPECT_EQ(log.Count("black cube texture: faces must be square, not 64 x 32"), 1);
    const Array<uint32_t> errors = host->TakeGlErrors();
    EXPECT_EQ(errors.count, 0) << std::hex << (errors.count ? errors[0] : 0);
}

// Two actors of one model: the model's definition is loaded and its
// materials looked up once per set-up; an override is looked up per actor.
// The model file is made in memory and set in after a first load, which
// unloads every model; the reload of the same path keeps it.
TEST_F(RendererHostTest, AModelIsLoadedOncePerSetUpHoweverManyActorsShowIt)
{
    StartInContent();
    if (!host)
        return;
    ModelDef* tree = GetRenderer().modelDefs.AddDefinition(String("tree"));
    ASSERT_NE(tree, nullptr);
    FixtureMapBuilder builder;
    ASSERT_TRUE(FixtureMaps::Describe(String("room"), builder));
    for (const char* override : {"", "moss"}) {
        auto* actor = dynamic_cast<Engine::Actor*>(builder.AddActor("Engine::Actor"));
        ASSERT_NE(actor, nullptr);
        actor->renderInfo.modelName = String("tree");
        actor->renderInfo.modelMaterialOverride = String(override);
    }
    const String path = folder.Path("trees.cmap");
    ASSERT_TRUE(builder.Build() && builder.Save(path));
    ASSERT_TRUE(host->LoadMap(path));
    tree->model = Ref<ModelFile>(new ModelFile);
    ModelMaterial bark;
    bark.name = String("bark");
    ASSERT_GE(tree->model->materials.Add(bark), 0);
    log.lines.clear();
    ASSERT_TRUE(host->LoadMap(path));
    EXPECT_EQ(log.Count("material not found: `bark'"), 1);
    EXPECT_EQ(log.Count("material not found: `moss'"), 1);
}

// The map's effects are collected once, on the second Tick after the set-up,
// and each runs its definition's warm-up time; an effect without a
// definition is left alone.
TEST_F(RendererHostTest, TheMapsEffectsAreWarmedUpOnceOnTheSecondTick)
{
    StartInContent();
    if (!host)
        return;
    Renderer& renderer = GetRenderer();
    ParticleEffectDef* definition = renderer.particleDefs.AddEffect(String("warm"));
    ASSERT_NE(definition, nullptr);
    definition->warmupTime = 0.5f;
    ASSERT_TRUE(definition->emitters.Resize(1));
    ParticleEmitterDef& emitter = definition->emitters[0];
    emitter.rate = ParticleRange{100.0f, 100.0f};
    emitter.lifetime = ParticleRange{10.0f, 10.0f};
    ASSERT_TRUE(host->LoadMap(WriteFixture("room")));
    auto addEffect = [this](const char* name) {
        auto* effect = static_cast<Engine::ParticleEffect*>(
            LoadedMap().mapHeap->CreateObject(Engine::ParticleEffect::StaticClass()->className, false));
        effect->particleEffectName = String(name);
        return effect;
    };
    Engine::ParticleEffect* warm = addEffect("warm");
    Engine::ParticleEffect* unknown = addEffect("unknown");

    renderer.Tick(0.0f);
    EXPECT_TRUE(warm->emitters.IsEmpty());           // the first Tick only counts down
    renderer.Tick(0.0f);
    ASSERT_EQ(warm->emitters.count, 1);
    const int32_t warmed = warm->emitters[0].particles.count;
    EXPECT_GE(warmed, 45);                           // 100 a second for half a second
    EXPECT_LE(warmed, 52);
    EXPECT_TRUE(unknown->emitters.IsEmpty() || unknown->emitters[0].particles.IsEmpty());
    renderer.Tick(0.0f);
    EXPECT_EQ(warm->emitters[0].particles.count, warmed);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The warm-up's steps, counted through the emitter's life: an emitter of
// life 1 loses one step of 1/60 per simulated step. The warm-up subtracts
// 0.016666668 until nothing is left, so 0.05 takes three steps (three
// subtractions leave just below 0) and a warm-up of exactly one step one.
// A time that a step cannot lower ends after its first step instead of never.
// The effect of 0.05 ends as an unheated twin with the same generator does
// after Tick and Simulate by hand three times, particle for particle.
TEST_F(RendererHostTest, AWarmUpRunsItsStepsOfASixtiethOnTheSecondTickOnly)
{
    StartInContent();
    if (!host)
        return;
    Renderer& renderer = GetRenderer();
    struct Row {
        const char* name;
        float warmup;
        int32_t steps;
    };
    const Row rows[] = {{"none", 0.0f, 0},          {"one", 0.016666668f, 1},
                        {"two", 0.02f, 2},          {"three", 0.05f, 3},
                        {"endless", INFINITY, 1},   {"beyond the steps", 1e9f, 1}};
    for (const Row& row : rows) {
        ParticleEffectDef* definition = renderer.particleDefs.AddEffect(String(row.name));
        ASSERT_NE(definition, nullptr);
        definition->warmupTime = row.warmup;
        ASSERT_TRUE(definition->emitters.Resize(1));
        definition->emitters[0].emitterLifetime = ParticleRange{1.0f, 1.0f};
        definition->emitters[0].rate = ParticleRange{200.0f, 200.0f};
        definition->emitters[0].lifetime = ParticleRange{10.0f, 10.0f};
    }
    ASSERT_TRUE(host->LoadMap(WriteFixture("room")));
    std::vector<Engine::ParticleEffect*> effects;
    for (const Row& row : rows) {
        auto* effect = static_cast<Engine::ParticleEffect*>(
            LoadedMap().mapHeap->CreateObject(Engine::ParticleEffect::StaticClass()->className, false));
        effect->particleEffectName = String(row.name);
        effects.push_back(effect);
    }
    Ref<Core::Object> twinObject(ClassDesc::CreateInstance(Engine::ParticleEffect::StaticClass()));
    auto* twin = static_cast<Engine::ParticleEffect*>(twinObject.Get());
    twin->particleEffectName = String("three");
    twin->random = effects[3]->random;

    const auto lifeAfter = [](int32_t steps) {
        float life = 1.0f;
        for (int32_t step = 0; step < steps; ++step)
            life -= 1.0f / 60.0f;
        return life;
    };
    const auto expectSteps = [&](const char* when) {
        for (size_t i = 0; i < effects.size(); ++i) {
            SCOPED_TRACE(std::string(rows[i].name) + " " + when);
            if (rows[i].steps == 0) {
                EXPECT_TRUE(effects[i]->emitters.IsEmpty()) << "never simulated";
                continue;
            }
            ASSERT_EQ(effects[i]->emitters.count, 1);
            EXPECT_EQ(effects[i]->emitters[0].life, lifeAfter(rows[i].steps));
            EXPECT_NE(effects[i]->emitters[0].life, lifeAfter(rows[i].steps + 1));
        }
    };
    renderer.Tick(0.0f);
    for (Engine::ParticleEffect* effect : effects)
        EXPECT_TRUE(effect->emitters.IsEmpty()) << "the first Tick only counts down";
    renderer.Tick(0.0f);
    expectSteps("after the second Tick");
    renderer.Tick(0.0f);
    renderer.Tick(0.0f);
    expectSteps("after later Ticks");

    twin->Tick(0.0f);
    twin->UpdateRenderTransform();
    for (int32_t step = 0; step < 3; ++step) {
        twin->Tick(1.0f / 60.0f);
        twin->Simulate();
    }
    ASSERT_EQ(twin->emitters.count, 1);
    const Engine::ParticleEffect::EmitterState& warmed = effects[3]->emitters[0];
    const Engine::ParticleEffect::EmitterState& byHand = twin->emitters[0];
    EXPECT_EQ(warmed.life, byHand.life);
    EXPECT_EQ(warmed.spawnTimer, byHand.spawnTimer);
    ASSERT_EQ(warmed.particles.count, byHand.particles.count);
    EXPECT_GE(warmed.particles.count, 1);
    EXPECT_EQ(std::memcmp(warmed.particles.items, byHand.particles.items,
                          size_t(warmed.particles.count) * sizeof(Engine::ParticleEffect::Particle)),
              0);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}
