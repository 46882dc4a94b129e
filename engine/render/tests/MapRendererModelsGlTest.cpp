// The model pass on the headless host: the fixture cube floating over the
// floor of "room", seen from above at 45 degrees, drawn where the test
// projects it, and its ground shadow darkening the floor straight under it
// (the atlas black there after the blur) and nothing a cube's width aside.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "engine/render/tests/ModelSceneSupport.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kGreyByte = 128;
constexpr float kCubeHalf = 16.0f;
const Geom::Vec3 kCubeOrigin(96.0f, 0.0f, 64.0f);
const Geom::Vec3 kEye(-64.0f, 0.0f, 160.0f);
constexpr float kPitch = -45.0f;                     // looking down at the floor point (96, 0, 0)

struct Pixel {
    int32_t column, row;
};

// The host camera's conventions in double: forward (cos p, 0, sin p), left
// +y, up (-sin p, 0, cos p); field of view 90 across the width.
Pixel Project(double x, double y, double z, int32_t width, int32_t height)
{
    const double p = kPitch * kPi / 180.0;
    const double dx = x - kEye.x, dy = y - kEye.y, dz = z - kEye.z;
    const double depth = dx * std::cos(p) + dz * std::sin(p);
    const double right = -dy;
    const double up = -dx * std::sin(p) + dz * std::cos(p);
    const double ndcX = right / depth;
    const double ndcY = up / depth * double(width) / double(height);
    return Pixel{int32_t(std::floor((ndcX + 1.0) * 0.5 * width)), int32_t(std::floor((1.0 - ndcY) * 0.5 * height))};
}

::testing::AssertionResult PixelNear(const Bitmap& bitmap, Pixel at, int32_t r, int32_t g, int32_t b,
                                     int32_t tolerance)
{
    const uint32_t pixel = bitmap.Row(at.row)[at.column];
    const int32_t got[3] = {int32_t(pixel >> 16 & 0xffu), int32_t(pixel >> 8 & 0xffu), int32_t(pixel & 0xffu)};
    const int32_t want[3] = {r, g, b};
    for (int32_t k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << at.column << ", " << at.row << ") is " << std::hex
                                                 << pixel << std::dec << ", not (" << r << ", " << g << ", " << b
                                                 << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace

class MapRendererModelsGlTest : public FixtureSceneTest {
protected:
    void TearDown() override
    {
        actors.Clear();
        CVars::r_depth_prepass.value = CVars::r_depth_prepass.GetDefault();
        HeadlessHostTest::TearDown();
    }
    // "room" loaded with the fixture materials and the model material; false without GL.
    bool LoadRoom()
    {
        if (!StartInContent())
            return false;
        const std::string content = ContentDirectory::RendererContent();
        WriteFixtureShaders();
        for (const char* shader : {"model.vert", "model.frag"})
            folder.Write(std::string("Shaders/Fixture/") + shader, folder.Read(content + "/Shaders/Fixture/" + shader));
        MaterialCache& cache = host->GetRuntime()->renderer.materialCache;
        // The room's materials writing all four targets: the shadows read the floor's normals.
        LoadMaterialText("fixture.mat", FixtureMaterialsWritingAllTargets());
        EXPECT_TRUE(cache.LoadFile(String((content + "/" + ModelScene::kMaterialFile).c_str())));
        const String path = folder.Path("room.cmap");
        EXPECT_TRUE(FixtureMaps::Write(String("room"), path));
        ContentDirectory inFolder(folder.Root().string());
        return host->LoadMap(path);
    }
    // The fixture cube, moving, its ground-shadow box reaching 8 below the
    // floor when it floats at kCubeOrigin; its render data made.
    Ref<ModelFile> ShadowCastingCube()
    {
        const Ref<ModelFile> cube = ModelScene::MakeCube(kCubeHalf, false);
        cube->groundShadow[0] = 0.0f;
        cube->groundShadow[1] = -72.0f;
        ContentDirectory inFolder(folder.Root().string());
        cube->CreateRenderData(*host->GetDevice(), host->GetRuntime()->renderer.materialCache, String());
        return cube;
    }
    Bitmap DrawScene()
    {
        HostCamera camera;
        camera.eye = kEye;
        camera.pitch = kPitch;
        return FixtureSceneTest::DrawScene(0, camera);
    }

    ModelScene::Actors actors;
};

// The cube is a moving (non-static) model, so the shadows are projected
// before it is drawn; its light record makes it (0, 0.5, 0).
TEST_F(MapRendererModelsGlTest, TheCubeShowsWhereProjectedAndItsGroundShadowDarkensTheFloorUnderIt)
{
    CVars::r_depth_prepass.value = 0;
    if (!LoadRoom())
        return;
    FileEveryPoly();
    const Ref<ModelFile> cube = ShadowCastingCube();
    ASSERT_NE(cube->materials[0].resolved, nullptr);
    Engine::Model* model = actors.Add(cube, kCubeOrigin);
    const float light[9] = {0, 0, 1, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    std::copy(light, light + 9, model->lightSample);
    MapRenderer& map = host->GetRuntime()->renderer.mapRenderer;
    map.visibleActors.Clear();
    map.visibleActors.Add(VisibleActor{model, 0.0f});

    const Bitmap pixels = DrawScene();
    ASSERT_FALSE(pixels.IsEmpty());
    const int32_t w = settings.width, h = settings.height;

    EXPECT_TRUE(PixelNear(pixels, Project(96.5, 0.0, 80.0, w, h), 0, 128, 0, 2)) << "the cube's top";
    const Pixel under = Project(96.0, -0.5, 0.0, w, h);
    const int32_t shaded = int32_t(std::lround(kGreyByte * (1.0 - 0.6)));
    EXPECT_TRUE(PixelNear(pixels, under, shaded, shaded, shaded, 3)) << "the shadow's centre";
    for (const double side : {-2.0 * kCubeHalf - 16.0, 2.0 * kCubeHalf + 16.0})
        EXPECT_TRUE(PixelNear(pixels, Project(96.0, side, 0.0, w, h), kGreyByte, kGreyByte, kGreyByte, 1))
            << "the floor at " << side;
    EXPECT_EQ(host->TakeGlErrors().count, 0);
    map.visibleActors.Clear();
}

// Only the part of the atlas in use is cleared and blurred: after a frame of
// 25 casters, a frame of one leaves the same texels in and around cell 0 as
// the first frame of one did, the neighbouring cell's cube gone from them.
TEST_F(MapRendererModelsGlTest, AFrameOfFewCastersReadsNoCellOfAnEarlierFrameOfMany)
{
    CVars::r_depth_prepass.value = 0;
    if (!LoadRoom())
        return;
    FileEveryPoly();
    const Ref<ModelFile> cube = ShadowCastingCube();
    MapRenderer& map = host->GetRuntime()->renderer.mapRenderer;
    const auto drawCasters = [&](int32_t count) {
        actors.Clear();
        map.visibleActors.Clear();
        for (int32_t i = 0; i < count; ++i)
            map.visibleActors.Add(VisibleActor{actors.Add(cube, kCubeOrigin + Geom::Vec3(0.0f, 0.0f, float(i))), 0.0f});
        EXPECT_FALSE(DrawScene().IsEmpty());
    };
    constexpr int32_t kRead = 64;                    // cell 0, the border and the start of cell 1
    const auto readAtlas = [&] {
        Bitmap atlas;
        host->GetDevice()->BindFrameBuffer(map.groundShadowTarget.Get());
        EXPECT_TRUE(host->GetDevice()->ReadPixels(0, 0, kRead, kRead, atlas));
        return atlas;
    };
    const auto red = [](const Bitmap& atlas, int32_t x, int32_t y) {    // GL's x and y, from the bottom
        return int32_t(atlas.Row(kRead - 1 - y)[x] >> 16 & 0xffu);
    };

    drawCasters(1);
    const Bitmap first = readAtlas();
    drawCasters(25);
    const Bitmap many = readAtlas();
    drawCasters(1);
    const Bitmap again = readAtlas();

    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(again.IsEmpty());
    EXPECT_EQ(red(first, 25, 25), 0) << "the cube's cell";
    EXPECT_EQ(red(first, 1, 1), 255) << "the cell's border";
    EXPECT_LT(red(many, 60, 25), 255) << "cell 1 holds a cube in the frame of many";
    EXPECT_EQ(red(again, 56, 25), 255) << "the border of cell 1 cleared again";
    for (int32_t y = 0; y < 55; ++y)
        for (int32_t x = 0; x < 55; ++x)
            ASSERT_EQ(red(again, x, y), red(first, x, y)) << "atlas texel (" << x << ", " << y << ")";
    EXPECT_EQ(host->TakeGlErrors().count, 0);
    actors.Clear();
    map.visibleActors.Clear();
}
