// Fixture maps, one table: each saved, loaded and queried: leaves, PVS,
// visportal planes, portal windings, triangle normals, vertex buffers,
// groups, heaps, the map information and the blockable zone portal.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "engine/resources/MaterialCache.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"
#include "geom/Polygon3.h"
#include "script/module/ScriptModule.h"

// Named, not anonymous: the fixture's parameter, and the tests are built as one unit.
namespace FixtureMapCases {

struct FixtureCase {
    const char* name;
    std::vector<Geom::Box3> rooms;                   // as the fixture describes them
    std::vector<std::set<int32_t>> leafPvs;          // per leaf
    std::vector<std::set<int32_t>> visportalPvs;     // per visportal, in file order
    int32_t blockableZonePortals;
    int32_t groups;
};

}  // namespace FixtureMapCases

namespace {

const Geom::Box3 kRoom(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256));

const FixtureMapCases::FixtureCase kCases[] = {
    {"room", {kRoom}, {{0}}, {}, 0, 1},
    {"mover", {kRoom}, {{0}}, {}, 0, 2},
    // Doorways 0-1, 1-2 and 3-2 (blockable); room 0's set leaves out room 3.
    // Visportals by source leaf: 0→1; 1→0, 1→2; 2→1, 2→3; 3→2.
    {"rooms",
     {kRoom, Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)),
      Geom::Box3(Geom::Vec3(768, -256, 0), Geom::Vec3(1280, 256, 256)),
      Geom::Box3(Geom::Vec3(768, 256, 0), Geom::Vec3(1280, 768, 256))},
     {{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
     {{1, 2, 3}, {0}, {2, 3}, {1, 0}, {3}, {2, 1, 0}},
     2,
     1},
};

std::set<int32_t> PvsSet(const MapFile& map, int32_t offset, int32_t length)
{
    std::set<int32_t> set;
    PvsIterator it = map.BeginPvs(offset, length);
    for (int32_t bit = it.Next(); bit >= 0; bit = it.Next())
        set.insert(bit);
    return set;
}

void InstallHooks(SerializeContext* context)
{
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), context);
}

}  // namespace

class FixtureMapTest : public ::testing::TestWithParam<FixtureMapCases::FixtureCase> {
protected:
    void SetUp() override
    {
        HostModules::Start(1);
        callback_.BindLambda([this](const String& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line.CStr());
        });
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(callback_);
        callback_ = LogCallback();                   // its lambda lives in the core's pools
        HostModules::Stop();
    }
    bool Load(const String& path, MapFile& map)
    {
        map.objectHook.BindFunction(&InstallHooks);
        File file;
        return file.Open(path, File::ModeRead, File::ShareRead) && map.Load(file, false, false);
    }
    // Built, saved as the named file in the test folder and loaded back.
    bool RoundTrip(FixtureMapBuilder& builder, const char* fileName, MapFile& map)
    {
        const String path = folder.Path(fileName);
        return builder.Build() && builder.Save(path) && Load(path, map);
    }
    bool Logged(const std::string& fragment)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    TestFolder folder;

private:
    LogCallback callback_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_P(FixtureMapTest, SavesLoadsAndAnswersQueries)
{
    const FixtureMapCases::FixtureCase& c = GetParam();
    const String path = folder.Path(std::string(c.name) + ".cmap");
    ASSERT_TRUE(FixtureMaps::Write(String(c.name), path));
    MapFile map;
    ASSERT_TRUE(Load(path, map));
    EXPECT_FALSE(Logged("BAD_TRI_NORMAL"));

    // Leaves: every room centre in its own; outside the rooms none.
    ASSERT_EQ(map.leafs.count, int32_t(c.rooms.size()));
    for (size_t r = 0; r < c.rooms.size(); ++r) {
        const Geom::Box3& box = c.rooms[r];
        EXPECT_EQ(map.FindLeaf(box.Center()), int32_t(r)) << r;
        EXPECT_EQ(map.FindLeaf(box.Center() + Geom::Vec3(0, 0, 200)), -1) << "above room " << r;
        EXPECT_EQ(map.FindLeaf(box.Center() - Geom::Vec3(0, 0, 200)), -1) << "below room " << r;
        EXPECT_EQ(map.leafs[int32_t(r)].zone, int32_t(r));
        EXPECT_EQ(PvsSet(map, map.leafs[int32_t(r)].pvsOffset, map.leafs[int32_t(r)].pvsLength), c.leafPvs[r]) << r;
    }
    EXPECT_EQ(map.FindLeaf(Geom::Vec3(-300, 0, 128)), -1);
    EXPECT_EQ(map.FindLeaf(Geom::Vec3(0, -300, 128)), -1);

    // Visportals: each leaf's list contiguous, each with its source room in
    // front of the portal plane negated by its flip and its target behind.
    ASSERT_EQ(map.visPortals.count, int32_t(c.visportalPvs.size()));
    std::set<int32_t> flips;
    for (int32_t leaf = 0; leaf < map.leafs.count; ++leaf) {
        const MapLeaf& record = map.leafs[leaf];
        for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
            const MapVisPortal& visPortal = map.visPortals[v];
            EXPECT_EQ(visPortal.fromLeaf, leaf);
            Geom::Plane3 plane = map.planes[map.portals[visPortal.portal].plane];
            if (visPortal.side) {
                plane.n = -plane.n;
                plane.d = -plane.d;
            }
            flips.insert(visPortal.side);
            EXPECT_GT(Geom::Dot(plane.n, c.rooms[size_t(leaf)].Center()) + plane.d, 0.0f) << v;
            EXPECT_LT(Geom::Dot(plane.n, c.rooms[size_t(visPortal.toLeaf)].Center()) + plane.d, 0.0f) << v;
            EXPECT_EQ(PvsSet(map, visPortal.pvsOffset, visPortal.pvsLength), c.visportalPvs[size_t(v)]) << v;
        }
    }
    if (!c.visportalPvs.empty()) {
        EXPECT_EQ(flips, (std::set<int32_t>{0, 1}));
    }
    // Every portal's winding runs clockwise seen from its plane's front, as
    // the engine's polygons do: its Newell plane faces the way its plane does.
    for (int32_t k = 0; k < map.portals.count; ++k) {
        const MapPortal& portal = map.portals[k];
        Geom::Polygon3 winding;
        for (int32_t i = 0; i < portal.pointCount; ++i)
            winding.points.Add(map.positions[map.indices[portal.firstPoint + i]]);
        EXPECT_GT(Geom::Dot(winding.ComputePlane().n, map.planes[portal.plane].n), 0.99f) << "portal " << k;
    }

    int32_t blockable = 0;
    for (const MapZonePortal& zonePortal : map.zonePortals)
        blockable += zonePortal.spare[0] != 0;
    EXPECT_EQ(blockable, c.blockableZonePortals);

    // Vertex buffers: at most 65536 vertices, each buffer's polys consecutive;
    // groups each in buffers of their own.
    for (uint32_t size : map.vertexBufferSizes)
        EXPECT_LE(size, uint32_t(MapFile::kMaxBufferVertices));
    std::set<int32_t> closedBuffers;
    for (int32_t p = 0; p < map.polys.count; ++p) {
        const int32_t buffer = map.polys[p].vertexBuffer;
        if (p > 0 && map.polys[p - 1].vertexBuffer != buffer) {
            EXPECT_EQ(closedBuffers.count(buffer), 0u) << "poly " << p;
            closedBuffers.insert(map.polys[p - 1].vertexBuffer);
        }
    }
    ASSERT_EQ(map.groups.count, c.groups);
    EXPECT_EQ(map.groups[0].firstPoly, 0);
    for (int32_t g = 0; g < map.groups.count; ++g) {
        EXPECT_EQ(map.groups[g].renderTree.elementIds.count, 2 * map.groups[g].polyCount) << g;
        EXPECT_EQ(map.groups[g].collisionTree.elementIds.count, 2 * map.groups[g].polyCount) << g;
    }
    for (int32_t g = 1; g < map.groups.count; ++g) {
        EXPECT_FALSE(map.groups[g].bufferRanges.IsEmpty()) << g;
        EXPECT_NE(map.polys[map.groups[g].firstPoly].vertexBuffer,
                  map.polys[map.groups[g - 1].firstPoly + map.groups[g - 1].polyCount - 1].vertexBuffer);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureMapTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FixtureMapCases::FixtureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FixtureMapTest, ActorsMapInfoAndMoverBrushSurviveTheRoundTrip)
{
    FixtureMapBuilder builder;
    ASSERT_TRUE(FixtureMaps::Describe(String("mover"), builder));
    auto* light = static_cast<Engine::Light*>(builder.AddActor("Engine::Light"));
    ASSERT_NE(light, nullptr);
    light->lightIntensity = 7.5f;
    light->lightRadius = 300.0f;
    EXPECT_EQ(builder.AddActor("Engine::NoSuchClass"), nullptr);
    Engine::MapInfo* info = builder.GetMapInfo();
    ASSERT_NE(info, nullptr);
    info->fogNear = 100.0f;
    info->fogFar = 2000.0f;
    info->fogPower = 1.5f;
    info->fogColor = Image::Color{10, 20, 30, 40};
    MapFile map;
    ASSERT_TRUE(RoundTrip(builder, "actors.cmap", map));
    Engine::Light* loaded = nullptr;
    int32_t brushes = 0;
    for (Core::Object* object : map.mapHeap->children) {
        if (object->IsA(Engine::Light::StaticClass()))
            loaded = static_cast<Engine::Light*>(object);
        if (object->IsA(Engine::Brush::StaticClass()) && static_cast<Engine::Brush*>(object)->mapBrush == 1)
            ++brushes;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->lightIntensity, 7.5f);
    EXPECT_EQ(loaded->lightRadius, 300.0f);
    EXPECT_EQ(brushes, 1);
    ASSERT_NE(map.mapInfo, nullptr);
    EXPECT_EQ(map.mapInfo->fogNear, 100.0f);
    EXPECT_EQ(map.mapInfo->fogFar, 2000.0f);
    EXPECT_EQ(map.mapInfo->fogPower, 1.5f);
    EXPECT_EQ(map.mapInfo->fogColor.r, 10);
    EXPECT_EQ(map.mapInfo->fogColor.a, 40);
}

// The mover's group is stored as the export stores a brush: its bounds, its
// polys' bounds and planes relative to its origin, like its positions, so a
// brush placed at the origin is where the fixture describes it.
TEST_F(FixtureMapTest, TheMoversGroupIsStoredRelativeToItsOrigin)
{
    const String path = folder.Path("mover.cmap");
    ASSERT_TRUE(FixtureMaps::Write(String("mover"), path));
    MapFile map;
    ASSERT_TRUE(Load(path, map));
    ASSERT_EQ(map.groups.count, 2);
    const MapGroup& group = map.groups[1];
    EXPECT_EQ(group.origin, Geom::Vec3(96, 0, 32));
    EXPECT_EQ(group.bounds.minv, Geom::Vec3(-32, -32, -32));
    EXPECT_EQ(group.bounds.maxv, Geom::Vec3(32, 32, 32));
    ASSERT_GT(group.polyCount, 0);
    for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
        const MapPoly& poly = map.polys[p];
        EXPECT_TRUE(group.bounds.ContainsBox(poly.bounds)) << "poly " << p;
        const Geom::Plane3& plane = map.planes[poly.planeIndex];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (const int32_t vertex : map.triangles[t].vertices) {
                const Geom::Vec3& position = map.positions[map.packedVertices[vertex].position];
                EXPECT_TRUE(poly.bounds.ContainsPoint(position, 0.0f)) << "poly " << p;
                EXPECT_EQ(Geom::Dot(plane.n, position) + plane.d, 0.0f) << "poly " << p;
            }
    }
}

TEST_F(FixtureMapTest, UnknownFixtureAndUnwritablePathFail)
{
    EXPECT_FALSE(FixtureMaps::Write(String("hall"), folder.Path("hall.cmap")));
    EXPECT_FALSE(FixtureMaps::Write(String("room"), folder.Path("missing/folder/room.cmap")));
}

// Tiles of at most 64 units: the room's 512 x 512 x 256 walls give 8 x 4
// tiles on each side wall and 8 x 8 on the ceiling and the floor, all in
// the room's leaf, covering the walls' area once.
TEST_F(FixtureMapTest, TiledWallsCoverTheWallsWithTilesOfAtMostTheTileSize)
{
    FixtureMapBuilder builder;
    builder.SetTileSize(64.0f);
    ASSERT_TRUE(FixtureMaps::Describe(String("room"), builder));
    MapFile map;
    ASSERT_TRUE(RoundTrip(builder, "tiled.cmap", map));
    ASSERT_EQ(map.polys.count, 4 * 32 + 2 * 64);
    EXPECT_EQ(map.leafs[0].polyCount, map.polys.count);
    double area = 0.0;
    for (const MapPoly& poly : map.polys) {
        const Geom::Vec3 size = poly.bounds.maxv - poly.bounds.minv;
        float extents[3] = {size.x, size.y, size.z};
        std::sort(extents, extents + 3);
        EXPECT_EQ(extents[0], 0.0f);
        EXPECT_LE(extents[2], 64.0f);
        area += double(extents[1]) * double(extents[2]);
    }
    EXPECT_EQ(area, 4.0 * 512.0 * 256.0 + 2.0 * 512.0 * 512.0);
}

// The benchmark's grid: its faces cycle through 40 named materials, each
// defined by the grid's material text with a colour of its own, and its
// world breaks into a vertex buffer per 9 rooms, each buffer's polys
// consecutive.
TEST_F(FixtureMapTest, TheGridCyclesItsMaterialsAndBreaksItsBuffersEveryNineRooms)
{
    FixtureMapBuilder builder;
    builder.SetRoomsPerVertexBuffer(9);
    ASSERT_TRUE(FixtureMaps::DescribeGrid(builder, 36, FixtureMaps::kGridSide, 40));
    MapFile map;
    ASSERT_TRUE(RoundTrip(builder, "grid.cmap", map));
    std::set<std::string> materials;
    int32_t buffer = 0;
    for (const MapPoly& poly : map.polys) {
        materials.insert(map.strings[poly.materialIndex].CStr());
        EXPECT_TRUE(poly.vertexBuffer == buffer || poly.vertexBuffer == buffer + 1) << "consecutive";
        buffer = poly.vertexBuffer;
    }
    EXPECT_EQ(materials.size(), 40u);
    EXPECT_EQ(materials.count("fixture/grid39"), 1u);
    EXPECT_EQ(buffer + 1, 4);

    const std::string text = FixtureMaps::GridMaterialsText(40).CStr();
    const std::string file = folder.Path("grid.mat").CStr();
    folder.Write("grid.mat", text);
    MaterialCache cache;
    File stream(String(file.c_str()), File::ModeRead, File::ShareRead);
    ASSERT_TRUE(cache.LoadFile(String(file.c_str()), &stream));
    std::set<std::vector<float>> colours;
    for (const std::string& name : materials) {
        const Material* material = cache.FindMaterial(String(name.c_str()));
        ASSERT_NE(material, nullptr) << name;
        ASSERT_EQ(material->params.count, 1) << name;
        colours.insert(std::vector<float>(material->params[0].value, material->params[0].value + 4));
    }
    EXPECT_EQ(colours.size(), 40u);
}

// A 16 x 8 page of two layers under the room's floor, with both its cells
// listed: the texels come back, the cells read their base texels from them
// and find the floor, and only the floor has lightmap uvs, spanning the
// page over the whole floor.
TEST_F(FixtureMapTest, ALightmapPageAndItsCellsSurviveTheRoundTrip)
{
    constexpr int32_t kWidth = 16, kHeight = 8;
    FixtureLightmapPage page;
    page.width = kWidth;
    page.height = kHeight;
    for (uint32_t t = 0; t < uint32_t(kWidth * kHeight); ++t) {
        page.layer0.push_back(0xff000000u | t * 0x010203u);
        page.layer1.push_back(0x80000000u | (t << 8));
    }
    page.cells = {0, 1};
    FixtureMapBuilder builder;
    ASSERT_EQ(builder.AddLightmapPage(page), 0);
    FixtureFace faces[FixtureMapBuilder::kFaceCount] = {
        {"fixture/red"}, {"fixture/cyan"}, {"fixture/green"}, {"fixture/magenta"}, {"fixture/blue"},
        {"fixture/grey", 0, 0}};
    builder.AddRoom(kRoom, faces);
    MapFile map;
    ASSERT_TRUE(RoundTrip(builder, "lightmapped.cmap", map));
    ASSERT_EQ(map.lightmapPages.count, 1);
    const MapLightmapPage& loaded = map.lightmapPages[0];
    EXPECT_EQ(loaded.width, kWidth);
    EXPECT_EQ(loaded.height, kHeight);
    ASSERT_EQ(loaded.layer1Size, kWidth * kHeight * 4);
    for (int32_t t = 0; t < kWidth * kHeight; ++t) {
        EXPECT_EQ(map.ReadTexel(loaded.offset + t * 4), page.layer0[size_t(t)]) << t;
        EXPECT_EQ(map.ReadTexel(loaded.offset + loaded.layer0Size + t * 4), page.layer1[size_t(t)]) << t;
    }
    int32_t floorPoly = -1;
    for (int32_t p = 0; p < map.polys.count; ++p) {
        const MapPoly& poly = map.polys[p];
        const bool floor = map.strings[poly.materialIndex] == "fixture/grey";
        EXPECT_EQ(poly.lightmapPage, floor ? 0 : -1) << "poly " << p;
        if (floor)
            floorPoly = p;
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (const int32_t v : map.triangles[t].vertices) {
                const MapPackedVertex& vertex = map.packedVertices[v];
                if (!floor) {
                    EXPECT_EQ(vertex.lightmapUv, -1) << "poly " << p;
                    continue;
                }
                ASSERT_GE(vertex.lightmapUv, 0);
                const Geom::Vec3& at = map.positions[vertex.position];
                EXPECT_EQ(map.uvs[vertex.lightmapUv], Geom::Vec2((at.x + 256.0f) / 512.0f, (at.y + 256.0f) / 512.0f));
            }
    }
    ASSERT_GE(floorPoly, 0);
    ASSERT_EQ(map.lightmapCells.count, 2);
    for (int32_t c = 0; c < 2; ++c) {
        const MapLightmapCell& cell = map.lightmapCells[c];
        EXPECT_EQ(cell.index, c);
        EXPECT_EQ(cell.lightCount, 0);
        for (int32_t y = 0; y < kMapCellSize; ++y)
            for (int32_t x = 0; x < kMapCellSize; ++x) {
                const size_t texel = size_t(y * kWidth + c * kMapCellSize + x);
                EXPECT_EQ(cell.baseTexels[0][y * kMapCellSize + x], page.layer0[texel]) << c;
                EXPECT_EQ(cell.baseTexels[1][y * kMapCellSize + x], page.layer1[texel]) << c;
            }
        ASSERT_EQ(cell.polys.count, 1) << c;
        EXPECT_EQ(cell.polys[0], floorPoly) << c;
    }
}

TEST_F(FixtureMapTest, LightmapPagesThatDoNotFitAreRefused)
{
    FixtureMapBuilder builder;
    FixtureLightmapPage page;
    page.width = 8;
    page.height = 8;
    EXPECT_EQ(builder.AddLightmapPage(page), -1) << "no texels";
    page.layer0.assign(64, 0u);
    page.layer1.assign(63, 0u);
    EXPECT_EQ(builder.AddLightmapPage(page), -1) << "a short second layer";
    page.layer1.clear();
    page.cells = {1};
    EXPECT_EQ(builder.AddLightmapPage(page), -1) << "a cell below the page";
    page.cells = {0};
    EXPECT_EQ(builder.AddLightmapPage(page), 0);
    FixtureFace faces[FixtureMapBuilder::kFaceCount] = {{"a", 0, 1}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}};
    builder.AddRoom(kRoom, faces);
    EXPECT_FALSE(builder.Build()) << "a face on a page that does not exist";
}

// Two triangles sharing the diagonal of a 64-unit square: each is the
// other's neighbour across it, the grid is in the hull's voxels, one run
// covers both and the map information counts one hull.
TEST_F(FixtureMapTest, ANavigationMeshSurvivesTheRoundTripWithItsNeighbours)
{
    FixtureMapBuilder builder;
    ASSERT_TRUE(FixtureMaps::Describe(String("room"), builder));
    FixtureNavMesh mesh;
    mesh.hull.agentRadius = 16.0f;
    mesh.hull.agentHeight = 56.0f;
    mesh.hull.voxelSize = 8.0f;
    mesh.hull.voxelHeight = 4.0f;
    mesh.vertices = {{0, 0, 1}, {64, 0, 1}, {64, 64, 1}, {0, 64, 1}};
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    EXPECT_EQ(builder.AddNavMesh(FixtureNavMesh{mesh.hull, mesh.vertices, {{0, 1, 4}}}), -1);
    ASSERT_EQ(builder.AddNavMesh(mesh), 0);
    MapFile map;
    ASSERT_TRUE(RoundTrip(builder, "nav.cmap", map));
    ASSERT_EQ(map.navMeshes.count, 1);
    const MapNavMesh& loaded = map.navMeshes[0];
    EXPECT_EQ(loaded.agentRadius, 16.0f);
    EXPECT_EQ(loaded.agentHeight, 56.0f);
    EXPECT_EQ(loaded.gridBounds.minv, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(loaded.gridBounds.maxv, Geom::Vec3(8, 8, 1));
    EXPECT_EQ(loaded.tileSize, 16);
    ASSERT_EQ(loaded.vertices.count, 4);
    EXPECT_EQ(loaded.vertices[2], Geom::Vec3(64, 64, 1));
    ASSERT_EQ(loaded.triangles.count, 2);
    const int32_t expected[2][3] = {{-1, -1, 1}, {0, -1, -1}};
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(loaded.triangles[t].neighbours[k], expected[t][k]) << t << " " << k;
            EXPECT_EQ(loaded.triangleInfo[t].neighbours[k], expected[t][k]) << t << " " << k;
        }
    ASSERT_EQ(loaded.runs.count, 1);
    EXPECT_EQ(loaded.runs[0].triangleCount, 2);
    ASSERT_NE(map.mapInfo, nullptr);
    EXPECT_EQ(map.mapInfo->numNavHulls, 1);
}
