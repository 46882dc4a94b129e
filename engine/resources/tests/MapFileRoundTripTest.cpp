// The small map of every section saved, loaded and saved again: the files
// agree byte for byte, the compressed one is a zlib stream of the other's
// bytes, and a load derives what the game expects (brush origins, CSG brushes
// gone, brushes first, the poly and triangle tables, the log lines).
#include <fstream>

#include "core/tests/TestFolder.h"
#include "engine/resources/tests/MapTestSupport.h"
#include "geom/tests/PythonOracle.h"

// Starts each test from the same built map, passes it through a save and a load, and looks at the
// result from another side: the bytes of a further save, the stored members against the built map,
// the stream as Python inflates it, or what the load derives. Most tests run plain and compressed.
// The expected numbers are those of BuildSmallMap, so a change to that map has to be carried over
// to the literals here.
class MapFileRoundTripTest : public MapFileTestBase {};

namespace {

// Uses EXPECT_TRUE because ASSERT_TRUE cannot leave a function that returns a value. After a
// failed load it still saves whatever the map holds, so the caller's comparison may fail as well.
MapBytes SavedAgain(const MapBytes& file, bool compress)
{
    MapFile map;
    EXPECT_TRUE(MapTest::LoadMap(map, file));
    return MapTest::SaveMap(map, compress);
}

// Keeps the order of the heap's children, so comparing the list checks the sorting as well as
// which objects are left.
std::vector<const char*> HeapClassNames(const Core::Package& heap)
{
    std::vector<const char*> names;
    for (const Core::Object* object : heap.children)
        names.push_back(object->classDesc->className.ToString().CStr());
    return names;
}

}  // namespace

TEST_F(MapFileRoundTripTest, SavedLoadedAndSavedAgainGivesTheSameFile)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    for (bool compress : {false, true}) {
        // The first load drops the CSG brush and sorts the heap; from then on
        // a load and a save change nothing.
        const MapBytes first = SavedAgain(MapTest::SaveMap(built, compress), compress);
        // Compared with the first reloaded file and not with the built map's own save, which still
        // holds what a load drops.
        const MapBytes second = SavedAgain(first, compress);
        EXPECT_EQ(first, second) << "compressed " << compress;
        // Byte 8 is the low byte of the third header word, the flags, after magic and version. Bit
        // 0 is set exactly when the payload is compressed.
        EXPECT_EQ(first[8] & 1, compress ? 1 : 0);
    }
}

TEST_F(MapFileRoundTripTest, ALoadedMapHoldsWhatWasSaved)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    // Words the map only carries, and an intensity that is not stored.
    built.reservedWord = 0x5EED;
    built.groups[1].spare = 7;
    // Any value but 1 would do: the loaded light must come back with 1, which shows that the 3 was
    // not carried by the file.
    built.lights[0].intensity = 3.0f;
    for (bool compress : {false, true}) {
        MapFile map;
        ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(built, compress)));
        using MapTest::SameRecords;
        EXPECT_EQ(map.reservedWord, 0x5EEDu);
        EXPECT_TRUE(SameRecords(map.positions, built.positions));
        EXPECT_TRUE(SameRecords(map.normals, built.normals));
        EXPECT_TRUE(SameRecords(map.tangents, built.tangents));
        EXPECT_TRUE(SameRecords(map.uvs, built.uvs));
        EXPECT_TRUE(SameRecords(map.planes, built.planes));
        EXPECT_TRUE(SameRecords(map.indices, built.indices));
        EXPECT_TRUE(SameRecords(map.packedVertices, built.packedVertices));
        EXPECT_TRUE(SameRecords(map.vertexBufferSizes, built.vertexBufferSizes));
        EXPECT_TRUE(SameRecords(map.triangles, built.triangles));
        EXPECT_TRUE(SameRecords(map.polys, built.polys));
        EXPECT_TRUE(SameRecords(map.bspNodes, built.bspNodes));
        EXPECT_TRUE(SameRecords(map.portals, built.portals));
        EXPECT_TRUE(SameRecords(map.visPortals, built.visPortals));
        EXPECT_TRUE(SameRecords(map.pvsData, built.pvsData));
        EXPECT_TRUE(SameRecords(map.leafs, built.leafs));
        EXPECT_TRUE(SameRecords(map.zonePortals, built.zonePortals));
        EXPECT_TRUE(SameRecords(map.zones, built.zones));
        EXPECT_TRUE(SameRecords(map.cellLights, built.cellLights));
        EXPECT_TRUE(SameRecords(map.lightmapData, built.lightmapData));   // unfiltered again
        // Both sizes describe the lightmap bytes and stay 4096 in the compressed file too, since
        // compressing the payload does not alter them.
        EXPECT_EQ(map.lightmapSizeRaw, 4096u);
        EXPECT_EQ(map.lightmapSizeStored, 4096u);
        ASSERT_EQ(map.groups.count, 3);
        // Groups are compared field by field: they own arrays, whose pointers differ between two
        // maps, so comparing their raw memory would fail even for equal content.
        for (int32_t g = 0; g < 3; ++g) {
            const MapGroup& a = map.groups[g];
            const MapGroup& b = built.groups[g];
            EXPECT_EQ(a.firstPoly, b.firstPoly);
            EXPECT_EQ(a.polyCount, b.polyCount);
            EXPECT_EQ(a.spare, b.spare);
            EXPECT_EQ(a.bounds, b.bounds);
            EXPECT_EQ(a.origin, b.origin);
            EXPECT_TRUE(SameRecords(a.pointPairs, b.pointPairs));
            // Member pointers run the same checks on both trees of a group, so a new tree member
            // needs only one more line here.
            for (auto tree : {&MapGroup::renderTree, &MapGroup::collisionTree}) {
                EXPECT_TRUE(SameRecords((a.*tree).nodes, (b.*tree).nodes));
                EXPECT_TRUE(SameRecords((a.*tree).leafs, (b.*tree).leafs));
                EXPECT_TRUE(SameRecords((a.*tree).elementIds, (b.*tree).elementIds));
                EXPECT_TRUE(SameRecords((a.*tree).leafElements, (b.*tree).leafElements));
                EXPECT_TRUE(SameRecords((a.*tree).elementBoxes, (b.*tree).elementBoxes));
                EXPECT_EQ((a.*tree).bounds, (b.*tree).bounds);
            }
        }
        // The count must be right before the loop, which indexes with a literal 2. The same holds
        // for the other counts asserted in this test.
        ASSERT_EQ(map.lightmapPages.count, 2);
        for (int32_t p = 0; p < 2; ++p)
            EXPECT_EQ(std::memcmp(&map.lightmapPages[p], &built.lightmapPages[p], 24), 0);
        ASSERT_EQ(map.lightmapCells.count, 4);
        // Only the first 16 bytes of a cell are compared. What follows, such as its poly list, is
        // filled outside the save and may differ, so the stored fields have to stay at the front
        // of the struct.
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(std::memcmp(&map.lightmapCells[c], &built.lightmapCells[c], 16), 0);
        ASSERT_EQ(map.lights.count, 2);
        // Light 1 owns cell lights 15 and 16, while those before them are outside its range.
        EXPECT_EQ(map.lights[1].firstCellLight, 15);
        EXPECT_EQ(map.lights[1].cellLightCount, 2);
        EXPECT_EQ(map.lights[0].intensity, 1.0f);
        ASSERT_EQ(map.navMeshes.count, 2);
        for (int32_t n = 0; n < 2; ++n) {
            EXPECT_EQ(map.navMeshes[n].agentRadius, built.navMeshes[n].agentRadius);
            EXPECT_EQ(map.navMeshes[n].agentHeight, built.navMeshes[n].agentHeight);
            EXPECT_EQ(map.navMeshes[n].gridBounds, built.navMeshes[n].gridBounds);
            // Checked against a literal and not against the built mesh, unlike the fields around
            // it.
            EXPECT_EQ(map.navMeshes[n].tileSize, 16);
            EXPECT_TRUE(SameRecords(map.navMeshes[n].vertices, built.navMeshes[n].vertices));
            EXPECT_TRUE(SameRecords(map.navMeshes[n].triangles, built.navMeshes[n].triangles));
            EXPECT_TRUE(SameRecords(map.navMeshes[n].regions, built.navMeshes[n].regions));
            EXPECT_TRUE(SameRecords(map.navMeshes[n].runs, built.navMeshes[n].runs));
        }
        ASSERT_EQ(map.strings.count, 2);
        EXPECT_STREQ(map.strings[1].CStr(), "Materials/wood");
    }
}

// An inflater independent of the engine is needed here: a round trip alone would also succeed if
// saving and loading shared the same mistake in the format.
TEST_F(MapFileRoundTripTest, CompressedPayloadIsAZlibStreamOfTheUncompressedBytes)
{
    if (!PythonOracle::Available())
        GTEST_SKIP() << "python3 not found";
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes plain = MapTest::SaveMap(built, false);
    const MapBytes packed = MapTest::SaveMap(built, true);
    // The header is never compressed. Magic and version (bytes 0 to 7) and the reserved word (12
    // to 15) must agree, while the flags between them are left out because their compression bit
    // differs.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 8, packed.begin()));
    EXPECT_TRUE(std::equal(plain.begin() + 12, plain.begin() + 16, packed.begin() + 12));
    TestFolder folder;
    {
        // The inner scope closes the stream, which writes out its buffer, before Python opens the
        // file. Binary mode keeps newline bytes from being translated on some platforms.
        std::ofstream out(folder / "map.cmap", std::ios::binary);
        out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    }
    // Python prints the inflated bytes as hex, for a text comparison.
    const std::vector<std::string> lines = PythonOracle::Run(R"(
import sys, zlib
path = open(sys.argv[1]).read().strip()
print(zlib.decompress(open(path, 'rb').read()[16:]).hex())
)",
                                                             folder / "map.cmap");
    // Asserted because lines[0] is read below.
    ASSERT_EQ(lines.size(), 1u);
    std::string expected;
    for (size_t i = 16; i < plain.size(); ++i) {
        // Two digits and the closing zero. The byte is unsigned, so even 0xFF prints as ff and
        // never as a longer, sign-extended number.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", plain[i]);
        expected += hex;
    }
    EXPECT_EQ(lines[0], expected);
}

TEST_F(MapFileRoundTripTest, LoadPlacesBrushesDropsCsgBrushesAndSortsTheHeap)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    for (bool compress : {false, true}) {
        MapFile map;
        ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(built, compress)));
        ASSERT_TRUE(map.mapHeap);
        // No CSG brush is left, and the mover, itself a kind of brush, stands ahead of the light
        // and the map info.
        const std::vector<const char*> expected = {"Engine::Brush", "Engine::Mover", "Engine::Light",
                                                   "Engine::MapInfo"};
        const std::vector<const char*> names = HeapClassNames(*map.mapHeap);
        // Has to stop the test on a mismatch, since the loop and the casts below index the
        // children by position.
        ASSERT_EQ(names.size(), expected.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_STREQ(names[i], expected[i]);
        const auto* brush = static_cast<const Engine::Brush*>(map.mapHeap->children[0]);
        // Child 1 is the mover, read through the Brush type to reach its origin.
        const auto* mover = static_cast<const Engine::Brush*>(map.mapHeap->children[1]);
        EXPECT_EQ(brush->origin, Geom::Vec3(100, 0, 0));
        EXPECT_EQ(mover->origin, Geom::Vec3(200, 0, 0));
        EXPECT_EQ(brush->csgType, Engine::Brush::CSG_NONE);
        // The meta heap is not walked: its CSG brush stays.
        ASSERT_TRUE(map.metaHeap);
        EXPECT_EQ(map.metaHeap->children.count, 5);
        ASSERT_NE(map.mapInfo, nullptr);
        // The map heap has a MapInfo of its own, as the names above show, yet mapInfo must point
        // to the one in the meta heap, its fifth child. The cast makes both sides Object pointers,
        // so that identity is compared.
        EXPECT_EQ(static_cast<Core::Object*>(map.mapInfo), map.metaHeap->children[4]);
    }
}

// Each of the three groups has one poly and each poly two triangles. So poly p belongs to group p,
// and triangles 0 to 5 give polys 0, 0, 1, 1, 2, 2.
TEST_F(MapFileRoundTripTest, LoadBuildsThePolyAndTriangleTables)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    MapFile map;
    ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(built, true)));
    ASSERT_EQ(map.polyGroup.count, 3);
    ASSERT_EQ(map.triPoly.count, 6);
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(map.polyGroup[p], p);
    for (int32_t t = 0; t < 6; ++t)
        EXPECT_EQ(map.triPoly[t], t / 2);
}

TEST_F(MapFileRoundTripTest, LoadLogsBuffersNavMeshesAndRangesExactly)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes file = MapTest::SaveMap(built, true);
    // Comes after the build and the save, so only lines logged by the load are left to compare.
    ClearLines();
    MapFile map;
    ASSERT_TRUE(MapTest::LoadMap(map, file));
    // Each pair is a first index and a count: brush 1 has packed vertices 4 to 7. Brushes 1 and 2
    // share normal 1, and brush 2 has no tangent, which gives the range 0, 0.
    const std::vector<std::string> expected = {
        "3 vertex buffers",
        "navmesh 0: 4 verts, 2 tris, 1 regions",
        "navmesh 1: 3 verts, 1 tris, 1 regions",
        "brush 0 ranges: pvert 0, 4 vert 0, 4 norm 0, 1 tang 0, 1",
        "brush 1 ranges: pvert 4, 4 vert 4, 4 norm 1, 1 tang 0, 1",
        "brush 2 ranges: pvert 8, 4 vert 8, 4 norm 1, 1 tang 0, 0",
    };
    // Compares the whole list, so an extra line or another order fails just as a changed word
    // does.
    EXPECT_EQ(Lines(), expected);
}
