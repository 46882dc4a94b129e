// EdMap::ExportBspTables: the editor map's BSP tree in the compiled map,
// reached through BuildMapGroup of group 0 as the export reaches it. The
// trees are laid out by hand, so each case holds exactly what it tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/io/MemoryStream.h"
#include "core/tests/BitSetOf.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/MapExportTestSupport.h"
#include "engine/objects/Brush.h"
#include "engine/objects/tests/NullDelegateHooks.h"

namespace {

using namespace EdMapTest;

// Each test fills map->bsp (and, where needed, group 0's polygons or some brushes) first and then
// calls Export once. It then reads the tables of file, the lines logged on the way and
// map->exportMap, which ties an editor polygon index to its compiled polygon.
class BspTables : public MapExportTest {
protected:
    // The callers use the returned reference within the same statement, before another leaf is
    // added to the array.
    BspLeaf& AddLeaf(std::initializer_list<int32_t> polys, const BitSet& pvs)
    {
        // Add gives the index of the stored element, so the polygons and the set go into the
        // tree's own leaf and not into the temporary.
        BspLeaf& leaf = map->bsp.leafs[map->bsp.leafs.Add(BspLeaf())];
        for (int32_t poly : polys)
            leaf.polys.Add(poly);
        leaf.pvs = pvs;
        return leaf;
    }
    void Export() { map->BuildMapGroup(0, *file); }
    // Cuts the leaf's run out of file->indices. Portal corner lists live in the same array, so a
    // leaf's polygons can be found only through its polyListFirst and polyCount.
    std::vector<uint32_t> LeafList(int32_t leaf) const
    {
        const MapLeaf& record = file->leafs[leaf];
        return std::vector<uint32_t>(file->indices.begin() + record.polyListFirst,
                                     file->indices.begin() + record.polyListFirst + record.polyCount);
    }
    // Valid only after Export and only for a polygon that was exported: a skipped one has no entry
    // in exportMap, and the null lookup would be dereferenced here.
    uint32_t Compiled(int32_t poly) { return uint32_t(*map->exportMap.FindValue(poly)); }
    // A brush actor owning a new group with one square at (x, 0, 0).
    Engine::Brush* AddBrush(float x, Engine::Brush::CsgType csgType, bool hidden)
    {
        auto* brush = static_cast<Engine::Brush*>(map->AddActor(Name("Engine::Brush"), Geom::Vec3(x, 0, 0)));
        const int32_t g = map->AddGroup();
        Fill(*map, g, {Square(x, 0)});
        brush->mapBrush = g;
        brush->csgType = csgType;
        brush->brushHidden = hidden;
        // The link goes both ways: the brush names its group by index, the group points back at
        // its actor.
        map->groups[g]->actor = brush;
        return brush;
    }
};

TEST_F(BspTables, LeafsWithEqualSetsShareOnePackedString)
{
    // Two leaves and a zone hold the same bits, so any difference in where their strings land
    // comes from the sharing rule and not from the data.
    AddLeaf({}, BitSetOf(40, {0, 1, 39}));
    AddLeaf({}, BitSetOf(40, {0, 1, 39}));
    BspZone& zone = map->bsp.zones[map->bsp.zones.Add(BspZone())];
    zone.leafs = BitSetOf(40, {0, 1, 39});
    Export();
    ASSERT_EQ(file->leafs.count, 2);
    const MapLeaf& a = file->leafs[0];
    const MapLeaf& b = file->leafs[1];
    EXPECT_GT(a.pvsLength, 0);
    EXPECT_EQ(a.pvsOffset, 0);
    EXPECT_EQ(b.pvsOffset, a.pvsOffset);
    EXPECT_EQ(b.pvsLength, a.pvsLength);
    // Only the two leaf sets are counted: the second finds the first, 1 of 2. The zone's set is
    // missing from the total.
    EXPECT_TRUE(Logged("1/2 pvs sets merged (50.0%)"));
    // The zone's equal set is appended all the same: zones never share.
    ASSERT_EQ(file->zones.count, 1);
    EXPECT_EQ(file->zones[0].pvsOffset, a.pvsLength);
    // One string for both leaves and one for the zone, so twice the length of a single string.
    EXPECT_EQ(file->pvsData.count, 2 * a.pvsLength);
}

TEST_F(BspTables, AnEmptyTreeCountsNoSets)
{
    Export();
    // With no sets the share has a zero divisor; the line must still read 0.0%.
    EXPECT_TRUE(Logged("0/0 pvs sets merged (0.0%)"));
    EXPECT_TRUE(file->pvsData.IsEmpty());
    EXPECT_TRUE(file->leafs.IsEmpty());
}

TEST_F(BspTables, MergedPolygonsAreListedOnce)
{
    // Squares 0 and 1 are neighbours in the plane z = 0 and merge. Square 2 lies at z = 3 and
    // stays a compiled polygon of its own.
    Fill(*map, 0, {Square(0, 0), Square(1, 0), Square(0, 0, 3)});
    AddLeaf({0, 1, 2}, BitSetOf(8, {0}));
    Export();
    // Without the merge the leaf would hold no duplicate and the checks below would prove nothing,
    // so the test stops here.
    ASSERT_TRUE(Logged("render group poly merges: 1"));
    EXPECT_EQ(Compiled(0), Compiled(1));
    // Three editor polygons give two entries: polygon 1 leads to the compiled polygon already
    // listed for 0 and is dropped, and the order of first appearance is kept.
    EXPECT_EQ(LeafList(0), (std::vector<uint32_t>{Compiled(0), Compiled(2)}));
    EXPECT_EQ(file->leafs[0].firstPoly, file->leafs[0].polyListFirst);
}

// A polygon that gave no compiled polygon has nothing to list.
TEST_F(BspTables, SkippedPolygonsAreNotListed)
{
    EdPoly hint = Square(0, 0);
    hint.flags |= PF_HINT;
    EdPoly line = Square(0, 0, 2);
    // Two vertices span no triangle, so this polygon is skipped for its shape, while the hint is
    // skipped for its flag.
    line.verts.SetCount(2);
    // Polygon 3 sorts first (material 0) and becomes compiled polygon 0, which
    // a skipped polygon must not stand for.
    Fill(*map, 0, {hint, Square(0, 0, 1, 1), line, Square(9, 9, 9, 0)});
    // Of the three polygons listed only 1 is exported. Polygon 3 is left out of the leaf on
    // purpose, so a 0 in the exported list could come only from a skipped polygon.
    AddLeaf({0, 1, 2}, BitSetOf(8, {0}));
    Export();
    EXPECT_EQ(map->exportMap.Count(), 2);
    // Confirms the sorting the case depends on: compiled polygon 0 belongs to polygon 3.
    EXPECT_EQ(Compiled(3), 0u);
    EXPECT_EQ(LeafList(0), (std::vector<uint32_t>{Compiled(1)}));
}

TEST_F(BspTables, NodesPortalsAndVisportals)
{
    BspTree& tree = map->bsp;
    // The plane x = 2: a point lies on it when n * p + d is 0, here 1 * 2 - 2.
    const Geom::Plane3 plane(Geom::Vec3(1, 0, 0), -2);
    tree.nodes.Resize(3);
    // The values after the plane are parent, front, back and leaf, with -1 for none. Node 0 is the
    // root with children 1 and 2, and node 2 repeats its plane so that the sharing of planes
    // shows.
    tree.nodes[0] = BspNode{plane, -1, 1, 2, -1};
    tree.nodes[1] = BspNode{Geom::Plane3(Geom::Vec3(0, 0, 0), 0), 0, -1, -1, 0};
    tree.nodes[2] = BspNode{plane, 1, -1, -1, 0};
    BspPortal& portal = tree.portals[tree.portals.Add(BspPortal())];
    for (const Geom::Vec3& p : {Geom::Vec3(2, 0, 0), Geom::Vec3(2, 1, 0), Geom::Vec3(2, 1, 1)})
        portal.winding.points.Add(p);
    portal.winding.plane = plane;
    portal.bounds = Geom::Box3(Geom::Vec3(2, 0, 0), Geom::Vec3(2, 1, 1));
    // No zone portal is added to this tree; the 4 only has to arrive in the record unchanged.
    portal.zonePortal = 4;
    BspVisPortal& visportal = tree.visportals[tree.visportals.Add(BspVisPortal())];
    visportal.portal = 0;
    visportal.fromLeaf = 0;
    visportal.toLeaf = 1;
    visportal.side = 1;
    // The same bits as leaf 0's set below, so that a leaf and a visportal have a string to share.
    visportal.vis = BitSetOf(8, {1});
    AddLeaf({}, BitSetOf(8, {1})).visportals.Add(0);
    // A different set, which must get a string of its own; this is also the one unpacked at the
    // end.
    AddLeaf({}, BitSetOf(8, {0, 1})).zone = 0;
    Export();

    ASSERT_EQ(file->bspNodes.count, 3);
    EXPECT_EQ(file->bspNodes[0].parent, -1);
    EXPECT_EQ(file->bspNodes[0].front, 1);
    EXPECT_EQ(file->bspNodes[0].back, 2);
    EXPECT_EQ(file->bspNodes[1].leaf, 0);
    EXPECT_EQ(file->bspNodes[0].plane, file->bspNodes[2].plane);   // one plane stored once
    EXPECT_EQ(file->planes[file->bspNodes[0].plane], plane);

    ASSERT_EQ(file->portals.count, 1);
    const MapPortal& record = file->portals[0];
    EXPECT_EQ(record.pointCount, 3);
    // The portal's plane equals that of nodes 0 and 2 and must resolve to the same entry of the
    // plane table.
    EXPECT_EQ(record.plane, file->bspNodes[0].plane);
    EXPECT_EQ(record.zonePortal, 4);
    EXPECT_EQ(record.bounds, portal.bounds);
    // Corners are reached in two steps: firstPoint + k picks an entry of indices, and that entry
    // picks the position.
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(file->positions[int32_t(file->indices[record.firstPoint + k])], portal.winding.points[k]);

    ASSERT_EQ(file->visPortals.count, 1);
    const MapVisPortal& directed = file->visPortals[0];
    EXPECT_EQ(directed.toLeaf, 1);
    EXPECT_EQ(directed.side, 1);
    EXPECT_EQ(file->leafs[0].pvsOffset, directed.pvsOffset);       // equal sets shared across kinds
    EXPECT_EQ(file->leafs[0].firstVisPortal, 0);
    EXPECT_EQ(file->leafs[0].visPortalCount, 1);
    // Leaf 0 never had a zone set, so -1 stands for no zone; 0 is a real zone index.
    EXPECT_EQ(file->leafs[0].zone, -1);
    EXPECT_EQ(file->leafs[1].zone, 0);
    EXPECT_EQ(file->leafs[1].visPortalCount, 0);
    // Three sets are counted, two from leaves and one from the visportal. Only the {1} that
    // appears twice merges, 1 of 3.
    EXPECT_TRUE(Logged("1/3 pvs sets merged (33.3%)"));
    // The visibility block unpacks to the sets given.
    int32_t bit = -1;
    PvsIterator it = file->BeginPvs(file->leafs[1].pvsOffset, file->leafs[1].pvsLength);
    std::vector<int32_t> set;
    // Next gives the set bits in rising order and a negative number at the end.
    while ((bit = it.Next()) >= 0)
        set.push_back(bit);
    EXPECT_EQ(set, (std::vector<int32_t>{0, 1}));
}

// Only brushes drawn on their own, not hidden, close zone portals, and only
// those whose group and polygons reach the portal.
TEST_F(BspTables, ZonePortalsGoToVisibleNonCsgBrushesThatReachThem)
{
    Engine::Brush* visible = AddBrush(0, Engine::Brush::CSG_NONE, false);
    Engine::Brush* hidden = AddBrush(0, Engine::Brush::CSG_NONE, true);
    Engine::Brush* csg = AddBrush(0, Engine::Brush::CSG_ADD, false);
    Engine::Brush* active = AddBrush(0, Engine::Brush::CSG_ACTIVE, false);
    // Its square covers x from 10 to 11, between the two portals, and reaches neither.
    Engine::Brush* far = AddBrush(10, Engine::Brush::CSG_NONE, false);
    Engine::Brush* touching = AddBrush(-1, Engine::Brush::CSG_NONE, false);   // meets the portal at x = 0
    // A leftover entry: the export must clear the list even of a brush that gets no portals, or
    // the 7 would survive to the last check.
    hidden->initialZonePortals.Add(7);
    BspTree& tree = map->bsp;
    for (int32_t k = 0; k < 2; ++k) {
        BspPortal& portal = tree.portals[tree.portals.Add(BspPortal())];
        // Portal 0 crosses the plane z = 0 of the squares and spans x from 0 to 0.5; portal 1
        // starts at x = 20, out of reach of each brush here.
        portal.bounds = k == 0 ? Geom::Box3(Geom::Vec3(0, 0, -1), Geom::Vec3(0.5f, 0.5f, 1))
                               : Geom::Box3(Geom::Vec3(20, 0, -1), Geom::Vec3(21, 1, 1));
    }
    tree.zonePortals.Add(BspZonePortal{1, 0, 1, 0, 0});
    // The order is portal, zone, other zone, reversed, damping. Zone portal 1 uses portal 0 and
    // zone portal 0 uses portal 1, so a brush list of {1} shows that zone portal indices are
    // stored, not portal indices.
    tree.zonePortals.Add(BspZonePortal{0, 1, 2, 1, 9});
    Export();

    ASSERT_EQ(file->zonePortals.count, 2);
    const MapZonePortal& record = file->zonePortals[1];
    EXPECT_EQ(record.portal, 0);
    EXPECT_EQ(record.zone, 1);
    EXPECT_EQ(record.otherZone, 2);
    EXPECT_EQ(record.reversed, 1);
    EXPECT_EQ(record.damping, 9);
    EXPECT_EQ(record.spare[0], 0);
    EXPECT_EQ(record.spare[1], 0);
    EXPECT_EQ(std::vector<int32_t>(visible->initialZonePortals.begin(), visible->initialZonePortals.end()),
              std::vector<int32_t>{1});
    EXPECT_EQ(std::vector<int32_t>(touching->initialZonePortals.begin(), touching->initialZonePortals.end()),
              std::vector<int32_t>{1});
    for (const Engine::Brush* brush : {hidden, csg, active, far})
        EXPECT_TRUE(brush->initialZonePortals.IsEmpty());
}

}  // namespace

namespace {

// A grid of rooms with zone portals, its BSP built by the map, exported
// group by group as the map export does: every leaf lists the compiled
// polygons of its world polygons once, and the compiled map saves and loads
// with every index in range.
TEST_F(BspTables, BuiltRoomsExportAndLoadBack)
{
    BuildTwoZonedRooms(*map);
    // Stops the test if the rooms gave no real tree, since the loops and counts below would then
    // pass on next to nothing.
    ASSERT_GT(map->bsp.leafs.count, 1);
    ASSERT_GT(map->bsp.zonePortals.count, 0);
    map->BuildMapGroup(0, *file);

    ASSERT_EQ(file->leafs.count, map->bsp.leafs.count);
    // This comparison has to come before the other groups are built: exportMap is keyed by the
    // polygon's index within its group, so another group's polygon 0 would use the same key.
    for (int32_t l = 0; l < map->bsp.leafs.count; ++l) {
        std::vector<uint32_t> expected;
        // Rebuilds the list the slow way: polygons without a compiled one are passed over, repeats
        // are dropped and the leaf's order is kept.
        for (int32_t poly : map->bsp.leafs[l].polys)
            if (const int32_t* compiled = map->exportMap.FindValue(poly))
                if (std::find(expected.begin(), expected.end(), uint32_t(*compiled)) == expected.end())
                    expected.push_back(uint32_t(*compiled));
        EXPECT_EQ(LeafList(l), expected) << "leaf " << l;
    }
    EXPECT_EQ(file->zonePortals.count, map->bsp.zonePortals.count);
    EXPECT_EQ(file->zones.count, map->bsp.zones.count);
    // Group 0 is already in the file, so the loop starts at 1. Each group adds one record, even an
    // empty one, which makes the two counts equal.
    for (int32_t g = 1; g < map->groups.count; ++g)
        map->BuildMapGroup(g, *file);
    EXPECT_EQ(file->groups.count, map->groups.count);

    // Comes after the last group has added its vertices and before the map is written.
    file->FinishVertexBuffer();
    MemoryStream out;
    ASSERT_TRUE(file->Save(out, false));
    MapFile loaded;
    // Bound before Load, so that the hook is in place while the map is read.
    loaded.objectHook.BindFunction(&NullDelegateHooks::Install);
    MemoryStream in = MemoryStream::FromBuffer(out.GetData(), int32_t(out.GetSize()));
    ASSERT_TRUE(loaded.Load(in, false, false));
    EXPECT_EQ(loaded.triangles.count, file->triangles.count);
    EXPECT_EQ(loaded.leafs.count, file->leafs.count);
    EXPECT_EQ(loaded.pvsData.count, file->pvsData.count);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("BAD_TRI_NORMAL"), std::string::npos) << line;   // the loader's normal check
}

}  // namespace
