// The map render frame on the headless host: the fixture "room" drawn from
// the default camera at 64 x 48, its polys filed into their buckets by the
// test as visibility files them (every poly shows), read back exactly; with
// and without the depth prepass, for the opaque-world-only view, a blended
// material and a shadow view's shadow materials; and a sky ceiling showing
// the backdrop's room.
#include <cstdlib>
#include <string>

#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Light.h"
#include "engine/render/tests/DepthStateCalls.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/ImageCompare.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr uint32_t kBlue = 0xff0000ffu;
constexpr uint32_t kRed = 0xffff0000u;
constexpr uint32_t kGreen = 0xff00ff00u;
constexpr uint32_t kGrey = 0xff808080u;
constexpr uint32_t kMagenta = 0xffff00ffu;
constexpr uint32_t kClear = 0xff0a141eu;             // the host's clear colour (10, 20, 30)

// The room from the default camera: rows 0-7 ceiling, 8-39 the +x wall,
// 40-47 floor; rows beside the two edges are left out.
struct RowBand {
    int32_t first, last;                             // inclusive
};
constexpr RowBand kCeiling{0, 6};
constexpr RowBand kWall{9, 38};
constexpr RowBand kFloor{41, 47};

// Every pixel of the rows within tolerance of colour, or the first that is not.
::testing::AssertionResult BandIs(const Bitmap& bitmap, RowBand band, uint32_t colour, int32_t tolerance = 0)
{
    if (bitmap.IsEmpty())
        return ::testing::AssertionFailure() << "empty bitmap";
    for (int32_t y = band.first; y <= band.last; ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t pixel = bitmap.Row(y)[x];
            for (int32_t shift = 0; shift < 32; shift += 8) {
                const int32_t got = int32_t((pixel >> shift) & 0xffu);
                const int32_t want = int32_t((colour >> shift) & 0xffu);
                if (std::abs(got - want) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << pixel
                                                         << ", not " << colour;
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

class MapRendererFrameGlTest : public FixtureSceneTest {
protected:
    void TearDown() override
    {
        CVars::r_depth_prepass.value = CVars::r_depth_prepass.GetDefault();
        CVars::r_dynamicpvs.value = CVars::r_dynamicpvs.GetDefault();
        HeadlessHostTest::TearDown();
    }
    // The host started, the fixture materials (and extra definitions after
    // them) known, "room" loaded. False without GL.
    bool LoadRoom(const std::string& extra = "")
    {
        if (!StartWithMaterials(extra))
            return false;
        FixtureMapBuilder builder;
        EXPECT_TRUE(FixtureMaps::Describe(String("room"), builder));
        return LoadBuilt(builder);
    }
    // The host started and the fixture materials (and extra definitions
    // after them) known. False without GL.
    bool StartWithMaterials(const std::string& extra = "")
    {
        if (!StartWithFixtureMaterials())
            return false;
        if (!extra.empty())
            LoadMaterialText("extra.mat", extra);
        return true;
    }
    bool LoadBuilt(FixtureMapBuilder& builder)
    {
        const String path = folder.Path("room.cmap");
        EXPECT_TRUE(builder.Build() && builder.Save(path));
        ContentDirectory content(folder.Root().string());
        return host->LoadMap(path);
    }

};

TEST_F(MapRendererFrameGlTest, TheRoomReadsBackExactlyWithAndWithoutThePrepass)
{
    if (!LoadRoom())
        return;
    FileEveryPoly();
    for (const int32_t prepass : {0, 1}) {
        CVars::r_depth_prepass.value = prepass;
        const Bitmap pixels = DrawScene(0);
        EXPECT_TRUE(BandIs(pixels, kCeiling, kBlue)) << "prepass " << prepass;
        EXPECT_TRUE(BandIs(pixels, kWall, kRed)) << "prepass " << prepass;
        EXPECT_TRUE(BandIs(pixels, kFloor, kGrey)) << "prepass " << prepass;
        EXPECT_EQ(bool(Map().depthPrepassProgram), prepass == 1) << "made on first use only";
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// Over the depth prepass each opaque material binds the equal test without
// depth writes itself: the frame changes the depth state into the opaque
// pass and out of it once, not twice per bucket, and draws the image of the
// frame without the prepass.
TEST_F(MapRendererFrameGlTest, TheOpaquePassOverThePrepassChangesTheDepthStateOnceNotPerBucket)
{
    if (!LoadRoom())
        return;
    FileEveryPoly();
    int32_t buckets = 0;
    for (const MaterialBucket& bucket : Map().materialBuckets)
        buckets += bucket.visibleCount > 0;
    ASSERT_GE(buckets, 4) << "the room's opaque materials";
    CVars::r_depth_prepass.value = 0;
    const Bitmap withoutPrepass = DrawScene(0);
    CVars::r_depth_prepass.value = 1;
    DrawScene(0);                                    // the state every later frame starts from
    DepthStateCalls calls;
    const Bitmap withPrepass = DrawScene(0);
    // Less (the frame's start after the last frame's equal test) and equal;
    // no writes into the opaque pass, writes again after it.
    EXPECT_EQ(calls.Functions(), 2);
    EXPECT_EQ(calls.Masks(), 2);
    const ImageCompareResult compared = ImageCompare::Compare(withPrepass, withoutPrepass, 0, nullptr);
    EXPECT_TRUE(compared.Same()) << compared.Describe().CStr();
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A half-transparent ceiling is drawn in the blended pass, over the clear
// colour; the opaque-world-only view leaves it out.
TEST_F(MapRendererFrameGlTest, TheBlendedPassDrawsOverTheSceneAndTheOpaqueOnlyViewSkipsIt)
{
    if (!LoadRoom("material \"fixture/blue\" {\n"
                  "    vertex \"Fixture/flat.vs\"\n"
                  "    fragment \"Fixture/flat.fs\"\n"
                  "    constant color 0 0 1 0.5\n"
                  "    blend alpha\n"
                  "}\n"))
        return;
    FileEveryPoly();
    // (0, 0, 255, 128) over (10, 20, 30, 255) at alpha 0.5, the alpha blended alike.
    const uint32_t half = (191u << 24) | (5u << 16) | (10u << 8) | 143u;
    Bitmap pixels = DrawScene(0);
    EXPECT_TRUE(BandIs(pixels, kCeiling, half, 1));
    EXPECT_TRUE(BandIs(pixels, kWall, kRed));
    pixels = DrawScene(RenderViewFlags::kOpaqueWorldOnly);
    EXPECT_TRUE(BandIs(pixels, kCeiling, kClear));
    EXPECT_TRUE(BandIs(pixels, kWall, kRed));
    EXPECT_TRUE(BandIs(pixels, kFloor, kGrey));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A shadow view draws each material's shadow material, and nothing for a
// material without one.
TEST_F(MapRendererFrameGlTest, AShadowViewDrawsTheShadowMaterials)
{
    if (!LoadRoom("material \"fixture/red\" {\n"
                  "    vertex \"Fixture/flat.vs\"\n"
                  "    fragment \"Fixture/flat.fs\"\n"
                  "    constant color 1 0 0 1\n"
                  "    shadow_material \"fixture/green\"\n"
                  "}\n"))
        return;
    FileEveryPoly();
    const Bitmap pixels = DrawScene(RenderViewFlags::kShadowView);
    EXPECT_TRUE(BandIs(pixels, kWall, kGreen));
    EXPECT_TRUE(BandIs(pixels, kCeiling, kClear));
    EXPECT_TRUE(BandIs(pixels, kFloor, kClear));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The whole frame as the host runs it: visibility files the room's polys,
// inline (flag 0) or started early by SetView (flag 8), and the image is
// the same.
TEST_F(MapRendererFrameGlTest, TheHostsFrameDrawsTheRoomWithEarlyAndInlineVisibility)
{
    CVars::r_dynamicpvs.value = 0;
    for (const bool early : {false, true}) {
        settings.earlyVisibility = early;
        if (!LoadRoom())
            return;
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        const Bitmap pixels = host->ReadPixels(0);
        EXPECT_TRUE(BandIs(pixels, kCeiling, kBlue)) << "early " << early;
        EXPECT_TRUE(BandIs(pixels, kWall, kRed)) << "early " << early;
        EXPECT_TRUE(BandIs(pixels, kFloor, kGrey)) << "early " << early;
        EXPECT_EQ(host->TakeGlErrors().count, 0);
        host.reset();
    }
}

// "room" with a sky ceiling and, apart from it, a sky room (magenta ceiling,
// green +x wall, cyan elsewhere) holding the backdrop low at kBackdropHeight.
// The backdrop's view, from there with the main orientation, puts the sky
// room's ceiling edge at row 24 x (1 - (256 - h) / (256 x 0.75)) = 4: inside
// the main ceiling's rows 0 to 7 it shows the sky ceiling above that row and
// the sky room's +x wall below it; the main room's wall and floor follow.
// A sky poly drawn as a world poly would show the ceiling's own blue.
TEST_F(MapRendererFrameGlTest, ASkyCeilingShowsTheBackdropsRoomFromTheBackdropWithTheMainOrientation)
{
    constexpr float kBackdropHeight = 96.0f;
    constexpr int32_t kSkyEdgeRow = 4;
    constexpr int32_t kRowEdges[] = {kSkyEdgeRow, 8, 40};
    const uint32_t rowColours[] = {kMagenta, kGreen, kRed, kGrey};
    Bitmap expected(settings.width, settings.height);
    Bitmap besideEdges(settings.width, settings.height);
    for (int32_t y = 0; y < settings.height; ++y) {
        int32_t band = 0;
        bool beside = false;
        for (const int32_t edge : kRowEdges) {
            band += y >= edge;
            beside |= y == edge - 1 || y == edge;
        }
        for (int32_t x = 0; x < settings.width; ++x) {
            expected.Row(y)[x] = rowColours[band];
            besideEdges.Row(y)[x] = beside ? 1u : 0u;
        }
    }

    for (const bool early : {false, true}) {
        settings.earlyVisibility = early;
        if (!StartWithMaterials())
            return;
        // The builder goes before the host: its heaps need the script module.
        {
            FixtureMapBuilder builder;
            FixtureFace faces[FixtureMapBuilder::kFaceCount];
            FixtureMaps::RoomFaces(faces);
            faces[4].polyFlags = kMapPolySky;
            builder.AddRoom(Geom::Box3(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256)), faces);
            FixtureFace skyFaces[FixtureMapBuilder::kFaceCount];
            for (FixtureFace& face : skyFaces)
                face.material = String("fixture/cyan");
            skyFaces[0].material = String("fixture/green");
            skyFaces[4].material = String("fixture/magenta");
            builder.AddRoom(Geom::Box3(Geom::Vec3(1792, -256, 0), Geom::Vec3(2304, 256, 256)), skyFaces);
            auto* backdrop = static_cast<Engine::Backdrop*>(builder.AddActor("Engine::Backdrop"));
            ASSERT_NE(backdrop, nullptr);
            backdrop->origin = Geom::Vec3(2048, 0, kBackdropHeight);
            ASSERT_TRUE(LoadBuilt(builder));
        }
        ASSERT_NE(Map().backdropActor, nullptr);

        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        const ImageCompareResult result =
            ImageCompare::Compare(host->ReadPixels(0), expected, 0, &besideEdges);
        EXPECT_TRUE(result.Same()) << "early " << early << ": " << result.Describe().CStr();
        EXPECT_EQ(host->TakeGlErrors().count, 0);
        host.reset();
    }
}

// Frames far smaller than the visibility's 8 x 8 tiles still draw the whole
// room: inside it every pixel shows a wall, the floor or the ceiling.
TEST_F(MapRendererFrameGlTest, TinyFramesStillCoverEveryPixelWithTheRoom)
{
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {5, 3}, {7, 1}, {1, 9}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        if (!LoadRoom())
            return;
        ASSERT_TRUE(host->Resize(size.width, size.height));
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        const Bitmap pixels = host->ReadPixels(0);
        ASSERT_EQ(pixels.Width(), size.width);
        ASSERT_EQ(pixels.Height(), size.height);
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                const uint32_t pixel = pixels.Row(y)[x];
                EXPECT_TRUE(pixel == kBlue || pixel == kRed || pixel == kGrey) << x << ", " << y << ": " << std::hex
                                                                              << pixel;
            }
        EXPECT_EQ(host->TakeGlErrors().count, 0);
        host.reset();
    }
}
