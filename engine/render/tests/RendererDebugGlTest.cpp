// The debug overlay on the headless host, through the host's whole frame
// from the default camera at 64 x 48: a screen rectangle and a world line
// behind the "room"'s wall drawn over the scene where the test projects
// them, the nearest navigation triangle's fill blended over the floor, and
// r_drawportals' doorway fill and outline on "rooms".
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace RendererDebugGlTesting {

constexpr uint32_t kWallRed = 0xffff0000u;
constexpr uint32_t kFloorGrey = 0xff808080u;

struct Pixel {
    double x, y;                                     // column and row from the top, not rounded
};

// The default camera (eye (0, 0, 128) looking along +x, horizontal field of
// view 90) at width x height, in double: forward d, left l and up u give
// NDC (-l / d, u / d x width / height).
Pixel Project(const Geom::Vec3& point, int32_t width, int32_t height)
{
    const double d = double(point.x), l = double(point.y), u = double(point.z) - 128.0;
    const double ndcX = -l / d, ndcY = u / d * double(width) / double(height);
    return Pixel{(ndcX + 1.0) * 0.5 * width, (1.0 - ndcY) * 0.5 * height};
}

// The 0xAARRGGBB pixel of a colour word whose lowest byte is red.
uint32_t PixelColour(uint32_t word)
{
    return (word & 0xff00ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
}

int32_t Channel(uint32_t argb, int32_t shift)
{
    return int32_t((argb >> shift) & 0xffu);
}

// Red, green and blue each within tolerance.
bool RgbNear(uint32_t a, uint32_t b, int32_t tolerance)
{
    for (const int32_t shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

// over x (1 - alpha) + colour x alpha per channel, alpha the colour word's top byte.
uint32_t Blend(uint32_t overArgb, uint32_t colourWord)
{
    const double alpha = double(colourWord >> 24) / 255.0;
    const uint32_t colour = PixelColour(colourWord);
    uint32_t blended = 0xff000000u;
    for (const int32_t shift : {0, 8, 16}) {
        const double value = Channel(overArgb, shift) * (1.0 - alpha) + Channel(colour, shift) * alpha;
        blended |= uint32_t(std::lround(value)) << shift;
    }
    return blended;
}

// Whether the colour is within one pixel of (x, y).
bool NearPixel(const Bitmap& bitmap, int32_t x, int32_t y, uint32_t colour)
{
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < bitmap.Width() && py < bitmap.Height() && bitmap.Row(py)[px] == colour)
                return true;
        }
    return false;
}

int32_t CountOf(const Bitmap& bitmap, uint32_t colour)
{
    int32_t count = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            count += bitmap.Row(y)[x] == colour;
    return count;
}

// A mesh of the given triangles (corners clockwise from above), stored and
// read back so that the box tree is the loader's; no neighbours.
bool BuildNavMesh(MapNavMesh& mesh, const std::vector<Geom::Vec3>& corners)
{
    MapNavMesh stored;
    stored.agentRadius = 0.5f;
    stored.agentHeight = 2.0f;
    stored.tileSize = 16;
    for (const Geom::Vec3& corner : corners) {
        stored.vertices.Add(corner);
        stored.gridBounds.AddPoint(corner);
    }
    for (int32_t t = 0; t + 2 < int32_t(corners.size()); t += 3)
        stored.triangles.Add(MapNavTriangle{{t, t + 1, t + 2}, {-1, -1, -1}, 0, -1});
    MemoryStream stream;
    if (!stored.Write(stream))
        return false;
    stream.Rewind();
    return mesh.Read(stream);
}

class RendererDebugGlTest : public FixtureSceneTest {
protected:
    void TearDown() override
    {
        CVars::r_navmesh.value = CVars::r_navmesh.GetDefault();
        CVars::r_drawportals.value = CVars::r_drawportals.GetDefault();
        CVars::r_dynamicpvs.value = CVars::r_dynamicpvs.GetDefault();
        HeadlessHostTest::TearDown();
    }
    // The host started, the fixture materials known and the fixture map
    // loaded. False without GL.
    bool LoadFixture(const char* name)
    {
        return StartWithFixtureMaterials() && LoadFixtureMap(name);
    }
    // One host frame from the default camera; the statistics zeroed first,
    // as a host that reads them each frame does.
    Bitmap DrawFrame()
    {
        host->GetRuntime()->ResetFrameStats();
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        return host->ReadPixels(0);
    }
    Renderer& TheRenderer() { return host->GetRuntime()->renderer; }

};

// Depth test off: the line behind the wall shows; the rest of the room is
// the scene's.
TEST_F(RendererDebugGlTest, AScreenRectangleAndAWorldLineAreDrawnOverTheScene)
{
    CVars::r_dynamicpvs.value = 0;
    if (!LoadFixture("room"))
        return;
    const int32_t w = settings.width, h = settings.height;
    constexpr uint32_t kLineWord = 0xff40e020u;      // bytes (0x20, 0xe0, 0x40, 0xff)
    constexpr uint32_t kRectWord = 0xffe0e000u;      // bytes (0x00, 0xe0, 0xe0, 0xff)
    const Geom::Vec3 from(300, 150, 60), to(300, -150, 60);
    const Rect rect(4, 12, 20, 16);
    TheRenderer().DebugLine(from, to, kLineWord);
    TheRenderer().DebugRect2D(rect, kRectWord);
    const Bitmap pixels = DrawFrame();
    ASSERT_FALSE(pixels.IsEmpty());

    const uint32_t line = PixelColour(kLineWord), outline = PixelColour(kRectWord);
    const Pixel a = Project(from, w, h), b = Project(to, w, h);
    ASSERT_NEAR(a.y, b.y, 1e-9);
    const int32_t lineRow = int32_t(a.y);
    for (int32_t x = int32_t(a.x) + 1; x < int32_t(b.x) - 1; ++x)
        EXPECT_TRUE(NearPixel(pixels, x, lineRow, line)) << "line at column " << x;
    // The rectangle's outline runs along its first and last rows and columns.
    const int32_t right = rect.x + rect.w - 1, bottom = rect.y + rect.h - 1;
    for (int32_t x = rect.x; x <= right; ++x) {
        EXPECT_TRUE(NearPixel(pixels, x, rect.y, outline)) << "top at column " << x;
        EXPECT_TRUE(NearPixel(pixels, x, bottom, outline)) << "bottom at column " << x;
    }
    for (int32_t y = rect.y; y <= bottom; ++y) {
        EXPECT_TRUE(NearPixel(pixels, rect.x, y, outline)) << "left at row " << y;
        EXPECT_TRUE(NearPixel(pixels, right, y, outline)) << "right at row " << y;
    }
    // Elsewhere the scene: the wall's rows away from both, and no stray colour.
    for (int32_t y = 9; y <= 38; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool nearLine = std::abs(y - lineRow) <= 2;
            const bool nearRect = x >= rect.x - 2 && x <= right + 2 && y >= rect.y - 2 && y <= bottom + 2;
            const bool insideRect = x > rect.x + 1 && x < right - 1 && y > rect.y + 1 && y < bottom - 1;
            if ((!nearLine && !nearRect) || insideRect) {
                EXPECT_EQ(pixels.Row(y)[x], kWallRed) << "(" << x << ", " << y << ")";
            }
        }
    EXPECT_GE(CountOf(pixels, line), int32_t(b.x - a.x) - 2);
    EXPECT_LE(CountOf(pixels, line), 2 * int32_t(b.x - a.x));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The triangle nearest the eye covers the floor; its fill is alpha blended.
TEST_F(RendererDebugGlTest, TheNearestTrianglesFillBlendsOverTheFloor)
{
    CVars::r_dynamicpvs.value = 0;
    if (!LoadFixture("room"))
        return;
    // The near triangle reaches past the screen's sides at the floor's rows;
    // the far one lies behind the eye.
    Array<MapNavMesh>& meshes = host->GetRuntime()->mapFile.navMeshes;
    meshes.Resize(1);
    ASSERT_TRUE(BuildNavMesh(meshes[0], {{120, -2000, 1}, {120, 2000, 1}, {2000, 0, 1},
                                         {-1000, -10, 1}, {-1000, 10, 1}, {-980, 0, 1}}));
    CVars::r_navmesh.value = 0;
    const Bitmap pixels = DrawFrame();
    ASSERT_FALSE(pixels.IsEmpty());
    const uint32_t expected = Blend(kFloorGrey, 0xeff06040u);
    for (int32_t y = 41; y < settings.height; ++y)
        for (int32_t x = 0; x < settings.width; ++x)
            ASSERT_TRUE(RgbNear(pixels.Row(y)[x], expected, 2))
                << "(" << x << ", " << y << ") is " << std::hex << pixels.Row(y)[x] << ", not " << expected;
    // The next frame draws it again: the overlay is per frame, not per run.
    const Bitmap again = DrawFrame();
    EXPECT_TRUE(RgbNear(again.Row(44)[32], expected, 2));
    CVars::r_navmesh.value = 1;
    EXPECT_EQ(DrawFrame().Row(44)[32], kFloorGrey) << "no mesh 1";
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// The camera leaf's doorway: a translucent green fill at its projected
// place under a red outline along its edges.
TEST_F(RendererDebugGlTest, DrawPortalsShowsTheDoorwayFillAndOutline)
{
    CVars::r_dynamicpvs.value = 0;
    if (!LoadFixture("rooms"))
        return;
    const int32_t w = settings.width, h = settings.height;
    const Bitmap plain = DrawFrame();
    CVars::r_drawportals.value = 1;
    const Bitmap drawn = DrawFrame();
    ASSERT_FALSE(plain.IsEmpty() || drawn.IsEmpty());

    const MapFile& map = host->GetRuntime()->mapFile;
    const int32_t leaf = map.FindLeaf(FixtureMaps::DefaultCamera().eye);
    ASSERT_GE(leaf, 0);
    const MapLeaf& record = map.leafs[leaf];
    ASSERT_EQ(record.visPortalCount, 1) << "room 0 has one doorway";
    const MapPortal& portal = map.portals[map.visPortals[record.firstVisPortal].portal];
    std::vector<Pixel> corners;
    double cx = 0.0, cy = 0.0;
    for (int32_t k = 0; k < portal.pointCount; ++k) {
        corners.push_back(Project(map.positions[map.indices[portal.firstPoint + k]], w, h));
        cx += corners.back().x / portal.pointCount;
        cy += corners.back().y / portal.pointCount;
    }
    // The fill over what the doorway shows, a few pixels around its centre.
    constexpr uint32_t kFillWord = 0x6020ff20u;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const int32_t x = int32_t(cx) + dx, y = int32_t(cy) + dy;
            EXPECT_TRUE(RgbNear(drawn.Row(y)[x], Blend(plain.Row(y)[x], kFillWord), 2))
                << "(" << x << ", " << y << ") is " << std::hex << drawn.Row(y)[x];
        }
    // The outline at points along every edge that lie on screen.
    const uint32_t outline = PixelColour(0xff2020ffu);
    int32_t checked = 0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Pixel& p = corners[k];
        const Pixel& q = corners[(k + 1) % corners.size()];
        for (const double t : {0.25, 0.5, 0.75}) {
            const double x = p.x + (q.x - p.x) * t, y = p.y + (q.y - p.y) * t;
            if (x < 1.0 || y < 1.0 || x > w - 1.0 || y > h - 1.0)
                continue;
            EXPECT_TRUE(NearPixel(drawn, int32_t(x), int32_t(y), outline)) << "edge " << k << " at " << t;
            ++checked;
        }
    }
    EXPECT_GE(checked, 9);
    EXPECT_EQ(CountOf(plain, outline), 0);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

}  // namespace RendererDebugGlTesting
