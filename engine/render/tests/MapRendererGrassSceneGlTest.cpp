// Grass on every floor of "rooms" ("grass.mat"), whole host frames along a
// walk through the first three rooms and their doorways, looking down and
// swaying from side to side: no GL error after any frame, plants drawn in
// every frame (the floor is always in view), the plants kept in the cache
// across frames, and the last frame showing the tufts' colours; that frame
// is written as "grass-rooms.png" in the working directory.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/render/tests/FoliageSceneSupport.h"

namespace GrassSceneGlTesting {

constexpr int32_t kFrames = 200;
constexpr float kEyeHeight = 40.0f;
constexpr float kFirstX = -200.0f;                   // room 0, facing the doorway to room 1
constexpr float kLastX = 1100.0f;                    // room 2
constexpr uint32_t kTuftColours[] = {0xff339933u, 0xff66cc33u, 0xffcc6699u};

HostCamera CameraAt(int32_t frame)
{
    const float s = float(frame) / float(kFrames - 1);
    HostCamera camera;
    camera.eye = Geom::Vec3(kFirstX + (kLastX - kFirstX) * s, 0.0f, kEyeHeight);
    camera.yaw = 20.0f * std::sin(float(frame) * 0.1f);
    camera.pitch = -30.0f;
    return camera;
}

class MapRendererGrassSceneGlTest : public FoliageSceneTest {};

TEST_F(MapRendererGrassSceneGlTest, TwoHundredFramesDrawPlantsWithoutAGlErrorAndKeepTheLastAsAPicture)
{
    settings.width = 160;
    settings.height = 120;
    if (!StartWithFoliage({"foliage.mat", "grass.mat"}))
        return;
    ASSERT_TRUE(LoadFixtureMap("rooms"));
    const Renderer& renderer = host->GetRuntime()->renderer;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        host->RunFrame(CameraAt(frame), 1.0f / 30.0f);
        EXPECT_EQ(host->TakeGlErrors().count, 0) << "frame " << frame;
        EXPECT_GT(renderer.frameStats.words[RenderFrameStats::kVisiblePlants], 0u) << "frame " << frame;
    }
    EXPECT_GT(renderer.mapRenderer.foliageTriCache.entryMap.Count(), 0) << "the plants stay cached";

    const Bitmap pixels = host->ReadPixels(0);
    ASSERT_FALSE(pixels.IsEmpty());
    int32_t tuftPixels[3] = {0, 0, 0};
    for (int32_t y = 0; y < pixels.Height(); ++y)
        for (int32_t x = 0; x < pixels.Width(); ++x)
            for (int32_t k = 0; k < 3; ++k)
                tuftPixels[k] += pixels.Row(y)[x] == kTuftColours[k];
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_GT(tuftPixels[k], 0) << "tuft colour " << k;
    EXPECT_TRUE(HeadlessHost::WritePng(pixels, String("grass-rooms.png")));
}

}  // namespace GrassSceneGlTesting
