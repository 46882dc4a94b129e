// The whole lit "rooms" scene (lightmapped floors, two spot lights casting
// shadows, 30 point lights, fog, three cubes with ground shadows) in 200
// host frames along the rooms' camera path at 160 x 120, run as four parts
// of 50 frames, each on a host of its own (so the test program's shards
// share them out): no frame leaves a GL
// error, every frame's light pass draws each light the view sees and the
// plain point lights in full instanced draws of 22, the cubes share one
// instanced draw, and each part's last frame is fogged and far from
// uniform. The last frame of the path is written to "lit-rooms.png" in the
// working folder.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/InstancedDrawLog.h"
#include "engine/render/tests/LitRoomsScene.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr int32_t kFrames = 200;
constexpr int32_t kPartFrames = 50;
constexpr int32_t kLightsPerDraw = 22;
constexpr int32_t kLightVolumeIndices = MapRenderer::kLightVolumeIndexCount;

int32_t Instances(const std::vector<InstancedDrawLog::Draw>& draws)
{
    int32_t instances = 0;
    for (const InstancedDrawLog::Draw& draw : draws)
        instances += draw.instances;
    return instances;
}

// Draws of n instances in full draws of 22 and one of the rest, in that order.
::testing::AssertionResult BatchedFully(const std::vector<InstancedDrawLog::Draw>& draws, int32_t n)
{
    std::vector<int32_t> want(size_t(n / kLightsPerDraw), kLightsPerDraw);
    if (n % kLightsPerDraw != 0)
        want.push_back(n % kLightsPerDraw);
    std::vector<int32_t> got;
    for (const InstancedDrawLog::Draw& draw : draws)
        got.push_back(draw.instances);
    if (got == want)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure() << n << " instances drawn as";
    for (const int32_t instances : got)
        failure << " " << instances;
    return failure;
}

int32_t DifferingPixels(const Bitmap& a, const Bitmap& b)
{
    int32_t differing = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            differing += a.Row(y)[x] != b.Row(y)[x];
    return differing;
}

}  // namespace

// A part of the path and how many of its frames at least see the cubes
// and more plain point lights than one draw holds.
struct PathPart {
    int32_t first;
    int32_t framesWithModels;
    int32_t framesWithBatchedLights;
};

class MapRendererLitRoomsGlTest : public FixtureSceneTest, public ::testing::WithParamInterface<PathPart> {
protected:
    void TearDown() override
    {
        scene.Release();
        HeadlessHostTest::TearDown();
    }

    LitRooms::Scene scene;
};

TEST_P(MapRendererLitRoomsGlTest, EveryFrameDrawsEachVisibleLightAndModelWithoutAGlError)
{
    const PathPart part = GetParam();
    settings.width = 160;
    settings.height = 120;
    if (!StartInContent())
        return;
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string failure;
    ASSERT_TRUE(scene.Build(*host, folder.Root(), source, LitRooms::SceneCounts{}, failure)) << failure;
    Renderer& renderer = host->GetRuntime()->renderer;
    const MapRenderer& map = renderer.mapRenderer;
    ASSERT_EQ(map.lightmapTextures.count, 1);
    ASSERT_TRUE(map.lightmapTextures[0].layers[0]);

    int32_t framesWithLights = 0, framesWithBatchedLights = 0, framesWithModels = 0;
    for (int32_t f = part.first; f < part.first + kPartFrames; ++f) {
        const HostCamera camera = LitRooms::CameraAt(f, kFrames);
        renderer.ResetFrameStats();
        InstancedDrawLog log;
        host->RunFrame(camera, 1.0f / 60.0f);
        ASSERT_TRUE(host->TakeGlErrors().IsEmpty()) << "frame " << f;

        const LitRooms::PassLights lights = LitRooms::LightsOfPass(map, LitRooms::ViewOf(*host, camera));
        EXPECT_EQ(int32_t(renderer.frameStats.words[RenderFrameStats::kDynamicLightsDrawn]), lights.drawn)
            << "frame " << f;
        EXPECT_TRUE(BatchedFully(log.Of(kLightVolumeIndices), lights.plain)) << "frame " << f;
        framesWithLights += lights.drawn > 0;
        framesWithBatchedLights += lights.plain > kLightsPerDraw;

        const int32_t models = LitRooms::VisibleModelsOf(map, scene.ShadowCube());
        const std::vector<InstancedDrawLog::Draw> cubeDraws = log.Of(LitRooms::kCubeIndices);
        EXPECT_EQ(int32_t(cubeDraws.size()), models > 0 ? 1 : 0) << "frame " << f;
        EXPECT_EQ(Instances(cubeDraws), models) << "frame " << f;
        EXPECT_GE(int32_t(renderer.frameStats.words[RenderFrameStats::kModelsDrawn]), models) << "frame " << f;
        framesWithModels += models > 0;
    }
    const Bitmap last = host->ReadPixels(0);
    EXPECT_GT(framesWithLights, kPartFrames * 9 / 10) << "the path sees lights";
    EXPECT_GE(framesWithModels, part.framesWithModels) << "the path sees the cubes";
    EXPECT_GE(framesWithBatchedLights, part.framesWithBatchedLights) << "the path sees many lights";

    // The last frame without fog: most pixels change.
    Engine::MapInfo* info = host->GetRuntime()->mapFile.mapInfo;
    ASSERT_NE(info, nullptr);
    info->fogColor.a = 0;
    host->RunFrame(LitRooms::CameraAt(part.first + kPartFrames - 1, kFrames), 1.0f / 60.0f);
    const Bitmap unfogged = host->ReadPixels(0);
    ASSERT_FALSE(last.IsEmpty());
    ASSERT_FALSE(unfogged.IsEmpty());
    EXPECT_GT(DifferingPixels(last, unfogged), last.Width() * last.Height() / 2);

    std::set<uint32_t> colours;
    for (int32_t y = 0; y < last.Height(); ++y)
        for (int32_t x = 0; x < last.Width(); ++x)
            colours.insert(last.Row(y)[x]);
    EXPECT_GT(colours.size(), 500u) << "a lit, fogged scene has many shades";
    if (part.first + kPartFrames == kFrames) {
        EXPECT_TRUE(HeadlessHost::WritePng(last, String("lit-rooms.png")));
    }
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(PathParts, MapRendererLitRoomsGlTest,
                         ::testing::Values(PathPart{0, 40, 20}, PathPart{50, 40, 0}, PathPart{100, 25, 0},
                                           PathPart{150, 0, 0}));
