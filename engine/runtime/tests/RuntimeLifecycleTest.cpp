// The Runtime's singleton, its start-up steps in order and the forwarding
// entries.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "audio/HighLevelAudio.h"
#include "core/system/CVarTable.h"
#include "core/threads/Job.h"
#include "engine/runtime/CentRatio.h"
#include "engine/runtime/GameInputEvent.h"
#include "engine/runtime/tests/NavTestMeshes.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

TEST_F(RuntimeTest, CreateSetsTheSingletonAndDestroyClearsIt)
{
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(Runtime::Get(), runtime);
    // -1 marks a setting as not applied yet. No real volume or thread count has that value, so the
    // first comparison with a setting finds a difference.
    EXPECT_EQ(runtime->appliedMusicVolume, -1);
    EXPECT_EQ(runtime->appliedSoundVolume, -1);
    EXPECT_EQ(runtime->appliedThreadCount, -1);
    EXPECT_EQ(runtime->sampleRate, 44100);
    String path("x.cmap");
    // The callbacks must be callable before a host binds anything to them.
    runtime->onMapLoadBegin.Invoke(path);            // do-nothing bodies of their signatures
    runtime->onMapLoaded.Invoke();
    runtime->onLoadGameRequested.Invoke(path);
    Runtime::Destroy();
    EXPECT_EQ(Runtime::Get(), nullptr);
    Runtime::Destroy();                              // nothing left: nothing happens
    // The old pointer is stale after Destroy, so the fixture's member is set to the new object.
    runtime = Runtime::Create();
    EXPECT_EQ(Runtime::Get(), runtime);
}

TEST_F(RuntimeTest, InitRunsItsStepsInOrder)
{
    // The game object is made before Init, so Init's own game set-up reaches it: the difficulty
    // and canvas checks below depend on this order.
    InputProbeGame* game = MakeGame();
    CVars::difficulty.value = 3;
    int32_t stale = 0;                               // targets the start-up must replace
    // The address of a local int serves as a recognisable non-null pointer. It is only compared,
    // and the casts keep the three target types apart.
    ProfilerView::Get()->targets = OverlayTargets{reinterpret_cast<CommandBufferBase*>(&stale),
                                                  reinterpret_cast<Canvas2D*>(&stale),
                                                  reinterpret_cast<RenderProgram*>(&stale)};
    InitRuntime();

    const std::vector<std::string> expected = {
        "log: Parsing materials...",
        "log: Failed to parse default.mat",          // no content folder here
        "log: Parsing model defs...",
        "log: Parsing sound defs...",
        "log: 0 sound defs found",
        "log: 0 reverb defs found",
        "log: Parsing particle defs...",
    };
    // The journal is filtered by these prefixes, then compared as a whole, so a missing, repeated
    // or reordered step fails the test.
    EXPECT_EQ(JournalOf({"log: Parsing", "log: Failed to parse default", "log: 0 sound defs", "log: 0 reverb defs"}),
              expected);
    for (const OverlayTargets& targets : {Console::Get()->targets, ProfilerView::Get()->targets}) {
        EXPECT_EQ(targets.commandBuffer, nullptr);   // the host's, none here
        EXPECT_EQ(targets.canvas, nullptr);
        EXPECT_EQ(targets.program, runtime->renderer.debugLineProgram.Get());
    }
    EXPECT_EQ(Engine::ActorWorld::Current(), runtime);
    EXPECT_FALSE(runtime->mapFile.objectHook.IsEmpty());
    EXPECT_NE(runtime->mapFile.mapHeap.Get(), nullptr);
    // The trace, the navigation and the renderer all keep a pointer to the runtime's own map file,
    // so loading a map has to refill that object in place.
    EXPECT_EQ(runtime->trace.map, &runtime->mapFile);
    EXPECT_EQ(runtime->nav.map, &runtime->mapFile);
    EXPECT_EQ(runtime->renderer.mapFile, &runtime->mapFile);
    EXPECT_EQ(game->difficulty, 3);
    EXPECT_NE(game->canvas.Get(), nullptr);
    ASSERT_NE(runtime->backgroundJob, nullptr);
    ASSERT_NE(runtime->endFrameJob, nullptr);
    EXPECT_EQ(runtime->appliedMusicVolume, -1);      // no audio: nothing pushed
    // The CVar is global, so the next test would otherwise start with difficulty 3.
    CVars::difficulty.value = CVars::difficulty.GetDefault();
}

TEST_F(RuntimeTest, InitPushesTheVolumesOnceWithAudio)
{
    HighLevelAudio audio(4);
    // Starting both volumes at 0.25, which matches neither expected result, proves that Init wrote
    // them.
    audio.SetSoundVolume(0.25f);                     // Init's push overwrites these
    audio.SetMusicVolume(0.25f);
    CVars::s_musicvol.value = 50;
    CVars::s_soundvol.value = 100;
    InitRuntime(&audio);
    // The applied fields keep the CVars' whole numbers, while the audio object gets them divided
    // by 100: 50 becomes 0.5 and 100 becomes 1.0.
    EXPECT_EQ(runtime->appliedMusicVolume, 50);
    EXPECT_EQ(runtime->appliedSoundVolume, 100);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.5f);
    EXPECT_FLOAT_EQ(audio.GetSoundVolume(), 1.0f);
    EXPECT_EQ(runtime->soundDefs.audio, &audio);
    // The audio object is a local that dies at the end of this body, ahead of the fixture's
    // TearDown, while the runtime's sound definitions still point at it.
    Runtime::Destroy();                              // before the facade goes
}

TEST_F(RuntimeTest, InitGameSetsUpAGameMadeAfterInit)
{
    InitRuntime();
    InputProbeGame* game = MakeGame();
    // Init ran with no game object, so this one has no canvas until InitGame is called for it.
    EXPECT_EQ(game->canvas.Get(), nullptr);
    CVars::difficulty.value = 2;
    runtime->InitGame();
    EXPECT_EQ(game->difficulty, 2);
    EXPECT_NE(game->canvas.Get(), nullptr);
    EXPECT_EQ(runtime->GetGame(), game);
    CVars::difficulty.value = CVars::difficulty.GetDefault();
}

TEST_F(RuntimeTest, GetGameAnswersOnlyAGameObject)
{
    EXPECT_EQ(runtime->GetGame(), nullptr);
    // The module can hold an object of another class. GetGame checks the class and answers null,
    // so a null result does not mean that the slot is empty.
    module->gameObject = Ref<Core::Object>(ClassDesc::CreateInstance(TickProbeActor::staticClass));
    EXPECT_EQ(runtime->GetGame(), nullptr);
    InputProbeGame* game = MakeGame();
    EXPECT_EQ(runtime->GetGame(), game);
}

TEST_F(RuntimeTest, ResizeSetsTheOverlaysTextScale)
{
    struct Row {
        int32_t width, height, scale;
    };
    // The scale is a whole number and at least 1. Height alone does not raise it: 800 x 4096 stays
    // at 1, while 4096 x 3072 reaches 3.
    for (const Row& row : {Row{1920, 1080, 1}, Row{2560, 2048, 2}, Row{800, 4096, 1}, Row{4096, 3072, 3}}) {
        runtime->OnResize(row.width, row.height);
        EXPECT_EQ(ProfilerView::Get()->textScale, row.scale) << row.width << " x " << row.height;
        EXPECT_EQ(ProfilerView::Get()->width, row.width);
        EXPECT_EQ(ProfilerView::Get()->height, row.height);
        // The console keeps its scale as a float, the profiler view as an integer, hence the cast.
        EXPECT_EQ(Console::Get()->textScale, float(row.scale));
    }
}

TEST_F(RuntimeTest, ViewsAndStatisticsGoToTheRenderer)
{
    InitRuntime();                                   // the map renderer draws for an initialised renderer only
    const Geom::Mat4 identity = Geom::Mat4::Identity;
    runtime->SetView(Geom::Vec3(1, 2, 3), identity, identity, Rect(0, 0, 640, 480), 0.1f, 100.0f);
    runtime->RenderScene(Geom::Vec3(1, 2, 3), identity, identity, identity, Rect(0, 0, 640, 480), 0.1f, 100.0f, 8);
    runtime->CollectFrameStats();
    EXPECT_EQ(runtime->GetFrameStats().words[RenderFrameStats::kScenes], 1u);
    // Writing to the renderer's record directly shows that GetFrameStats reads it live: the 7
    // appears without another CollectFrameStats.
    runtime->renderer.frameStats.words[1] = 7;
    EXPECT_EQ(runtime->GetFrameStats().words[1], 7u);
    runtime->ResetFrameStats();
    EXPECT_EQ(runtime->GetFrameStats().words[1], 0u);
    // The view advanced the stamp once; the scene, whose visibility the view
    // started (flag 8), did not, nor culled a view of its own.
    EXPECT_EQ(runtime->renderer.mapRenderer.frameStamp, 1);
    EXPECT_EQ(runtime->renderer.mapRenderer.cullView.viewport, Rect());
    // The last stamp equals the current one, so the scene was drawn with the visibility of this
    // view and not of an earlier one.
    EXPECT_EQ(runtime->renderer.mapRenderer.lastFrameStamp, runtime->renderer.mapRenderer.frameStamp);
    EXPECT_EQ(runtime->PickActor(nullptr, 10.0f, nullptr).Get(), nullptr);
}

// What each entry reaches: the material loaded on the device, the model's
// definition asked to load its file (missing here), the effect's emitter
// material loaded.
TEST_F(RuntimeTest, PrecacheEntriesSkipEmptyNamesAndSoundsWithoutAudio)
{
    // The device is a local, lent to the renderer for this test; the last line takes it back
    // before it is destroyed.
    RecordingRenderDevice device;
    Renderer& renderer = runtime->renderer;
    renderer.device = &device;
    // This defines two materials, an effect "smoke" whose emitter uses "dust", and a model "tree".
    // Nothing uses "rock", so only a direct request can load it.
    ASSERT_TRUE(AddPrecacheTargets("material rock { } material dust { }", "smoke", "dust", "tree"));
    ModelDef* tree = renderer.modelDefs.Find(HashedName("tree"));
    Material* rock = renderer.materialCache.FindMaterial(String("rock"));
    Material* dust = renderer.materialCache.FindMaterial(String("dust"));

    runtime->PrecacheMaterial(String(""));
    runtime->PrecacheModel(String(""));
    runtime->PrecacheParticle(String(""));
    runtime->PrecacheSound(String("boom"));          // no audio
    // One check covers the three empty names and the sound: none of them may have touched a
    // material or the model.
    EXPECT_FALSE(rock->loaded || dust->loaded || tree->loadFailed);
    runtime->PrecacheMaterial(String("rock"));
    EXPECT_TRUE(rock->loaded);
    EXPECT_FALSE(dust->loaded);
    runtime->PrecacheModel(String("tree"));
    // There is no model file here, so the failure flag is the proof that a load was attempted.
    EXPECT_TRUE(tree->loadFailed);
    runtime->PrecacheParticle(String("smoke"));
    // Only the effect was named, so "dust" can have been loaded only by following the effect to
    // its emitter's material.
    EXPECT_TRUE(dust->loaded);
    renderer.device = nullptr;
}

TEST_F(RuntimeTest, TheWorldSeamAnswersWithTheRuntimesOwn)
{
    InitRuntime();
    Engine::MapInfo* info = MakeMapInPlace();
    Engine::ActorWorld* world = Engine::ActorWorld::Current();
    ASSERT_EQ(world, runtime);
    EXPECT_EQ(world->GetMapInfo(), info);
    EXPECT_EQ(world->GetLevelPackage(), runtime->mapFile.mapHeap.Get());
    EXPECT_EQ(world->GetLoadedMap(), &runtime->mapFile);
    EXPECT_EQ(world->GetModelDefs(), &runtime->renderer.modelDefs);
    // InitRuntime was given no audio, and the world has to report that as null.
    EXPECT_EQ(world->GetAudio(), nullptr);
    runtime->SetInterpolationAlpha(0.25f);
    EXPECT_EQ(world->GetPhysicsInterpolation(), 0.25f);
    runtime->renderer.particleDefs.AddEffect(String("sparks"));
    EXPECT_NE(world->FindParticleDef(String("sparks")).Get(), nullptr);
    EXPECT_EQ(world->FindParticleDef(String("none")).Get(), nullptr);

    std::vector<std::string> requests;
    // The lambda refers to the local list, so no save request may be raised after this test body
    // ends.
    runtime->onSaveGameRequested.BindLambda([&requests](const String& slot) { requests.push_back(slot.CStr()); });
    world->SaveGame(String("save3"));
    EXPECT_EQ(requests, std::vector<std::string>{"save3"});
    Runtime::Destroy();
    // Destroy must also clear the current world, or actors would go on reaching a freed runtime
    // through it.
    EXPECT_EQ(Engine::ActorWorld::Current(), nullptr);
}

// The scripts raise the request through the world; the host reads and
// clears it, and the runtime's own work leaves it as it is.
TEST_F(RuntimeTest, TheCheckpointRequestStaysUntilTheHostClearsIt)
{
    InitRuntime();
    EXPECT_FALSE(runtime->IsCheckpointLoadRequested());
    Engine::ActorWorld::Current()->RequestCheckpoint();
    EXPECT_TRUE(runtime->IsCheckpointLoadRequested());
    // Clearing the checkpoint leaves the request standing; only the setter called with false
    // lowers it.
    runtime->ClearCheckpoint();
    EXPECT_TRUE(runtime->IsCheckpointLoadRequested());
    runtime->SetCheckpointLoadRequested(false);
    EXPECT_FALSE(runtime->IsCheckpointLoadRequested());
    EXPECT_FALSE(Engine::ActorWorld::Current()->IsCheckpointRequested());
    runtime->SetCheckpointLoadRequested(true);
    // The host's setter and the scripts' query share one flag, so a request raised on the host's
    // side is visible to the scripts too.
    EXPECT_TRUE(Engine::ActorWorld::Current()->IsCheckpointRequested());
}

TEST(GameInputEventTest, ANewRecordHasNoGamepadAndNoStick)
{
    // A const object without an initialiser compiles only if the type sets its own defaults, so
    // dropping those would break the build here.
    const GameInputEvent event;
    // Gamepads and sticks count from 0, so "none" has to be -1. The key and button fields start at
    // 0 instead.
    EXPECT_EQ(event.gamepad, -1);
    EXPECT_EQ(event.stick, -1);
    EXPECT_EQ(event.button, 0);
    EXPECT_EQ(event.keyCode, 0);
    EXPECT_EQ(event.wheel, 0.0f);
    EXPECT_EQ(event.keyDown, 0);
    EXPECT_EQ(event.buttonDown, 0);
}

TEST(CentRatioTest, IsTwoToTheFloatOf1Over1200InDouble)
{
    // The exponent is 1/1200 rounded to float and written out as a double. The power is computed
    // in double and rounded once at the end; working in float throughout could change the last
    // bit.
    EXPECT_EQ(kOneCentRatio, float(std::pow(2.0, 0.0008333333535119891)));
    EXPECT_GT(kOneCentRatio, 1.0005f);
    EXPECT_LT(kOneCentRatio, 1.0006f);
}

TEST_F(RuntimeTest, TheWorldsNavigationQueriesGoToTheMapsHulls)
{
    InitRuntime();
    MakeMapInPlace();
    runtime->mapFile.navMeshes.Resize(1);
    ASSERT_TRUE(NavGridFixture::Build(runtime->mapFile.navMeshes[0]));
    Engine::ActorWorld* world = runtime;
    // Start and goal lie half a unit off their grid corners and one unit up, so the search has to
    // place them on the mesh first.
    const Geom::Vec3 start = NavGridFixture::Corner(2, 2) + Geom::Vec3(0.5f, 0.5f, 1.0f);
    const Geom::Vec3 goal = NavGridFixture::Corner(50, 50) + Geom::Vec3(0.5f, 0.5f, 1.0f);
    Array<Geom::Vec3> route;
    Array<Geom::Vec3> expected;
    ASSERT_TRUE(runtime->nav.FindRoute(0, start, goal, expected));
    // Merging moves whatever the first search left in the write cache into the route cache, as the
    // background job does during a frame. The query through the world must still return the same
    // points.
    runtime->mapFile.navMeshes[0].MergeWriteCache();
    ASSERT_TRUE(world->FindRoute(0, start, goal, route, -1, -1));
    ASSERT_EQ(route.count, expected.count);
    for (int32_t i = 0; i < route.count; ++i)
        EXPECT_EQ(route[i], expected[i]);
    // One mesh exists, so 0 is the only valid hull index; 3 has to be refused, not used to index
    // the array.
    EXPECT_FALSE(world->FindRoute(3, start, goal, route, -1, -1));   // no such hull
    // The centre is not zero, so the zero vector expected below cannot be mistaken for the centre
    // handed back.
    const Geom::Vec3 centre(1.0f, 2.0f, 3.0f);                        // a world without navigation answers it
    EXPECT_EQ(world->PickRandomNavPoint(5, centre, 1.0f, false), Geom::Vec3(0.0f, 0.0f, 0.0f));   // bad hull
}
