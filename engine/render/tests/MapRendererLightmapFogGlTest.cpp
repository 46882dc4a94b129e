// Lightmaps and fog on the headless host, read back from "room" drawn from
// the default camera at 64 x 48 (rows 9-38 the red +x wall at distance
// 256, rows 41-47 the floor), every poly filed by the test as visibility
// files it: the floor's lightmap page through a lightmapped fixture
// material, a dirty cell re-lit once the floor shows, and the fog over the
// wall by each pixel's distance from the eye.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMapBuilder.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr int32_t kWallFirstRow = 9;
constexpr int32_t kWallLastRow = 38;
constexpr int32_t kFloorFirstRow = 41;
constexpr int32_t kFloorLastRow = 47;
constexpr float kWallDistance = 256.0f;
constexpr int32_t kPageSize = 8;                     // one cell
constexpr uint8_t kFloorTexel[4] = {192, 128, 64, 255};   // bytes B, G, R, A

// The floor as white x lightmap layer 0, the lightmap on unit 0 ("tex").
const char kLightmappedVertex[] =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "in vec2 uv2;\n"
    "in vec3 norm;\n"
    "out vec2 lightmapUv;\n"
    "out vec3 faceNormal;\n"
    "void main()\n"
    "{\n"
    "    lightmapUv = uv2;\n"
    "    faceNormal = norm;\n"
    "    gl_Position = proj * vec4(pos, 1.0);\n"
    "}\n";
const char kLightmappedFragment[] =
    "#version 140\n"
    "uniform sampler2D tex;\n"
    "in vec2 lightmapUv;\n"
    "in vec3 faceNormal;\n"
    "out vec4 fragColor;\n"
    "out vec4 fragData1;\n"
    "out vec4 fragData2;\n"
    "out vec4 fragData3;\n"
    "void main()\n"
    "{\n"
    "    vec4 lit = vec4(vec3(1.0) * texture(tex, lightmapUv).rgb, 1.0);\n"
    "    fragColor = lit;\n"
    "    fragData1 = lit;\n"
    "    fragData2 = vec4(normalize(faceNormal) * 0.5 + 0.5, 1.0);\n"
    "    fragData3 = vec4(0.0);\n"
    "}\n";
const char kLightmappedFloor[] =
    "material \"fixture/grey\" {\n"
    "    vertex \"Fixture/lightmapped.vs\"\n"
    "    fragment \"Fixture/lightmapped.fs\"\n"
    "    unit 0 \"*lightmap0\"\n"
    "}\n";

uint32_t FloorTexelWord(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16 | 0xff000000u;
}

// Every pixel of the rows within tolerance of the red, green and blue that
// colourAt gives for its column and row.
::testing::AssertionResult RowsAre(const Bitmap& bitmap, int32_t first, int32_t last,
                                   const std::function<void(int32_t, int32_t, float (&)[3])>& colourAt,
                                   float tolerance)
{
    if (bitmap.IsEmpty())
        return ::testing::AssertionFailure() << "empty bitmap";
    for (int32_t y = first; y <= last; ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            float want[3];
            colourAt(x, y, want);
            const uint32_t pixel = bitmap.Row(y)[x];
            const float got[3] = {float((pixel >> 16) & 0xffu), float((pixel >> 8) & 0xffu), float(pixel & 0xffu)};
            for (int32_t c = 0; c < 3; ++c)
                if (std::fabs(got[c] - want[c]) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", "
                                                         << got[1] << ", " << got[2] << "), not (" << want[0] << ", "
                                                         << want[1] << ", " << want[2] << ")";
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

class MapRendererLightmapFogGlTest : public FixtureSceneTest {
protected:
    // The host started, the fixture materials (and extra definitions after
    // them) known, "room" built, changed by edit, saved and loaded. False
    // without GL.
    bool LoadRoom(const std::string& extra = "", const std::function<void(MapFile&)>& edit = {})
    {
        if (!StartWithFixtureMaterials({{"lightmapped.vs", kLightmappedVertex}, {"lightmapped.fs", kLightmappedFragment}}))
            return false;
        if (!extra.empty())
            LoadMaterialText("extra.mat", extra);
        FixtureMapBuilder builder;
        EXPECT_TRUE(FixtureMaps::Describe(String("room"), builder) && builder.Build());
        if (edit)
            edit(builder.GetMap());
        const String path = folder.Path("room.cmap");
        EXPECT_TRUE(builder.Save(path));
        ContentDirectory content(folder.Root().string());
        return host->LoadMap(path);
    }
    // The floor on an 8 x 8 page of one layer whose texels all hold
    // kFloorTexel, its lightmap uvs spanning the page.
    static void AddFloorPage(MapFile& map)
    {
        MapLightmapPage page;
        page.width = kPageSize;
        page.height = kPageSize;
        page.kind = kMapLightmapPageStored;
        page.layer0Size = kPageSize * kPageSize * 4;
        map.lightmapPages.Add(page);
        map.lightmapData.SetCount(page.layer0Size);
        for (int32_t i = 0; i < page.layer0Size; ++i)
            map.lightmapData[i] = kFloorTexel[i % 4];
        for (const int32_t p : FloorPolys(map)) {
            MapPoly& poly = map.polys[p];
            poly.lightmapPage = 0;
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
                for (const int32_t v : map.triangles[t].vertices) {
                    MapPackedVertex& vertex = map.packedVertices[v];
                    const Geom::Vec3& at = map.positions[vertex.position];
                    vertex.lightmapUv = map.uvs.Add(Geom::Vec2((at.x + 256.0f) / 512.0f, (at.y + 256.0f) / 512.0f));
                }
        }
    }
    static std::vector<int32_t> FloorPolys(const MapFile& map)
    {
        std::vector<int32_t> floor;
        for (int32_t p = 0; p < map.polys.count; ++p)
            if (map.strings[map.polys[p].materialIndex] == "fixture/grey")
                floor.push_back(p);
        return floor;
    }
    MapFile& LoadedMap() { return host->GetRuntime()->mapFile; }
    // Every poly filed as visibility would; the floor only when asked.
    void FilePolys(bool withFloor)
    {
        const std::vector<int32_t> floor = FloorPolys(LoadedMap());
        FixtureSceneTest::FilePolys(
            [&](int32_t p) { return withFloor || std::find(floor.begin(), floor.end(), p) == floor.end(); });
    }

};

// Bytes B, G, R go up as they are stored and read back as red, green, blue.
TEST_F(MapRendererLightmapFogGlTest, TheFloorShowsItsLightmapPage)
{
    if (!LoadRoom(kLightmappedFloor, AddFloorPage))
        return;
    ASSERT_EQ(Map().lightmapTextures.count, 1);
    ASSERT_TRUE(Map().lightmapTextures[0].layers[0]);
    EXPECT_FALSE(Map().lightmapTextures[0].layers[1]);
    FilePolys(true);
    const Bitmap pixels = DrawScene();
    const auto floor = [](int32_t, int32_t, float (&rgb)[3]) {
        rgb[0] = kFloorTexel[2];
        rgb[1] = kFloorTexel[1];
        rgb[2] = kFloorTexel[0];
    };
    EXPECT_TRUE(RowsAre(pixels, kFloorFirstRow, kFloorLastRow, floor, 1.0f));
    const auto red = [](int32_t, int32_t, float (&rgb)[3]) {
        rgb[0] = 255.0f;
        rgb[1] = rgb[2] = 0.0f;
    };
    EXPECT_TRUE(RowsAre(pixels, kWallFirstRow, kWallLastRow, red, 0.0f));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A cell of the floor's page with one light is marked dirty: while the
// floor is not seen it waits; once it is, the cell is rebuilt and shows
// the base texels plus the light's contribution.
TEST_F(MapRendererLightmapFogGlTest, ADirtyCellIsRelitOnScreenOnceTheFloorShows)
{
    if (!LoadRoom(kLightmappedFloor, AddFloorPage))
        return;
    MapFile& map = LoadedMap();
    MapLightmapCell cell;
    cell.page = 0;
    cell.index = 0;
    for (int32_t t = 0; t < kMapCellTexels; ++t)
        cell.baseTexels[0][t] = map.ReadTexel(t * 4);
    for (const int32_t p : FloorPolys(map))
        cell.polys.Add(p);
    cell.firstLight = map.indices.count;
    cell.lightCount = 1;
    map.lights.Resize(map.lights.count + 1);
    MapCellLight light{map.lightmapCells.count, map.lights.count - 1, {}};
    std::fill(std::begin(light.texels[0]), std::end(light.texels[0]), FloorTexelWord(40, 20, 10));
    map.indices.Add(uint32_t(map.cellLights.Add(light)));
    const int32_t cellIndex = map.lightmapCells.Add(cell);
    map.MarkCellDirty(cellIndex);

    FilePolys(false);
    DrawScene();
    EXPECT_EQ(map.dirtyCells.count, 1) << "the floor is not seen";
    EXPECT_EQ(map.ReadTexel(0), FloorTexelWord(64, 128, 192));

    FilePolys(true);
    const Bitmap pixels = DrawScene();
    EXPECT_EQ(map.dirtyCells.count, 0);
    EXPECT_TRUE(map.lightmapPages[0].region.IsEmpty());
    const auto relit = [](int32_t, int32_t, float (&rgb)[3]) {
        rgb[0] = 64.0f + 40.0f;
        rgb[1] = 128.0f + 20.0f;
        rgb[2] = 192.0f + 10.0f;
    };
    EXPECT_TRUE(RowsAre(pixels, kFloorFirstRow, kFloorLastRow, relit, 1.0f));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// White fog from 0 to 512 over the red wall: each pixel's weight from its
// distance, 256 x the length of its view ray at depth 1, raised to the power.
TEST_F(MapRendererLightmapFogGlTest, FogBlendsTheWallTowardTheFogColourByDistance)
{
    if (!LoadRoom())
        return;
    Engine::MapInfo* info = LoadedMap().mapInfo;
    ASSERT_NE(info, nullptr);
    info->fogNear = 0.0f;
    info->fogFar = 512.0f;
    info->fogColor = Image::Color{255, 255, 255, 255};
    FilePolys(true);
    const float width = float(settings.width);
    const float height = float(settings.height);
    const float halfHeight = height / width;         // the vertical half extent at depth 1 (90 degrees across)
    for (const float power : {1.0f, 2.0f}) {
        info->fogPower = power;
        const Bitmap pixels = DrawScene();
        const auto fogged = [&](int32_t x, int32_t y, float (&rgb)[3]) {
            const float rayX = -1.0f + (float(x) + 0.5f) * 2.0f / width;
            const float rayY = halfHeight - (float(y) + 0.5f) * 2.0f * halfHeight / height;
            const float distance = kWallDistance * std::sqrt(rayX * rayX + rayY * rayY + 1.0f);
            const float weight = std::pow(std::fmin(distance / 512.0f, 1.0f), power);
            rgb[0] = 255.0f;
            rgb[1] = rgb[2] = 255.0f * weight;
        };
        EXPECT_TRUE(RowsAre(pixels, kWallFirstRow, kWallLastRow, fogged, 2.0f)) << "power " << power;
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}
