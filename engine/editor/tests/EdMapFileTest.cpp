// The editor map file: a full map saved and loaded, files of older versions
// written by the record tables, the load's repairs, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapFileTestSupport.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "image/png/PngWrite.h"

using namespace EdFileTest;
using EdMapTest::Fill;
using EdMapTest::Square;
using Geom::Vec3;

namespace EdMapFileTest {

// The written bytes stand for the whole group: comparing two such vectors compares each stored
// field without listing them. The tree, navigation and layout helpers below serve the same way.
Bytes GroupBytes(const EdBrush& group)
{
    MemoryStream stream;
    EXPECT_TRUE(group.Write(stream));
    return BytesOf(stream);
}

Bytes TreeBytes(const BspTree& tree)
{
    MemoryStream stream;
    EXPECT_TRUE(tree.Write(stream));
    return BytesOf(stream);
}

Bytes NavBytes(const NavMeshBuilder& navMesh)
{
    MemoryStream stream;
    EXPECT_TRUE(navMesh.Write(stream));
    return BytesOf(stream);
}

Bytes LayoutBytesOf(const LightmapCells& cells)
{
    MemoryStream stream;
    EXPECT_TRUE(LightmapLayout::Write(cells, stream));
    return BytesOf(stream);
}

// Besides comparison, these bytes form the package sections of files put together by hand.
Bytes PackageBytes(Core::Package& package)
{
    MemoryStream stream;
    EXPECT_TRUE(package.Save(stream, true));
    return BytesOf(stream);
}

Bitmap PageForFileTest(int32_t seed)
{
    Bitmap page(64, 64);
    // The largest sum, with seed 3, is 202374, which stays below the top byte, so alpha remains
    // 0xFF. Seeds are 66051 apart while x and y add at most 4221, so two pages with different
    // seeds share no pixel value.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            page.Row(y)[x] = 0xFF000000u | uint32_t(seed * 0x10203 + y * 64 + x * 3);
    return page;
}

// One cell on each of two pages. The seed moves the rectangle and marks one pixel, for example
// 2001 for seed 2 on page 1, so that layouts or pages swapped on loading don't compare equal. The
// images have the rectangle's size, 2 x 3.
LightmapCells CellsForFileTest(int32_t seed)
{
    LightmapCells cells;
    cells.Resize(2);
    for (int32_t page = 0; page < 2; ++page) {
        LightmapPlacement cell;
        cell.page = page;
        cell.rect = Rect(seed, page * 4, 2, 3);
        cell.imageCount = 3;
        for (Bitmap& image : cell.bitmaps) {
            EXPECT_TRUE(image.Resize(2, 3));
            image.Row(1)[1] = uint32_t(seed * 1000 + page);
        }
        cells[page].Add(cell);
    }
    return cells;
}

// The sections of a file of any version, from the material count on.
struct FileTail {
    std::vector<std::string> materials;
    // The counts are written as given and not checked against the bytes in pages, which lets a
    // test claim pages that aren't there.
    uint32_t pageLists = 0;
    uint32_t pagesPerList = 0;
    Bytes pages;
    Bytes layouts;                                 // count and records
    Bytes mapPackage;
    Bytes metaPackage;
    // The records of the map's meshes one after another, with no count before them.
    Bytes navMeshes;
};

// Saves and loads the fixture's map through memory, and puts together files of a chosen version
// section by section. OldFile takes the group content from FourGroupContent or from a test and the
// rest from a FileTail, usually EmptyTail with single sections changed. The version passed for the
// content and for the file must agree, or the reader looks for fields in the wrong places.
class MapFileTest : public EdMapTest::ScriptedMapTest {
protected:
    Bytes Saved()
    {
        MemoryStream stream;
        EXPECT_TRUE(map->Save(stream));
        return BytesOf(stream);
    }
    // Loads over whatever the map holds at the time and hands back the result, so that tests can
    // also expect a failure.
    bool LoadBytes(const Bytes& bytes)
    {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        return map->Load(stream);
    }
    // A file of the version: the group records (and the tree bytes when the
    // version holds a tree) as the content, then each section it holds.
    Bytes OldFile(uint32_t version, uint32_t groupCount, const Bytes& content, const FileTail& tail)
    {
        Bytes out;
        Put(out, version);
        Put(out, groupCount);
        // After 0x10001 the content is one deflated block with its compressed size in front; the
        // oldest form has it raw, with no size.
        if (version > 0x10001) {
            const Bytes block = Deflated(content);
            Put(out, uint32_t(block.size()));
            out.insert(out.end(), block.begin(), block.end());
        } else {
            out.insert(out.end(), content.begin(), content.end());
        }
        Put(out, uint32_t(tail.materials.size()));
        for (const std::string& name : tail.materials) {
            // Names are stored as a length and the characters, without a terminator, so an empty
            // name takes just the 4 bytes of its length.
            Put(out, uint32_t(name.size()));
            out.insert(out.end(), name.begin(), name.end());
        }
        if (version > 0x10000) {
            Put(out, tail.pageLists);
            Put(out, tail.pagesPerList);
            out.insert(out.end(), tail.pages.begin(), tail.pages.end());
        }
        // From here on each section depends on the version: layouts from 0x1000A, the map package
        // from 0x10003, the meta package from 0x1000B and the navigation meshes from 0x1000C. The
        // order is part of the format, as nothing marks where a section begins.
        if (version > 0x10009)
            out.insert(out.end(), tail.layouts.begin(), tail.layouts.end());
        if (version > 0x10002)
            out.insert(out.end(), tail.mapPackage.begin(), tail.mapPackage.end());
        if (version >= 0x1000B)
            out.insert(out.end(), tail.metaPackage.begin(), tail.metaPackage.end());
        if (version > 0x1000B)
            out.insert(out.end(), tail.navMeshes.begin(), tail.navMeshes.end());
        return out;
    }
    // The sections of an empty map: no layouts, the packages of a new map
    // (meta with a changed Engine::MapInfo), default navigation meshes.
    FileTail EmptyTail()
    {
        FileTail tail;
        Put(tail.layouts, uint32_t(0));
        EdMap source(&cache, &defs);
        // Emptied so that a test can expect no objects at all in the loaded map package.
        source.mapPackage->children.Clear();
        tail.mapPackage = PackageBytes(*source.mapPackage);
        // Changed from the default, so that a meta package read from the file can be told from one
        // the load made itself.
        static_cast<Engine::MapInfo*>(source.FindMetaObject())->semisolidsBlockVis = true;
        tail.metaPackage = PackageBytes(*source.metaPackage);
        for (const NavMeshBuilder& navMesh : source.navMeshes) {
            const Bytes one = NavBytes(navMesh);
            tail.navMeshes.insert(tail.navMeshes.end(), one.begin(), one.end());
        }
        return tail;
    }
    // Groups 0 to 2 of a new map and a fourth with a square of material m.
    Bytes FourGroupContent(uint32_t version, int32_t material, int32_t& groupCount)
    {
        EdMap source(&cache, &defs);
        const int32_t g = source.AddGroup();
        // The material index goes in as given, even out of range, as some tests load files with
        // bad indices.
        Fill(source, g, {Square(0, 0, 0, material)});
        Bytes content;
        for (const Ref<EdBrush>& group : source.groups)
            PutBrushAt(content, *group, version);
        // From 0x10005 the tree follows the last group inside the same block, so it is deflated
        // together with them.
        if (version >= 0x10005) {
            const Bytes tree = TreeBytes(BspTree());
            content.insert(content.end(), tree.begin(), tree.end());
        }
        groupCount = source.groups.count;
        return content;
    }

    // The full map of the round trip.
    void BuildFullMap()
    {
        // A new map has three groups, so the added ones are 3 and 4.
        for (int32_t i = 0; i < 2; ++i)
            map->AddGroup();
        ASSERT_EQ(map->groups.count, 5);
        map->FindOrAddMaterial(String("stone"));
        map->FindOrAddMaterial(String("metal"));
        // Entry 0 is there from the start, which makes stone 1 and metal 2, the indices the
        // squares below use.
        ASSERT_EQ(map->materials.Count(), 3);
        Fill(*map, 0, {Square(0, 0, 0, 1), Square(1, 0, 0, 2)});
        Fill(*map, 3, {Square(0, 0, 4, 1), Square(0, 1, 4, 1)});
        Fill(*map, 4, {Square(5, 5, 2, 2)});
        map->groups[3]->vector1 = Vec3(1, 2, 3);
        map->groups[3]->origin = Vec3(0.5f, 0.5f, 4);
        map->groups[3]->records.Add(EdBrushRecord{{1, 2, 3}, Vec3(4, 5, 6)});
        map->groups[3]->flags = kBrushCsgGroup;
        // Bit 40 lies beyond 32 bits, so it survives only if the flags are stored at full width.
        map->groups[4]->polys[0].flags |= PF_STRUCTURAL | (uint64_t(1) << 40);
        // Built after the geometry is in place, and asserted not to be empty, as an empty tree
        // would compare equal without testing anything.
        map->BuildBsp(0, 0, 1);
        ASSERT_GT(map->bsp.nodes.count, 0);
        map->lightmapPageListCount = 2;
        for (int32_t list = 0; list < 2; ++list)
            for (int32_t page = 0; page < 2; ++page)
                map->lightmapPages[list].Add(PageForFileTest(list * 2 + page));
        map->lightmapLayouts.Add(CellsForFileTest(1));
        map->lightmapLayouts.Add(CellsForFileTest(2));
        auto* brush = static_cast<Engine::Brush*>(map->mapPackage->CreateObject(Name("Engine::Brush"), false));
        ASSERT_NE(brush, nullptr);
        // mapBrush is the number of the group the object belongs to; loading uses it to set the
        // group's actor again. The light created next sits between the two brushes, so object and
        // group numbers don't run in step.
        brush->mapBrush = 3;
        ASSERT_NE(map->mapPackage->CreateObject(Name("Engine::Light"), false), nullptr);
        auto* mover = static_cast<Engine::Brush*>(map->mapPackage->CreateObject(Name("Engine::Mover"), false));
        ASSERT_NE(mover, nullptr);
        mover->mapBrush = 4;
        static_cast<Engine::MapInfo*>(map->FindMetaObject())->semisolidsBlockVis = true;
        // Just mesh 2 gets content; the others stay at their defaults, which the round trip checks
        // as well.
        NavTest::AddFloor(map->navMeshes[2], 0, 0, 10, 10, 0);
        map->navMeshes[2].Build(NavTest::Hull(), true);
        ASSERT_GT(map->navMeshes[2].triangles.count, 0);
    }
};

TEST_F(MapFileTest, FullMapRoundTrips)
{
    BuildFullMap();
    // The expected bytes are taken before the map is cleared, since the load writes into the same
    // map object.
    std::vector<Bytes> groups;
    for (const Ref<EdBrush>& group : map->groups)
        groups.push_back(GroupBytes(*group));
    const Bytes tree = TreeBytes(map->bsp);
    const Bytes nav = NavBytes(map->navMeshes[2]);
    const Bytes file = Saved();
    {
        // The file opens with the version and the group count, both outside the deflated block.
        uint32_t word = 0;
        std::memcpy(&word, file.data(), 4);
        EXPECT_EQ(word, 0x1000Eu);
        std::memcpy(&word, file.data() + 4, 4);
        EXPECT_EQ(word, 5u);
    }

    // A different map in between, and a step in the history.
    map->Clear();
    // Leaves foreign geometry and an undo step behind, so that the checks further down prove the
    // load removes both.
    map->AddPoly(0, Square(9, 9), true);
    lines.clear();
    ASSERT_TRUE(LoadBytes(file));
    EXPECT_TRUE(Logged("Loaded map: # of lightmap atlases: 2, bases:2"));

    ASSERT_EQ(map->groups.count, 5);
    for (int32_t g = 0; g < 5; ++g)
        EXPECT_EQ(GroupBytes(*map->groups[g]), groups[size_t(g)]) << g;
    EXPECT_EQ(TreeBytes(map->bsp), tree);
    ASSERT_EQ(map->materials.Count(), 3);
    EXPECT_STREQ(map->MaterialName(1).CStr(), "stone");
    EXPECT_STREQ(map->MaterialName(2).CStr(), "metal");
    ASSERT_EQ(map->lightmapPageListCount, 2);
    for (int32_t list = 0; list < 2; ++list) {
        ASSERT_EQ(map->lightmapPages[list].count, 2);
        for (int32_t page = 0; page < 2; ++page) {
            const Bitmap expected = PageForFileTest(list * 2 + page);
            const Bitmap& got = map->lightmapPages[list][page];
            // Sizes are asserted before the rows are compared, because memcmp reads 64 pixels of
            // each row.
            ASSERT_EQ(got.Width(), 64);
            ASSERT_EQ(got.Height(), 64);
            for (int32_t y = 0; y < 64; ++y)
                ASSERT_EQ(std::memcmp(got.Row(y), expected.Row(y), 64 * 4), 0) << list << " " << page << " " << y;
        }
    }
    ASSERT_EQ(map->lightmapLayouts.count, 2);
    EXPECT_EQ(LayoutBytesOf(map->lightmapLayouts[0]), LayoutBytesOf(CellsForFileTest(1)));
    EXPECT_EQ(LayoutBytesOf(map->lightmapLayouts[1]), LayoutBytesOf(CellsForFileTest(2)));
    ASSERT_EQ(map->mapPackage->children.count, 3);
    // The actors are found again through mapBrush: child 0 names group 3 and child 2 names group
    // 4.
    EXPECT_EQ(map->groups[3]->actor.Get(), map->mapPackage->children[0]);
    EXPECT_EQ(map->groups[4]->actor.Get(), map->mapPackage->children[2]);
    EXPECT_EQ(static_cast<Engine::Brush*>(map->mapPackage->children[0])->mapBrush, 3);
    EXPECT_TRUE(map->mapPackage->children[1]->IsA(Engine::Light::StaticClass()));
    auto* info = static_cast<Engine::MapInfo*>(map->FindMetaObject());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->semisolidsBlockVis);
    EXPECT_EQ(map->metaPackage->children.count, 1);
    EXPECT_EQ(NavBytes(map->navMeshes[2]), nav);
    EXPECT_EQ(NavBytes(map->navMeshes[0]), NavBytes(NavMeshBuilder()));
    EXPECT_EQ(map->mapPackage->name, Name("*map"));
    EXPECT_EQ(map->metaPackage->name, Name("*meta"));
    // Loading starts a new history: no step to undo, and the map counts as unchanged.
    EXPECT_EQ(StepCount(), 0);
    EXPECT_TRUE(Stack().IsClean());

    // Saved again, the file is the same bytes.
    EXPECT_EQ(Saved(), file);
}

// The same map is saved with one worker and with four; the bytes must match, so the order in which
// jobs finish can't reach the file. The workers are stopped at the end so that they don't run on
// into other tests.
TEST_F(MapFileTest, BytesDoNotDependOnTheWorkerCount)
{
    BuildFullMap();
    JobSystem::Global()->Start(1);
    const Bytes oneWorker = Saved();
    JobSystem::Global()->Start(4);
    EXPECT_EQ(Saved(), oneWorker);
    JobSystem::Global()->Stop();
}

TEST_F(MapFileTest, MapWithoutLightmapsWritesZeroCounts)
{
    const Bytes file = Saved();
    uint32_t blockSize = 0;
    std::memcpy(&blockSize, file.data() + 8, 4);
    // The block starts at byte 12, after version, group count and block size. The material names
    // vary in length, so they have to be walked one by one to reach the page counts.
    size_t at = 12 + blockSize;
    uint32_t materialCount = 0;
    std::memcpy(&materialCount, file.data() + at, 4);
    at += 4;
    for (uint32_t i = 0; i < materialCount; ++i) {
        uint32_t length = 0;
        std::memcpy(&length, file.data() + at, 4);
        at += 4 + length;
    }
    // Starts at 1 so that a zero can only have come from the file.
    uint32_t counts[2] = {1, 1};
    std::memcpy(counts, file.data() + at, 8);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 0u);
    lines.clear();
    ASSERT_TRUE(LoadBytes(file));
    EXPECT_TRUE(Logged("Loaded map: # of lightmap atlases: 0, bases:0"));
}

TEST_F(MapFileTest, OlderVersionsLoad)
{
    struct Case {
        uint32_t version;
        bool metaRead;                             // the file's changed Engine::MapInfo arrives
    };
    // The versions lie on both sides of the borders in OldFile: raw content, deflated content
    // without a stored tree, the last version without a meta package, the first with one, and the
    // last before the current.
    for (const Case& c : {Case{0x10001, false}, Case{0x10003, false}, Case{0x1000A, false}, Case{0x1000B, true},
                          Case{0x1000D, true}}) {
        SCOPED_TRACE(c.version);
        int32_t groupCount = 0;
        const Bytes content = FourGroupContent(c.version, 0, groupCount);
        FileTail tail = EmptyTail();
        tail.materials = {"", "wood"};
        // Whether the meshes come from the file or are made new, they must equal the defaults; a
        // leftover tile size of 99 would show in the bytes.
        map->navMeshes[0].tileSize = 99;           // replaced by the defaults where the file has none
        ASSERT_TRUE(LoadBytes(OldFile(c.version, uint32_t(groupCount), content, tail)));
        ASSERT_EQ(map->groups.count, 4);
        EXPECT_EQ(map->groups[3]->polys.count, 1);
        EXPECT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount);
        EXPECT_EQ(map->materials.Count(), 2);
        EXPECT_EQ(map->mapPackage->children.count, 0);
        ASSERT_EQ(map->metaPackage->children.count, 1);
        EXPECT_EQ(static_cast<Engine::MapInfo*>(map->FindMetaObject())->semisolidsBlockVis, c.metaRead);
        EXPECT_EQ(NavBytes(map->navMeshes[0]), NavBytes(NavMeshBuilder()));
        // The stored tree is empty and the oldest versions have none, so no nodes are expected
        // either way.
        EXPECT_EQ(map->bsp.nodes.count, 0);
    }
}

// A map loaded over another keeps no zones or zone portals of the other's
// tree (a reset tree keeps them for the stages that refill them), whether the
// file stores a tree or is older than the stored tree; nor does a map whose
// stored tree fails to read keep the zones read so far.
TEST_F(MapFileTest, LoadedMapKeepsNothingOfTheTreeBefore)
{
    // The first two versions hold no tree, 0x10005 is the first that does, and 0x1000E is the
    // current one.
    for (uint32_t version : {0x10001u, 0x10004u, 0x10005u, 0x1000Eu}) {
        SCOPED_TRACE(version);
        EdPoly floor = Square(0, 0, 0);
        floor.flags |= PF_STRUCTURAL;
        Fill(*map, 0, {floor});
        map->BuildBsp(0, 0, 0);
        // Without a zone to begin with, the zero expected after loading would prove nothing.
        ASSERT_EQ(map->bsp.zones.count, 1) << "the floor's open side";
        int32_t groupCount = 0;
        const Bytes content = FourGroupContent(version, 0, groupCount);
        ASSERT_TRUE(LoadBytes(OldFile(version, uint32_t(groupCount), content, EmptyTail())));
        EXPECT_EQ(map->bsp.nodes.count, 0);
        EXPECT_EQ(map->bsp.zones.count, 0);
        EXPECT_EQ(map->bsp.zonePortals.count, 0);
    }
    // A stored tree that ends inside its zones is no tree either.
    BspTree zoned;
    // One portal listed by two zones, enough for the cut to fall after some zones have been read.
    zoned.zonePortals.Resize(1);
    zoned.zones.Resize(2);
    zoned.zones[0].zonePortals.Add(0);
    zoned.zones[1].zonePortals.Add(0);
    EdMap source(&cache, &defs);
    Bytes content;
    for (const Ref<EdBrush>& group : source.groups)
        PutBrushAt(content, *group, kBspFileVersionCurrent);
    const Bytes tree = TreeBytes(zoned);
    // The cut is made before the content is deflated, so the block unpacks without error and it is
    // the tree's own read that runs out of bytes.
    content.insert(content.end(), tree.begin(), tree.end() - 30);   // bounds, polyCount and a zone's last index
    EXPECT_FALSE(LoadBytes(OldFile(kBspFileVersionCurrent, uint32_t(source.groups.count), content, EmptyTail())));
    EXPECT_EQ(map->bsp.zones.count, 0);
    EXPECT_EQ(map->bsp.zonePortals.count, 0);
}

TEST_F(MapFileTest, BadVersionFails)
{
    int32_t groupCount = 0;
    const Bytes content = FourGroupContent(0x1000E, 0, groupCount);
    lines.clear();
    // One above the current version. The rest of the file is well formed, so the version alone
    // must cause the failure.
    EXPECT_FALSE(LoadBytes(OldFile(0x1000F, uint32_t(groupCount), content, EmptyTail())));
    EXPECT_TRUE(Logged("EdMap::Load => bad map version"));
    // Even after a refused load the map has its three standard groups, which other code may index
    // without asking.
    EXPECT_GE(map->groups.count, 3);
}

TEST_F(MapFileTest, TwoGroupFileGetsTheStandardGroups)
{
    EdMap source(&cache, &defs);
    Fill(source, 0, {Square(0, 0)});
    Bytes content;
    PutBrushAt(content, *source.groups[0], 0x1000E);
    // The second group is written empty, yet the loaded group 1 must have the world box's faces,
    // and group 2, absent from the file, must exist with its reserved flag.
    EdBrush other;
    PutBrushAt(content, other, 0x1000E);
    const Bytes tree = TreeBytes(BspTree());
    content.insert(content.end(), tree.begin(), tree.end());
    FileTail tail = EmptyTail();
    tail.materials = {""};
    ASSERT_TRUE(LoadBytes(OldFile(0x1000E, 2, content, tail)));
    ASSERT_EQ(map->groups.count, 3);
    EXPECT_EQ(map->groups[0]->polys.count, 1);
    EXPECT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount);
    EXPECT_EQ(map->groups[2]->flags, kBrushReserved);
}

TEST_F(MapFileTest, MaterialIndicesOutOfRangeAreReset)
{
    // Three names make 0 to 2 valid: 7 is well past the end, -5 is negative and 3 is the first
    // index out of range.
    for (const int32_t material : {7, -5, 3}) {
        SCOPED_TRACE(material);
        int32_t groupCount = 0;
        const Bytes content = FourGroupContent(0x1000E, material, groupCount);
        FileTail tail = EmptyTail();
        tail.materials = {"", "a", "b"};
        lines.clear();
        ASSERT_TRUE(LoadBytes(OldFile(0x1000E, uint32_t(groupCount), content, tail)));
        EXPECT_TRUE(Logged("ERROR: found out-of-range material index " + std::to_string(material) + "/3; 4 verts => resetting"));
        // The reset value is -1, not 0, so the polygon doesn't silently take the first material of
        // the list.
        EXPECT_EQ(map->groups[3]->polys[0].material, -1);
    }
}

// A saved map holds no brush group number as large as its polygon count
// (every step's end packs them); a damaged file's are packed when it loads,
// in order of first appearance, so the steps that follow can run.
TEST_F(MapFileTest, BrushGroupNumbersBeyondThePolygonCountArePacked)
{
    struct Case {
        int32_t number;                          // of the first and the last polygon
        std::vector<int32_t> loaded;             // the three numbers after loading
    };
    // The log line gives 9 polygons, so 8 is the largest number that may stay. Greater ones are
    // renumbered: in the first row the numbers INT32_MAX, 3, INT32_MAX become 0, 1, 0.
    for (const Case& c : {Case{INT32_MAX, {0, 1, 0}}, Case{400000000, {0, 1, 0}}, Case{8, {8, 3, 8}}}) {
        SCOPED_TRACE(c.number);
        const int32_t g = map->AddGroup();
        Fill(*map, g, {Square(0, 0), Square(1, 0), Square(2, 0)});
        map->groups[g]->polys[0].brushGroup = c.number;
        map->groups[g]->polys[1].brushGroup = 3;
        map->groups[g]->polys[2].brushGroup = c.number;
        const Bytes file = Saved();
        lines.clear();
        ASSERT_TRUE(LoadBytes(file));
        // Taken after the load, since loading replaces the groups.
        const Array<EdPoly>& polys = map->groups[g]->polys;
        EXPECT_EQ((std::vector<int32_t>{polys[0].brushGroup, polys[1].brushGroup, polys[2].brushGroup}), c.loaded);
        // Compares two truths: the message must appear when the number was changed and be absent
        // when 8 is kept.
        EXPECT_EQ(Logged("ERROR: found brush group index " + std::to_string(c.number) + " with 9 polys => renumbered"),
                  c.loaded[0] != c.number);

        map->selection.Add(EdPolyRef{g, 1});
        map->GroupSelection();                   // one number: ungroups; the step's end packs the others
        EXPECT_EQ((std::vector<int32_t>{polys[0].brushGroup, polys[1].brushGroup, polys[2].brushGroup}),
                  (std::vector<int32_t>{0, -1, 0}));
        // Without this the next row would start with this row's squares, and its polygon count
        // would no longer be 9.
        map->Clear();
    }
}

TEST_F(MapFileTest, MaterialNamedTwiceIsOneEntry)
{
    int32_t groupCount = 0;
    const Bytes content = FourGroupContent(0x1000E, 1, groupCount);
    FileTail tail = EmptyTail();
    // The second "rock" falls together with the first, so three names in the file leave two
    // entries, and index 1 still means the same name.
    tail.materials = {"", "rock", "rock"};
    ASSERT_TRUE(LoadBytes(OldFile(0x1000E, uint32_t(groupCount), content, tail)));
    EXPECT_EQ(map->materials.Count(), 2);
    EXPECT_EQ(map->groups[3]->polys[0].material, 1);
}

TEST_F(MapFileTest, PageListsOfDifferentLengthsAreNotSaved)
{
    // The file has a single page count for all lists, so lists of 2 and 1 pages can't be expressed
    // and the save has to fail.
    map->lightmapPageListCount = 2;
    map->lightmapPages[0].Add(PageForFileTest(0));
    map->lightmapPages[0].Add(PageForFileTest(1));
    map->lightmapPages[1].Add(PageForFileTest(2));
    MemoryStream stream;
    lines.clear();
    EXPECT_FALSE(map->Save(stream));
    EXPECT_TRUE(Logged("lightmap page lists differ in length"));
}

TEST_F(MapFileTest, EveryCutFileFails)
{
    BuildFullMap();
    const Bytes file = Saved();
    // Every cut up to the packages, then coarser steps.
    for (size_t cut = 0; cut < file.size(); cut += cut < 200 ? 1 : 97) {
        const Bytes part(file.begin(), file.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(LoadBytes(part)) << cut;
        EXPECT_GE(map->groups.count, 3) << cut;
    }
}

TEST_F(MapFileTest, PageListCountAboveFourFails)
{
    int32_t groupCount = 0;
    const Bytes content = FourGroupContent(0x1000E, 0, groupCount);
    FileTail tail = EmptyTail();
    // One more than the four lists a file may have; no page bytes follow, so the count itself has
    // to be refused.
    tail.pageLists = 5;
    tail.pagesPerList = 1;
    EXPECT_FALSE(LoadBytes(OldFile(0x1000E, uint32_t(groupCount), content, tail)));
    for (const Array<Bitmap>& list : map->lightmapPages)
        EXPECT_EQ(list.SlotCount(), 0);
    // The refused count must not stay behind, or later loops over the page lists would run past
    // the four that exist.
    EXPECT_EQ(map->lightmapPageListCount, 0);
}

// Each count of a small file replaced by a hostile one: the load fails at
// once, and (where the sanitizer routes the heap to malloc) no block larger
// than the file was asked for.
TEST_F(MapFileTest, HostileCountsFailWithoutAllocating)
{
    enum Where { GroupCount, PolyCount, VertexCount, RecordCount, MaterialCount, PageCount, LayoutCount, EntryCount,
                 ImageWidth };
    for (const Where where : {GroupCount, PolyCount, VertexCount, RecordCount, MaterialCount, PageCount, LayoutCount,
                              EntryCount, ImageWidth}) {
        for (const uint32_t hostile : {0x7FFFFFFFu, 0x08000000u}) {
            SCOPED_TRACE(std::to_string(int(where)) + " " + std::to_string(hostile));
            EdMap source(&cache, &defs);
            Fill(source, 0, {Square(0, 0)});
            // Gives group 0 a record as well, so that the record count being replaced is a real
            // one.
            source.groups[0]->records.Add(EdBrushRecord{{1, 2, 3}, Vec3(4, 5, 6)});
            Bytes content;
            for (const Ref<EdBrush>& group : source.groups)
                PutBrushAt(content, *group, 0x1000E);
            // Group 0: 100-byte header part, its first polygon from byte 72 + 4.
            const size_t polyCountAt = 72;
            const size_t vertexCountAt = 76 + 112;
            const size_t recordCountAt = 76 + 120 + 4 * 68 + 4;
            const Bytes tree = TreeBytes(BspTree());
            content.insert(content.end(), tree.begin(), tree.end());
            // Counts inside the groups are replaced here, before OldFile deflates the content;
            // afterwards their bytes could no longer be found at these offsets.
            if (where == PolyCount)
                std::memcpy(content.data() + polyCountAt, &hostile, 4);
            if (where == VertexCount)
                std::memcpy(content.data() + vertexCountAt, &hostile, 4);
            if (where == RecordCount)
                std::memcpy(content.data() + recordCountAt, &hostile, 4);
            FileTail tail = EmptyTail();
            tail.materials = {"", "m"};
            // The file claims a huge number of pages but carries 16 bytes for them.
            if (where == PageCount) {
                tail.pageLists = 1;
                tail.pagesPerList = hostile;
                tail.pages.assign(16, 0);
            }
            // Builds a smallest layout by hand: one layout with one list, one cell on page 0 with
            // a rectangle of ones, and one image of 1 x 1 with its single pixel. Each count can
            // thus be replaced while the others stay valid.
            tail.layouts.clear();
            Put(tail.layouts, where == LayoutCount ? hostile : 1u);
            Put(tail.layouts, 1u);                               // one list
            Put(tail.layouts, where == EntryCount ? hostile : 1u);  // of one cell
            Put(tail.layouts, int32_t(0));
            for (int32_t i = 0; i < 4; ++i)
                Put(tail.layouts, int32_t(1));
            Put(tail.layouts, 1u);                               // one image
            Put(tail.layouts, where == ImageWidth ? hostile : 1u);
            Put(tail.layouts, 1u);
            Put(tail.layouts, 0xFF00FF00u);
            Bytes file = OldFile(0x1000E, where == GroupCount ? hostile : uint32_t(source.groups.count), content, tail);
            // The material count follows the deflated block, so its place is known only once the
            // file is built: 12 plus the block size.
            if (where == MaterialCount) {
                uint32_t blockSize = 0;
                std::memcpy(&blockSize, file.data() + 8, 4);
                std::memcpy(file.data() + 12 + blockSize, &hostile, 4);
            }
            // Reset right before the load, so that the blocks allocated while building the file
            // aren't counted.
            NavTest::ResetLargestMalloc();
            EXPECT_FALSE(LoadBytes(file));
            if (NavTest::kMallocSizesSeen) {
                // The allowance of 128 KiB leaves room for fixed buffers, while a block sized by
                // one of the bad counts would exceed it by far.
                EXPECT_LT(NavTest::largestMalloc, file.size() + 65536 * 2);
            }
            EXPECT_GE(map->groups.count, 3);
        }
    }
}

// A load that fails halfway keeps what was read so far; the operations that follow must be able to
// work on that remainder.
TEST_F(MapFileTest, MapFailedInsideAGroupStaysUsable)
{
    EdMap source(&cache, &defs);
    // Groups 3, 4 and 5 get two squares each, so the cut can fall between a complete polygon and a
    // broken one.
    for (int32_t i = 0; i < 3; ++i)
        Fill(source, source.AddGroup(), {Square(float(i), 0, 1, 0), Square(float(i), 1, 1, 0)});
    ASSERT_EQ(source.groups.count, 6);
    Bytes content;
    size_t group4At = 0;
    for (int32_t g = 0; g < source.groups.count; ++g) {
        if (g == 4)
            group4At = content.size();
        PutBrushAt(content, *source.groups[g], 0x1000E);
    }
    // Cut inside the second polygon of group 4.
    content.resize(group4At + 76 + 392 + 50);      // a square: 120 + 4 x 68 bytes
    FileTail tail = EmptyTail();
    ASSERT_FALSE(LoadBytes(OldFile(0x1000E, 6, content, tail)));
    // Groups 0 to 3 are complete and 4 is kept with its one whole square; the file still claims
    // six groups, but 5 was not reached.
    ASSERT_EQ(map->groups.count, 5);
    EXPECT_EQ(map->groups[4]->polys.count, 1);

    // Selection, cleanup, the CSG build and the export each go over the map's geometry, so a
    // half-read polygon left in it would be met here.
    map->SelectAll();
    map->CleanupGeometry();
    map->BuildCsgWorld();
    MemoryStream obj;
    ObjExportOptions options;
    options.stream = &obj;
    EXPECT_TRUE(map->ExportObj(options));
    EXPECT_GT(obj.GetSize(), 0);
}

}  // namespace EdMapFileTest
