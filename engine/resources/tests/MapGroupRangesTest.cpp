// What a load derives per group (the index ranges, the vertex buffer ranges,
// the plane copies) and the order of the loaded objects.
#include <algorithm>

#include "engine/resources/tests/MapTestSupport.h"

class MapGroupRangesTest : public MapFileTestBase {};

namespace {

// A map whose packed vertex i has position i; groups over polys of one
// triangle each, the triangle's corners given.
struct RangeMapGroup {
    std::vector<std::array<int32_t, 3>> triangles;
    int32_t plane;
};

void FillRangeMap(MapFile& map, int32_t packedCount, const std::vector<uint32_t>& bufferSizes,
                  const std::vector<RangeMapGroup>& groups)
{
    map.packedVertices.SetCount(packedCount);
    for (int32_t i = 0; i < packedCount; ++i)
        map.packedVertices[i] = MapPackedVertex{i, i % 3, -1, 0, 0, 0, -1, 0};
    for (uint32_t size : bufferSizes)
        map.vertexBufferSizes.Add(size);
    for (int32_t p = 0; p < 8; ++p)
        map.planes.Add(Geom::Plane3(Geom::Vec3(0, 0, 1), float(-p)));
    for (const RangeMapGroup& g : groups) {
        MapGroup& group = map.groups[map.groups.Add(MapGroup())];
        group.firstPoly = map.polys.count;
        group.polyCount = int32_t(g.triangles.size());
        for (const auto& corners : g.triangles) {
            map.polys.Add(MapPoly{map.triangles.count, g.plane < 0 ? -1 : g.plane + map.polys.count - group.firstPoly,
                                  1, 0, -1, 0, 0, 0, Geom::Box3()});
            map.triangles.Add(MapTriangle{{corners[0], corners[1], corners[2]}, map.polys.count - 1, -1});
        }
    }
}

std::vector<std::array<int32_t, 3>> BufferRangesOf(const MapGroup& group)
{
    std::vector<std::array<int32_t, 3>> ranges;
    for (const MapBufferRange& r : group.bufferRanges)
        ranges.push_back({r.vertexBuffer, r.firstVertex, r.count});
    return ranges;
}

}  // namespace

TEST_F(MapGroupRangesTest, AGroupOverTwoBuffersGetsARangeInEach)
{
    MapFile map;
    // Buffer 0 is the world's; group 1 spans buffers 1 (65536 vertices) and 2 (10).
    FillRangeMap(map, 4 + 65546, {4, 65536, 10}, {{{{0, 1, 2}}, 0}, {{{4, 5000, 65549}, {70, 71, 65540}}, 2}});
    ASSERT_TRUE(map.BuildGroupRanges());
    const MapGroup& world = map.groups[0];
    EXPECT_EQ(world.packedRange.first, 0);
    EXPECT_EQ(world.packedRange.count, 3);
    EXPECT_TRUE(world.bufferRanges.IsEmpty());
    EXPECT_TRUE(world.planes.IsEmpty());
    EXPECT_EQ(world.planeRange.count, 1);

    const MapGroup& brush = map.groups[1];
    EXPECT_EQ(brush.packedRange.first, 4);
    EXPECT_EQ(brush.packedRange.count, 65546);
    EXPECT_EQ(brush.positionRange.first, 4);
    EXPECT_EQ(brush.positionRange.count, 65546);
    EXPECT_EQ(brush.normalRange.first, 1);   // normal = vertex mod 3
    EXPECT_EQ(brush.normalRange.count, 2);
    EXPECT_TRUE(brush.tangentRange.IsEmpty());
    const std::vector<std::array<int32_t, 3>> expected = {{1, 4, 65536}, {2, 4 + 65536, 10}};
    EXPECT_EQ(BufferRangesOf(brush), expected);
    EXPECT_EQ(brush.planeRange.first, 2);
    EXPECT_EQ(brush.planeRange.count, 2);
    ASSERT_EQ(brush.planes.count, 2);
    EXPECT_EQ(brush.planes[0], map.planes[2]);
    EXPECT_EQ(brush.planes[1], map.planes[3]);
}

TEST_F(MapGroupRangesTest, RangesPlanesAndLogLinesPerGroup)
{
    MapFile map;
    FillRangeMap(map, 20, {4, 8, 8},
                 {{{{0, 1, 3}}, -1}, {{}, 0}, {{{12, 19, 13}}, -1}, {{{9, 4, 6}, {5, 5, 7}}, 1}});
    ClearLines();
    ASSERT_TRUE(map.BuildGroupRanges());
    const std::vector<std::string> expected = {
        "brush 0 ranges: pvert 0, 4 vert 0, 4 norm 0, 2 tang 0, 0",
        "brush 2 ranges: pvert 12, 8 vert 12, 8 norm 0, 2 tang 0, 0",
        "brush 3 ranges: pvert 4, 6 vert 4, 6 norm 0, 3 tang 0, 0",
    };
    EXPECT_EQ(Lines(), expected);
    // No polys: nothing at all.
    EXPECT_TRUE(map.groups[1].packedRange.IsEmpty());
    EXPECT_TRUE(map.groups[1].bufferRanges.IsEmpty());
    // Planes -1: an empty range, no copy.
    EXPECT_TRUE(map.groups[2].planeRange.IsEmpty());
    EXPECT_TRUE(map.groups[2].planes.IsEmpty());
    EXPECT_EQ(BufferRangesOf(map.groups[2]), (std::vector<std::array<int32_t, 3>>{{2, 12, 8}}));
    // Group 3 starts at buffer 1 (at 4) and ends inside it.
    EXPECT_EQ(BufferRangesOf(map.groups[3]), (std::vector<std::array<int32_t, 3>>{{1, 4, 6}}));
    EXPECT_EQ(map.groups[3].planeRange.first, 1);
    EXPECT_EQ(map.groups[3].planeRange.count, 2);
}

TEST_F(MapGroupRangesTest, EmptyBuffersAtTheEndOfTheTableEndTheWalk)
{
    // A map still being built: the last vertices are in no buffer yet, and
    // two empty buffers close the table.
    MapFile map;
    FillRangeMap(map, 14, {4, 6, 0, 0}, {{{{0, 1, 2}}, -1}, {{{4, 13, 5}}, -1}});
    ASSERT_TRUE(map.BuildGroupRanges());
    const std::vector<std::array<int32_t, 3>> expected = {{1, 4, 6}, {2, 10, 0}, {3, 10, 0}};
    EXPECT_EQ(BufferRangesOf(map.groups[1]), expected);
}

TEST_F(MapGroupRangesTest, AGroupStartingInsideTheLastBufferStaysInsideThePackedVertices)
{
    // The export starts every group on a buffer boundary; a file need not.
    // Group 1 starts 6 vertices into the last buffer of 8: taking the
    // buffer's size from there would name 2 vertices past the end.
    MapFile map;
    FillRangeMap(map, 12, {4, 8}, {{{{0, 1, 2}}, -1}, {{{10, 11, 10}}, -1}});
    ASSERT_TRUE(map.BuildGroupRanges());
    EXPECT_EQ(BufferRangesOf(map.groups[1]), (std::vector<std::array<int32_t, 3>>{{1, 10, 2}}));

    // One starting inside buffer 1 and running into buffer 2 gets a range in each, each inside its buffer.
    MapFile across;
    FillRangeMap(across, 20, {4, 8, 8}, {{{{0, 1, 2}}, -1}, {{{10, 15, 12}}, -1}});
    ASSERT_TRUE(across.BuildGroupRanges());
    EXPECT_EQ(BufferRangesOf(across.groups[1]), (std::vector<std::array<int32_t, 3>>{{1, 10, 2}, {2, 12, 4}}));
}

TEST_F(MapGroupRangesTest, RangesGrowByTheirRule)
{
    struct Case {
        std::vector<int32_t> indices;
        int32_t first, count;
    };
    const Case cases[] = {
        {{}, 0, 0},          {{-1, -5}, 0, 0},        {{7}, 7, 1},        {{7, 3}, 3, 5},
        {{7, 9}, 7, 3},      {{7, 7, 8}, 7, 2},       {{5, -1, 2, 9}, 2, 8},
    };
    for (const Case& c : cases) {
        MapIndexRange range;
        for (int32_t index : c.indices)
            range.Extend(index);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.count, c.count);
    }
}

TEST_F(MapGroupRangesTest, SortObjectsPutsBrushesFirstInTheirOrder)
{
    Ref<Core::Package> heap(static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass())));
    Core::Object* lightA = MapTest::AddObject<Engine::Light>(*heap);
    Core::Object* brushA = MapTest::AddObject<Engine::Brush>(*heap);
    Core::Object* lightB = MapTest::AddObject<Engine::Light>(*heap);
    Core::Object* brushB = MapTest::AddObject<Engine::Mover>(*heap);
    MapFile::SortObjects(heap->children.items, heap->children.count);
    const std::vector<Core::Object*> expected = {brushA, brushB, lightA, lightB};
    EXPECT_EQ(std::vector<Core::Object*>(heap->children.begin(), heap->children.end()), expected);
}

TEST_F(MapGroupRangesTest, SortObjectsIsAStableSortByBrushFirst)
{
    Ref<Core::Package> heap(static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass())));
    std::mt19937 random(8000);
    for (int32_t i = 0; i < 8000; ++i) {
        switch (random() % 4) {
        case 0: MapTest::AddObject<Engine::Brush>(*heap); break;
        case 1: MapTest::AddObject<Engine::Mover>(*heap); break;
        case 2: MapTest::AddObject<Engine::Light>(*heap); break;
        default: MapTest::AddObject<Engine::MapInfo>(*heap); break;
        }
    }
    std::vector<Core::Object*> expected(heap->children.begin(), heap->children.end());
    const ClassDesc* brushClass = Engine::Brush::StaticClass();
    std::stable_sort(expected.begin(), expected.end(), [brushClass](Core::Object* a, Core::Object* b) {
        return a->IsA(brushClass) && !b->IsA(brushClass);
    });
    MapFile::SortObjects(heap->children.items, heap->children.count);
    EXPECT_TRUE(std::vector<Core::Object*>(heap->children.begin(), heap->children.end()) == expected);
}
