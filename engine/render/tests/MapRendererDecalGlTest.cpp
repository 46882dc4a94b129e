// Decals on the headless host: an unlit blue decal on the red wall of
// "room", drawn by the host's frame from the default camera at 64 x 48,
// covers exactly the square the test projects; a timed one half through its
// fade blends at alpha 128.
#include <cstdlib>
#include <string>

#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

const char kDecalVertex[] =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "out vec4 tint;\n"
    "void main() { tint = color; gl_Position = proj * vec4(pos, 1.0); }\n";
const char kDecalFragment[] =
    "#version 140\n"
    "uniform vec4 color;\n"
    "in vec4 tint;\n"
    "out vec4 fragColor;\n"
    "out vec4 fragData1;\n"
    "out vec4 fragData2;\n"
    "out vec4 fragData3;\n"
    "void main() { fragColor = color * tint; fragData1 = fragColor; fragData2 = vec4(0.0); fragData3 = vec4(0.0); }\n";
const char kBlueDecalMaterial[] =
    "material \"decal/blue\" {\n"
    "    vertex \"Fixture/decal.vs\"\n"
    "    fragment \"Fixture/decal.fs\"\n"
    "    constant color 0 0 1 1\n"
    "    blend alpha\n"
    "    polygonoffset\n"
    "    nocull\n"
    "}\n";

// The default camera sees the red wall (x = 256) at 8 world units a pixel:
// column c spans y from 256 - 8 (c + 1) to 256 - 8 c, row r spans z from
// 320 - 8 (r + 1) to 320 - 8 r.
struct PixelRect {
    int32_t firstColumn, lastColumn, firstRow, lastRow;   // inclusive

    bool Contains(int32_t x, int32_t y) const
    {
        return x >= firstColumn && x <= lastColumn && y >= firstRow && y <= lastRow;
    }
};

PixelRect ProjectOntoRedWall(const Geom::Vec3& centre, float size)
{
    const auto firstCentreAtOrAbove = [](float pixelUnits) { return int32_t(std::ceil(pixelUnits - 0.5f)); };
    const auto lastCentreBelow = [](float pixelUnits) { return int32_t(std::ceil(pixelUnits - 0.5f)) - 1; };
    return PixelRect{firstCentreAtOrAbove((256.0f - (centre.y + size)) / 8.0f),
                     lastCentreBelow((256.0f - (centre.y - size)) / 8.0f),
                     firstCentreAtOrAbove((320.0f - (centre.z + size)) / 8.0f),
                     lastCentreBelow((320.0f - (centre.z - size)) / 8.0f)};
}

bool PixelNear(uint32_t pixel, uint32_t colour, int32_t tolerance)
{
    for (int32_t shift = 0; shift < 32; shift += 8)
        if (std::abs(int32_t((pixel >> shift) & 0xffu) - int32_t((colour >> shift) & 0xffu)) > tolerance)
            return false;
    return true;
}

}  // namespace

class MapRendererDecalGlTest : public FixtureSceneTest {
protected:
    bool LoadRoom()
    {
        if (!StartWithFixtureMaterials({{"decal.vs", kDecalVertex}, {"decal.fs", kDecalFragment}}))
            return false;
        LoadMaterialText("decal.mat", kBlueDecalMaterial);
        return LoadFixtureMap("room");
    }
    // Every poly filed and stamped as visibility would; the host's scene
    // target read back.
    Bitmap DrawScene()
    {
        FileEveryPoly();
        Map().polyStamps.Fill(Map().frameStamp);
        ContentDirectory content(folder.Root().string());   // the decal material loads on first use
        return FixtureSceneTest::DrawScene();
    }
    // Inside the rectangle colour, elsewhere on the wall's rows red.
    ::testing::AssertionResult WallShows(const Bitmap& pixels, const PixelRect& rect, uint32_t colour,
                                         int32_t tolerance)
    {
        if (pixels.IsEmpty())
            return ::testing::AssertionFailure() << "empty bitmap";
        for (int32_t y = 9; y <= 38; ++y)
            for (int32_t x = 0; x < pixels.Width(); ++x) {
                const uint32_t want = rect.Contains(x, y) ? colour : Argb(255, 0, 0);
                if (!PixelNear(pixels.Row(y)[x], want, rect.Contains(x, y) ? tolerance : 0))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                         << pixels.Row(y)[x] << ", not " << want;
            }
        return ::testing::AssertionSuccess();
    }

};

TEST_F(MapRendererDecalGlTest, ADecalCoversItsProjectedSquareAndFadesByItsAlpha)
{
    if (!LoadRoom())
        return;
    Runtime& runtime = *host->GetRuntime();
    const Geom::Vec3 centre(256.0f, 64.0f, 160.0f);
    const float size = 32.0f;
    const PixelRect square = ProjectOntoRedWall(centre, size);
    ASSERT_EQ(square.lastColumn - square.firstColumn, 7);
    ASSERT_EQ(square.lastRow - square.firstRow, 7);

    runtime.renderer.PlaceDecal(String("decal/blue"), centre, Geom::Vec3(1, 0, 0), size, 0.0f, -1.0f, 0.0f);
    ASSERT_GT(runtime.mapFile.mapInfo->permanentDecals.count, 0);
    EXPECT_TRUE(WallShows(DrawScene(), square, Argb(0, 0, 255), 0));
    EXPECT_EQ(host->TakeGlErrors().count, 0);

    // Lifetime 1 of a 2-second fade: alpha 128 over red.
    runtime.mapFile.mapInfo->permanentDecals.Clear();
    runtime.renderer.PlaceDecal(String("decal/blue"), centre, Geom::Vec3(1, 0, 0), size, 0.0f, 1.0f, 2.0f);
    EXPECT_TRUE(WallShows(DrawScene(), square, Argb(127, 0, 128, 191), 2));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}
