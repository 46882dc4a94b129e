// Files of the older versions and the edge cases of the format: what loads,
// what is refused, and what a load leaves behind.
#include "engine/resources/tests/MapTestComposer.h"

// Builds a small map in memory, turns it into file bytes, loads them into another map and compares
// the two. The bytes come from the save path or from a composer whose options choose the version,
// the magic, the compression and single non-zero words. Results are compared record by record, or
// by saving again uncompressed, because compressed bytes depend on the deflater. Loads into a map
// that already holds data show which arrays are emptied and which are kept.
class MapFileVersionsTest : public MapFileTestBase {};

TEST_F(MapFileVersionsTest, TheComposerWritesWhatSaveWrites)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    // Uncompressed files must match byte for byte. Compressed ones are loaded and saved again
    // without compression, so that only their content counts.
    for (bool compress : {false, true}) {
        MapTest::ComposeOptions options;
        options.compress = compress;
        const MapTest::ComposedMap composed = MapTest::ComposeMap(built, options);
        if (!compress) {
            EXPECT_EQ(composed.file, MapTest::SaveMap(built, false));
        } else {
            // Another deflater, the same payload.
            MapFile fromZlib, fromSave;
            ASSERT_TRUE(MapTest::LoadMap(fromZlib, composed.file));
            ASSERT_TRUE(MapTest::LoadMap(fromSave, MapTest::SaveMap(built, true)));
            EXPECT_EQ(MapTest::SaveMap(fromZlib, false), MapTest::SaveMap(fromSave, false));
        }
    }
}

TEST_F(MapFileVersionsTest, VersionsAndTheirSections)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    struct Case {
        const char* name;
        MapTest::ComposeOptions options;
        bool loads;
    };
    std::vector<Case> cases;
    for (bool compress : {false, true}) {
        const auto with = [compress](uint32_t version, uint32_t magic = MapFile::kMagic) {
            MapTest::ComposeOptions options;
            options.version = version;
            options.magic = magic;
            options.compress = compress;
            return options;
        };
        cases.push_back({"0x10004 is refused", with(0x10004), false});
        cases.push_back({"0x10003", with(0x10003), true});
        cases.push_back({"0x10002: 44-byte polys", with(0x10002), true});
        cases.push_back({"0x10001: no nav meshes", with(0x10001), true});
        cases.push_back({"0x10000: no meta heap", with(0x10000), true});
        // The magic is no reason to refuse a file: it is loaded and kept, as the check on
        // map.magic below shows.
        cases.push_back({"another magic", with(0x10003, 0x12345678), true});
        // push_back copies the options, so moving the word from 0 to 12 afterwards leaves the
        // earlier case as it was.
        MapTest::ComposeOptions reserved = with(0x10003);
        reserved.nonZeroReservedWord = 0;
        cases.push_back({"first reserved word 1", reserved, false});
        reserved.nonZeroReservedWord = 12;
        cases.push_back({"last reserved word 1", reserved, false});
        MapTest::ComposeOptions navWord = with(0x10003);
        navWord.nonZeroNavMeshWord = 7;
        cases.push_back({"eighth nav-mesh trailer word 1", navWord, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.options.compress ? ", compressed" : ""));
        MapFile map;
        const bool loaded = MapTest::LoadMap(map, MapTest::ComposeMap(built, c.options).file);
        ASSERT_EQ(loaded, c.loads);
        if (!loaded)
            continue;
        EXPECT_EQ(map.version, c.options.version);
        EXPECT_EQ(map.magic, c.options.magic);
        ASSERT_EQ(map.polys.count, 3);
        for (int32_t p = 0; p < 3; ++p) {
            // A copy, so that built stays unchanged for the next cases. Files up to 0x10002 hold
            // no flags2, and a load must leave it 0.
            MapPoly expected = built.polys[p];
            if (c.options.version <= 0x10002)
                expected.flags2 = 0;
            EXPECT_EQ(std::memcmp(&map.polys[p], &expected, sizeof(MapPoly)), 0) << "poly " << p;
        }
        EXPECT_EQ(map.navMeshes.count, c.options.version > 0x10001 ? 2 : 0);
        ASSERT_TRUE(map.metaHeap);
        ASSERT_NE(map.mapInfo, nullptr);
        if (c.options.version <= 0x10000) {
            // Made after the payload: one MapInfo of its own.
            ASSERT_EQ(map.metaHeap->children.count, 1);
            EXPECT_EQ(static_cast<Core::Object*>(map.mapInfo), map.metaHeap->children[0]);
        } else {
            EXPECT_EQ(map.metaHeap->children.count, 5);
        }
        EXPECT_TRUE(MapTest::SameRecords(map.lightmapData, built.lightmapData));
    }
}

TEST_F(MapFileVersionsTest, AnOlderMapSavesAsTheCurrentVersion)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    MapTest::ComposeOptions options;
    options.version = 0x10001;
    MapFile old;
    ASSERT_TRUE(MapTest::LoadMap(old, MapTest::ComposeMap(built, options).file));
    const MapBytes saved = MapTest::SaveMap(old, false);
    uint32_t version = 0;
    std::memcpy(&version, saved.data() + 4, 4);
    EXPECT_EQ(version, MapFile::kVersion);
    // Saving writes the current version into the file but leaves the loaded map's own field alone.
    EXPECT_EQ(old.version, 0x10001u);
    MapFile again;
    ASSERT_TRUE(MapTest::LoadMap(again, saved));
    // Compared with old, not built: loading 0x10001 has already set flags2 to 0.
    EXPECT_TRUE(MapTest::SameRecords(again.polys, old.polys));
    EXPECT_EQ(MapTest::SaveMap(again, false), saved);
}

TEST_F(MapFileVersionsTest, AMapWithoutGroupsHasNoBspBlock)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes withGroups = MapTest::SaveMap(built, false);
    built.groups.Clear();
    // IsA also matches classes derived from Brush. Each brush is set to -1 along with the
    // clearing, so none keeps an index from the time when there were groups.
    for (Core::Object* object : built.mapHeap->children)
        if (object->IsA(Engine::Brush::StaticClass()))
            static_cast<Engine::Brush*>(object)->mapBrush = -1;
    const MapBytes withoutGroups = MapTest::SaveMap(built, false);
    // Three groups and the BSP block are gone.
    MemoryStream groupBytes, bspBytes;
    // built has lost its groups by now, so fresh copies of the same map supply the three records.
    for (int32_t i = 0; i < 3; ++i) {
        MapFile source;
        MapTest::BuildSmallMap(source);
        ASSERT_TRUE(source.groups[i].Write(groupBytes));
    }
    // Seven arrays, each a 4-byte count and its records: 3 nodes, 1 portal, 2 vis portals, 5 bytes
    // of PVS data, 2 leaves, 1 zone portal and 1 zone. The counts alone make 28 bytes.
    const size_t bspSize = 4 + 3 * sizeof(MapBspNode) + 4 + sizeof(MapPortal) + 4 + 2 * sizeof(MapVisPortal) + 4 + 5 +
                           4 + 2 * sizeof(MapLeaf) + 4 + sizeof(MapZonePortal) + 4 + sizeof(MapZone);
    // The count of groups stays in both files, so it is not part of the difference.
    EXPECT_EQ(withGroups.size() - withoutGroups.size(), size_t(groupBytes.GetSize()) + bspSize);

    // Loaded over a map that has BSP data: the arrays are emptied.
    MapFile map;
    MapFile full;
    MapTest::BuildSmallMap(full);
    ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(full, false)));
    ASSERT_GT(map.bspNodes.count, 0);
    ASSERT_TRUE(MapTest::LoadMap(map, withoutGroups));
    EXPECT_EQ(map.groups.count, 0);
    EXPECT_EQ(map.bspNodes.count + map.portals.count + map.visPortals.count + map.pvsData.count + map.leafs.count +
                  map.zonePortals.count + map.zones.count,
              0);
    // The polys remain without groups, and -1 marks one that belongs to none.
    EXPECT_EQ(map.polyGroup.count, 3);
    EXPECT_EQ(map.polyGroup[0], -1);
}

TEST_F(MapFileVersionsTest, SkippingLightmapsKeepsTheEarlierBytesAndBuildsNoCells)
{
    MapFile first;
    MapTest::BuildSmallMap(first);
    MapFile second;
    MapTest::BuildSmallMap(second);
    // XOR with a non-zero value changes every byte, so first and second differ everywhere and a
    // stray copy would show.
    for (uint8_t& byte : second.lightmapData)
        byte = uint8_t(byte ^ 0x5A);
    MapFile map;
    ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(first, true)));
    EXPECT_EQ(map.dirtyCells.count, 4);

    ASSERT_TRUE(MapTest::LoadMap(map, MapTest::SaveMap(second, true), true));
    EXPECT_TRUE(MapTest::SameRecords(map.lightmapData, first.lightmapData));
    EXPECT_EQ(map.dirtyCells.count, 0);
    ASSERT_EQ(map.lightmapCells.count, 4);
    for (const MapLightmapCell& cell : map.lightmapCells) {
        EXPECT_EQ(cell.queued, 0);
        EXPECT_TRUE(cell.polys.IsEmpty());
        EXPECT_EQ(cell.baseTexels[0][0], 0u);
    }

    // No blob is read: a file that ends before it loads as well.
    MapTest::ComposeOptions noBlob;
    noBlob.withBlob = false;
    const MapBytes cut = MapTest::ComposeMap(second, noBlob).file;
    // map still holds the lightmap bytes of first, and the pages of second lie within them.
    EXPECT_TRUE(MapTest::LoadMap(map, cut, true));
    MapFile other;
    EXPECT_FALSE(MapTest::LoadMap(other, cut));
    // A new map has no lightmap bytes for the pages to lie in.
    MapFile fresh;
    EXPECT_FALSE(MapTest::LoadMap(fresh, cut, true));
}

TEST_F(MapFileVersionsTest, SaveCompressesWhenTheMapsFlagSaysSo)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    built.flags = MapFile::kFlagCompressed | 0x10;
    const MapBytes saved = MapTest::SaveMap(built, false);
    uint32_t flags = 0;
    std::memcpy(&flags, saved.data() + 8, 4);
    EXPECT_EQ(flags, MapFile::kFlagCompressed | 0x10u);
    EXPECT_EQ(built.flags, MapFile::kFlagCompressed | 0x10u);
    EXPECT_EQ(saved[16], 0x78);   // the zlib header
    // The same bytes as a save asked to compress, the flags word aside.
    built.flags = 0;
    MapBytes asked = MapTest::SaveMap(built, true);
    // The map's flags were 0 for this save, so bit 0x10 is missing; it lies in the lowest byte of
    // the little-endian word, at byte 8. The save sets the compressed flag by itself.
    asked[8] |= 0x10;
    EXPECT_EQ(asked, saved);
    built.flags = MapFile::kFlagCompressed | 0x10;
    MapFile map;
    ASSERT_TRUE(MapTest::LoadMap(map, saved));
    EXPECT_EQ(map.flags, MapFile::kFlagCompressed | 0x10u);
}

TEST_F(MapFileVersionsTest, AWorldTriangleWithAWrongNormalIsLoggedNotRefused)
{
    struct Case {
        const char* name;
        int32_t triangle;
        int32_t normal;
        std::vector<std::string> lines;
    };
    // Triangles 0 and 1 belong to the world, 2 to group 1. In the first case the dot product of [0
    // 0 -1] and [0 -1 0] is 0 and one line is logged; an opposite normal, a triangle outside the
    // world and a normal of -1 log nothing.
    const Case cases[] = {
        {"world triangle, perpendicular normal", 0, 1,
         {"BAD_TRI_NORMAL found!!! [idx=0, trinormidx=1] [export bug?!] pln=[0 0 -1] trin=[0 -1 0]"}},
        {"world triangle, opposite normal", 1, 0, {}},
        {"group 1 triangle, perpendicular normal", 2, 0, {}},
        {"world triangle without normal", 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFile built;
        MapTest::BuildSmallMap(built);
        // Changed before saving, so the odd normal travels through the file and reaches the load's
        // check.
        built.triangles[c.triangle].normal = c.normal;
        const MapBytes file = MapTest::SaveMap(built, false);
        ClearLines();
        MapFile map;
        EXPECT_TRUE(MapTest::LoadMap(map, file));
        EXPECT_EQ(LinesStartingWith("BAD_TRI_NORMAL"), c.lines);
    }
}
