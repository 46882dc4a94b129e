// Whole bakes through Rebuild: the floor texel under a point light on the
// page, its shadow, the page read back through the compiled map's lightmap
// reader, and the cluttered room's pages against checked-in PNG pages.
//
// Regenerating the golden pages is a deliberate act: run the test with
// ENGINE_REGENERATE_GOLDEN=1 in the environment, look at the pages in
// tests/golden/ and commit them.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/io/MemoryStream.h"
#include "engine/lightmap/tests/LightmapperPlanesFixture.h"
#include "engine/resources/map/MapFile.h"
#include "image/Image.h"
#include "image/png/PngRead.h"
#include "image/png/PngWrite.h"

class LightmapperEndToEndTest : public LightmapperPlanesTest {
protected:
    void SetUp() override
    {
        LightmapperPlanesTest::SetUp();
        Image::Init();
    }
    void TearDown() override
    {
        Image::Shutdown();
        LightmapperPlanesTest::TearDown();
    }

    // The room under a point light at its centre, baked by a settings-built
    // lightmapper: defaults but one sample per texel and no final gather.
    static void BakeLitRoom(Lightmapper& lightmapper, bool occluded)
    {
        AddRoom(lightmapper);
        if (occluded)
            AddQuad(lightmapper, {3.5f, 3.5f, 2}, {4.5f, 3.5f, 2}, {4.5f, 4.5f, 2}, {3.5f, 4.5f, 2}, 6);
        lightmapper.AddLight(PointLight(Geom::Vec3(4, 4, 4)));
        ASSERT_TRUE(lightmapper.Rebuild(false, false));
    }
    static LightmapperSettings LitRoomSettings()
    {
        LightmapperSettings settings;
        settings.supersample = false;
        settings.gatherRays = 0;
        return settings;
    }
    // The page position of floor texel (tx, ty), from the lightmap coordinate
    // of the floor's corner (0, 0, 0), the first corner of its first triangle.
    static void FloorTexelOnPage(const Lightmapper& lightmapper, int32_t tx, int32_t ty, int32_t& px, int32_t& py)
    {
        const LightmapTriangle& floor = lightmapper.triangles[0];
        const Bitmap& page = lightmapper.atlases[0].GetPage(floor.page)->GetBitmap();
        const Geom::Vec2& corner = floor.lightmapCoords[0];
        px = int32_t(std::lround(corner.x * float(page.Width()) - 0.5f)) + tx;
        py = int32_t(std::lround(corner.y * float(page.Height()) - 0.5f)) + ty;
    }
    static uint32_t FloorPixel(const Lightmapper& lightmapper, int32_t tx, int32_t ty)
    {
        int32_t px, py;
        FloorTexelOnPage(lightmapper, tx, ty, px, py);
        return lightmapper.atlases[0].GetPage(lightmapper.triangles[0].page)->GetBitmap().Row(py)[px];
    }
    static uint32_t Rgb(uint32_t pixel) { return pixel & 0x00FFFFFFu; }

    static std::string GoldenPath(int32_t basis, int32_t page)
    {
        const char* root = std::getenv("ENGINE_SOURCE_DIR");
        return std::string(root ? root : ".") + "/engine/lightmap/tests/golden/cluttered_room_basis" +
               std::to_string(basis) + "_page" + std::to_string(page) + ".png";
    }
    static std::string ReadFileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};

TEST_F(LightmapperEndToEndTest, TheFloorTexelUnderTheLightAndInTheShadowOnThePage)
{
    struct Case {
        bool occluded;
        uint32_t rgb;
    };
    // Layer 0 is 0.9995922, encoded 0.4997961: dither row 3 gives 128, 127, 128.
    for (const Case& c : {Case{false, 0x00807F80u}, Case{true, 0u}}) {
        Lightmapper lightmapper(LitRoomSettings());
        BakeLitRoom(lightmapper, c.occluded);
        ASSERT_GE(lightmapper.triangles[0].page, 0);
        EXPECT_EQ(Rgb(FloorPixel(lightmapper, 16, 16)), c.rgb) << c.occluded;
    }
}

// The first bake's page as the compiled map stores it, one layer of kind 1
// whose bytes are the pixels in memory order (B, G, R, A).
TEST_F(LightmapperEndToEndTest, ThePageReadsBackThroughTheMapsLightmap)
{
    Lightmapper lightmapper(LitRoomSettings());
    BakeLitRoom(lightmapper, false);
    const Bitmap& page = lightmapper.atlases[0].GetPage(lightmapper.triangles[0].page)->GetBitmap();
    MapFile map;
    MapLightmapPage stored;
    stored.width = page.Width();
    stored.height = page.Height();
    stored.kind = kMapLightmapPageStored;
    stored.layer0Size = page.Width() * page.Height() * 4;
    map.lightmapPages.Add(stored);
    for (int32_t y = 0; y < page.Height(); ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(page.Row(y));
        for (int32_t i = 0; i < page.Width() * 4; ++i)
            map.lightmapData.Add(row[i]);
    }
    int32_t px, py;
    FloorTexelOnPage(lightmapper, 16, 16, px, py);
    const uint32_t word = map.ReadTexel((py * page.Width() + px) * 4);
    EXPECT_EQ(word & 0xFFu, 128u);
    EXPECT_EQ(word >> 8 & 0xFFu, 127u);
    EXPECT_EQ(word >> 16 & 0xFFu, 128u);
    // Powers of two: the uv is exact, and the sampler, which reads texel x at
    // x / W, reads that texel alone.
    ASSERT_EQ(page.Width() & (page.Width() - 1), 0);
    ASSERT_EQ(page.Height() & (page.Height() - 1), 0);
    const Geom::Vec4 sample =
        map.SampleLightmap(0, 0, Geom::Vec2(float(px) / float(page.Width()), float(py) / float(page.Height())));
    EXPECT_EQ(sample.x, 128.0f / 255.0f);
    EXPECT_EQ(sample.y, 127.0f / 255.0f);
    EXPECT_EQ(sample.z, 128.0f / 255.0f);
}

// The room with clutter, two static lights, a dynamic light and a glowing
// panel, default settings but 64 gather rays: every basis's pages match the
// checked-in pages within 1 per byte.
TEST_F(LightmapperEndToEndTest, TheClutteredRoomMatchesItsGoldenPages)
{
    LightmapperSettings settings;
    settings.gatherRays = 64;
    Lightmapper lightmapper(settings);
    AddRoom(lightmapper);
    AddClutter(lightmapper, 6);
    AddClutteredRoomLights(lightmapper);
    ASSERT_TRUE(lightmapper.Rebuild(false, false));

    const bool regenerate = std::getenv("ENGINE_REGENERATE_GOLDEN") != nullptr;
    ASSERT_GT(lightmapper.atlases[0].GetPageCount(), 0);
    for (int32_t b = 0; b < lightmapper.basisCount; ++b) {
        for (int32_t p = 0; p < lightmapper.atlases[b].GetPageCount(); ++p) {
            const Bitmap& page = lightmapper.atlases[b].GetPage(p)->GetBitmap();
            const std::string path = GoldenPath(b, p);
            if (regenerate) {
                MemoryStream encoded;
                ASSERT_TRUE(PngWrite(9).Write(encoded, page, -1));
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(encoded.GetData()), encoded.GetSize());
                continue;
            }
            const std::string bytes = ReadFileBytes(path);
            ASSERT_FALSE(bytes.empty()) << "missing " << path;
            MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
            Bitmap golden;
            ASSERT_TRUE(PngRead::Read(stream, golden)) << path;
            ASSERT_EQ(golden.Width(), page.Width()) << path;
            ASSERT_EQ(golden.Height(), page.Height()) << path;
            int32_t differing = 0;
            for (int32_t y = 0; y < page.Height(); ++y) {
                for (int32_t x = 0; x < page.Width(); ++x) {
                    const uint32_t a = page.Row(y)[x], g = golden.Row(y)[x];
                    bool near = true;
                    for (int32_t shift = 0; shift < 32; shift += 8)
                        near = near && std::abs(int32_t(a >> shift & 0xFFu) - int32_t(g >> shift & 0xFFu)) <= 1;
                    differing += near ? 0 : 1;
                }
            }
            EXPECT_EQ(differing, 0) << path;
        }
    }
    // A golden page beyond the bake's pages means the bake lost one.
    std::ifstream extra(GoldenPath(0, lightmapper.atlases[0].GetPageCount()));
    EXPECT_FALSE(extra.good() && !regenerate);
}
