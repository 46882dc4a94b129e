// The compiled map's reset and copy: Clear returns to a new map's state with
// the hook kept, and a copy is whole, independent of its source, and loads
// into its own lightmaps with its own job.
#include <memory>

#include "core/threads/JobSystem.h"
#include "engine/resources/tests/MapTestSupport.h"

// Builds a small map, saves it, and loads the bytes into maps that are then cleared, copied or
// loaded again. Results are judged in two ways: by saving both maps and comparing bytes, and by
// ExpectSameUnstoredMembers for the members a save leaves out. LoadFullMap supplies the filled map
// in the first two tests, and the last one loads asynchronously instead. Saved bytes taken before
// an operation serve as the reference after it, so the order of those steps matters.
class MapCopyTest : public MapFileTestBase {};

namespace {

// The small map saved and loaded, so every derived member is filled, with
// builder state on top.
void LoadFullMap(MapFile& map, const MapBytes& file)
{
    // ASSERT_TRUE returns without a value when it fails, so the helper has to be void and hands
    // the map back through its parameter.
    ASSERT_TRUE(MapTest::LoadMap(map, file));
    map.AddPosition({1, 2, 3});
    map.AddString("Materials/stone");
    map.AddPackedVertex(MapPackedVertex{0, 0, 0, 0, 0, 0, -1, 0});
    map.NewVertexBuffer();
    map.MarkCellDirty(0);
}

// Compares in storage order, chain links included, and not as sets: two maps with equal pairs
// added in another order count as different. That is the right strictness for a copy, which should
// repeat the layout entry for entry.
template <typename K, typename V, typename H>
bool SameKeys(const HashMap<K, V, H>& a, const HashMap<K, V, H>& b)
{
    // Checked first, so that EntryAt(i) below stays inside both maps.
    if (a.Count() != b.Count() || a.BucketCount() != b.BucketCount())
        return false;
    for (int32_t i = 0; i < a.Count(); ++i)
        if (!(H::Equal(a.EntryAt(i).key, b.EntryAt(i).key) && a.EntryAt(i).value == b.EntryAt(i).value &&
              a.EntryAt(i).next == b.EntryAt(i).next))
            return false;
    return true;
}

// What a save does not show.
void ExpectSameUnstoredMembers(const MapFile& a, const MapFile& b)
{
    EXPECT_TRUE(MapTest::SameRecords(a.polyGroup, b.polyGroup));
    EXPECT_TRUE(MapTest::SameRecords(a.triPoly, b.triPoly));
    EXPECT_TRUE(MapTest::SameRecords(a.dirtyCells, b.dirtyCells));
    // The counts are asserted, not merely expected, before each loop: with unequal counts the loop
    // would index past the end of b's array.
    ASSERT_EQ(a.groups.count, b.groups.count);
    for (int32_t g = 0; g < a.groups.count; ++g) {
        EXPECT_EQ(a.groups[g].packedRange.count, b.groups[g].packedRange.count);
        EXPECT_TRUE(MapTest::SameRecords(a.groups[g].planes, b.groups[g].planes));
        EXPECT_TRUE(MapTest::SameRecords(a.groups[g].bufferRanges, b.groups[g].bufferRanges));
        EXPECT_TRUE(MapTest::SameRecords(a.groups[g].renderTree.nodes, b.groups[g].renderTree.nodes));
    }
    ASSERT_EQ(a.lightmapCells.count, b.lightmapCells.count);
    for (int32_t c = 0; c < a.lightmapCells.count; ++c) {
        EXPECT_EQ(std::memcmp(a.lightmapCells[c].baseTexels, b.lightmapCells[c].baseTexels,
                              sizeof(a.lightmapCells[c].baseTexels)), 0);
        EXPECT_TRUE(MapTest::SameRecords(a.lightmapCells[c].polys, b.lightmapCells[c].polys));
        EXPECT_EQ(a.lightmapCells[c].queued, b.lightmapCells[c].queued);
    }
    ASSERT_EQ(a.navMeshes.count, b.navMeshes.count);
    for (int32_t n = 0; n < a.navMeshes.count; ++n)
        EXPECT_EQ(a.navMeshes[n].triangleInfo.count, b.navMeshes[n].triangleInfo.count);
    // The heaps, mapInfo and the hook are compared by identity. A copy refers to the same objects
    // as its source, so two separately loaded maps pass only once they have been given the same
    // ones.
    EXPECT_EQ(a.mapHeap.Get(), b.mapHeap.Get());
    EXPECT_EQ(a.metaHeap.Get(), b.metaHeap.Get());
    EXPECT_EQ(a.mapInfo, b.mapInfo);
    EXPECT_TRUE(a.objectHook == b.objectHook);
    EXPECT_TRUE(SameKeys(a.positionMap, b.positionMap));
    EXPECT_TRUE(SameKeys(a.stringMap, b.stringMap));
    EXPECT_TRUE(SameKeys(a.packedVertexMap, b.packedVertexMap));
    EXPECT_EQ(a.vertexBufferIndex, b.vertexBufferIndex);
    EXPECT_EQ(a.vertexBufferStart, b.vertexBufferStart);
}

}  // namespace

TEST_F(MapCopyTest, ClearKeepsTheHookAndTheNextLoadMakesTheHeaps)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes file = MapTest::SaveMap(built, false);
    MapFile map;
    LoadFullMap(map, file);
    const MapFile::ObjectHook hook = map.objectHook;
    // All three must be set beforehand, or the checks that Clear empties them would pass without
    // proving anything.
    ASSERT_TRUE(map.mapHeap && map.metaHeap && map.mapInfo);

    map.Clear();
    EXPECT_FALSE(map.mapHeap);
    EXPECT_FALSE(map.metaHeap);
    EXPECT_EQ(map.mapInfo, nullptr);
    EXPECT_TRUE(map.objectHook == hook);
    EXPECT_EQ(map.vertexBufferIndex, 0);
    EXPECT_EQ(map.vertexBufferStart, 0);
    EXPECT_EQ(map.positionMap.Count(), 0);
    EXPECT_EQ(map.stringMap.Count(), 0);
    // One sum covers four arrays: counts are not negative, so it is 0 only if each of them is 0.
    EXPECT_EQ(map.positions.count + map.groups.count + map.lightmapData.count + map.dirtyCells.count, 0);
    // Clear does not zero the header words: magic and version return to their constants, and only
    // the flags and the reserved word become 0.
    EXPECT_EQ(std::vector<uint32_t>({map.magic, map.version, map.flags, map.reservedWord}),
              (std::vector<uint32_t>{MapFile::kMagic, MapFile::kVersion, 0, 0}));
    // The empty map saves as a new map does.
    MapFile fresh;
    EXPECT_EQ(MapTest::SaveMap(map, false), MapTest::SaveMap(fresh, false));

    MemoryStream in = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    ASSERT_TRUE(map.Load(in, false, false));   // with the hook Clear kept
    EXPECT_TRUE(map.mapHeap && map.metaHeap);
    MapFile loaded;
    ASSERT_TRUE(MapTest::LoadMap(loaded, file));
    // Equal bytes show that nothing from before Clear, such as the position and string LoadFullMap
    // added, got into the second load.
    EXPECT_EQ(MapTest::SaveMap(map, false), MapTest::SaveMap(loaded, false));
}

TEST_F(MapCopyTest, ACopyIsWholeAndIndependent)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes file = MapTest::SaveMap(built, false);
    MapFile source;
    LoadFullMap(source, file);
    // Taken before any copy exists. The copy is checked against it at once, and the source after
    // the copy has been changed and destroyed.
    const MapBytes sourceBytes = MapTest::SaveMap(source, false);
    // The counts are read before copying because only the difference matters: a copy should add
    // exactly one reference to each heap.
    const int32_t mapHeapCount = Core::Object::StrongCount(source.mapHeap.Get());
    const int32_t metaHeapCount = Core::Object::StrongCount(source.metaHeap.Get());
    {
        MapFile copy;
        MapTest::BuildSmallMap(copy);   // something to replace
        copy = source;
        EXPECT_EQ(MapTest::SaveMap(copy, false), sourceBytes);
        ExpectSameUnstoredMembers(copy, source);
        EXPECT_EQ(Core::Object::StrongCount(source.mapHeap.Get()), mapHeapCount + 1);
        EXPECT_EQ(Core::Object::StrongCount(source.metaHeap.Get()), metaHeapCount + 1);
        // The arrays are duplicated: equal item pointers would mean that an edit of the copy also
        // lands in the source.
        EXPECT_NE(copy.positions.items, source.positions.items);
        EXPECT_EQ(copy.strings[0].CStr(), source.strings[0].CStr());   // the text is shared

        // The edits reach different depths: arrays of the map itself, arrays nested in groups,
        // trees, cells and nav meshes, the builder functions and the heaps. A member copied only
        // shallowly at one of these places would show up in the checks on the source below.
        copy.positions[0].x += 1.0f;
        copy.lightmapData[0] ^= 0xFF;
        copy.groups[1].renderTree.nodes[0].split += 1.0f;
        copy.groups[1].planes.Clear();
        copy.lightmapCells[0].polys.Add(99);
        copy.navMeshes[0].vertices[0].x += 1.0f;
        copy.strings.Add("Materials/new");
        copy.AddString("Materials/newer");
        copy.AddPosition({1, 2, 3});
        copy.ReleaseObjectHeaps();
        const MapFile& itself = copy;
        copy = itself;   // a copy onto itself changes nothing
        EXPECT_NE(MapTest::SaveMap(copy, false), sourceBytes);
    }
    // Runs after the copy's destructor, so it also covers memory or references the copy might have
    // given up on the source's behalf.
    EXPECT_EQ(MapTest::SaveMap(source, false), sourceBytes);
    MapFile again;
    // A second map made in the same way stands in for the source's state before the copy. It is
    // needed because saved bytes cannot show edits to unstored members, such as the cleared planes
    // or the poly 99 added to a cell.
    LoadFullMap(again, file);
    // These belong to each load and are compared by identity, so they are taken from the source to
    // leave only the values to differ.
    again.mapHeap = source.mapHeap;
    again.metaHeap = source.metaHeap;
    again.mapInfo = source.mapInfo;
    again.objectHook = source.objectHook;
    ExpectSameUnstoredMembers(source, again);
    // One reference is left over the starting count. Two would mean that the destroyed copy had
    // not returned its own.
    EXPECT_EQ(Core::Object::StrongCount(source.mapHeap.Get()), mapHeapCount + 1);   // again's
}

TEST_F(MapCopyTest, AnAsyncLoadIntoACopyUsesTheCopysOwnJob)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapBytes file = MapTest::SaveMap(built, true);
    MapFile other;
    MapTest::BuildSmallMap(other);
    // Changes every byte: the new value minus the old is 6 * byte + 1, which is odd and so never a
    // multiple of 256. For example 0 becomes 1, and 37 becomes 260, stored as 4. The two files
    // therefore differ in each texel byte.
    for (uint8_t& byte : other.lightmapData)
        byte = uint8_t(byte * 7 + 1);
    const MapBytes otherFile = MapTest::SaveMap(other, true);
    JobSystem::Global()->Start(2);
    // With the source alive, the test sees whether the copy's load writes into it. With the source
    // destroyed, the copy's load has to manage without anything the source owned.
    for (bool destroySourceFirst : {false, true}) {
        auto source = std::make_unique<MapFile>();
        ASSERT_TRUE(MapTest::LoadMap(*source, file, false, true));
        MapFile copy;
        copy = *source;   // waits for the source's job
        // Read without another wait, which is allowed only because the assignment above has
        // already waited for the job that fills these bytes.
        const std::vector<uint8_t> sourceBytes(source->lightmapData.begin(), source->lightmapData.end());
        if (destroySourceFirst)
            source.reset();
        ASSERT_TRUE(MapTest::LoadMap(copy, otherFile, false, true));
        copy.WaitForAsyncLoad();
        EXPECT_TRUE(MapTest::SameRecords(copy.lightmapData, other.lightmapData)) << destroySourceFirst;
        // The load leaves as many dirty cells as there are cells, a count taken after the wait.
        EXPECT_EQ(copy.dirtyCells.count, copy.lightmapCells.count);
        if (source) {
            source->WaitForAsyncLoad();
            // Compared with the bytes from before the copy's load, then with the built map: a job
            // still aimed at the source would have put the other file's texels here.
            EXPECT_TRUE(std::equal(sourceBytes.begin(), sourceBytes.end(), source->lightmapData.begin()));
            EXPECT_TRUE(MapTest::SameRecords(source->lightmapData, built.lightmapData));
        }
    }
}
