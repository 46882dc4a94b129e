// The real T3D maps of the shared test data imported as the converter imports
// them, then run through the map compiler's later stages: the BSP build with
// portals, zones and portal flow (the exact visibility pass would take many
// minutes emulated) must leave a tree that holds together (the invariants of
// a full build) and whose points, segments and leaf sets agree, and the
// compiled-map export must write a file that loads back with the tree's
// tables. Skipped where the shared test data is absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/editor/EdMap.h"
#include "engine/resources/map/MapFile.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealMapImport.h"
#include "tools/converter/tests/RealT3dMaps.h"

namespace {

// Under AddressSanitizer the conversion is several times slower: the large
// real maps are left to the normal build there.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintmax_t kLargestCompiledMapBytes = 2u << 20;
#else
constexpr uintmax_t kLargestCompiledMapBytes = UINTMAX_MAX;
#endif

// The invariants every full build leaves.
void ExpectWholeTree(const BspTree& tree)
{
    const int32_t leafCount = tree.leafs.count;
    for (int32_t i = 0; i < tree.nodes.count; ++i) {
        const BspNode& node = tree.nodes[i];
        if (node.leaf >= 0) {
            ASSERT_LT(node.leaf, leafCount) << i;
            EXPECT_EQ(tree.leafs[node.leaf].node, i) << i;
        } else if (!node.IsLeafOrEmpty()) {
            EXPECT_GE(node.front, 0) << i;
        }
    }
    int32_t visportal = 0;
    for (int32_t l = 0; l < leafCount; ++l) {
        const BspLeaf& leaf = tree.leafs[l];
        ASSERT_EQ(leaf.portals.count, leaf.visportals.count) << l;
        for (int32_t k = 0; k < leaf.visportals.count; ++k) {
            ASSERT_EQ(leaf.visportals[k], visportal) << l;   // grouped in leaf order
            const BspVisPortal& v = tree.visportals[visportal++];
            EXPECT_EQ(v.fromLeaf, l);
            EXPECT_EQ(v.portal, leaf.portals[k]) << l;
            EXPECT_EQ(v.side, uint8_t(leaf.portalSides.Test(k))) << l;
            EXPECT_EQ(v.vis.BitCount(), leafCount);
        }
        EXPECT_EQ(leaf.pvs.BitCount(), leafCount) << l;
        EXPECT_TRUE(leaf.pvs.Test(l)) << l;
        for (int32_t p = 1; p < leaf.polys.count; ++p)
            EXPECT_LT(leaf.polys[p - 1], leaf.polys[p]) << l;
    }
    EXPECT_EQ(visportal, tree.visportals.count);
    for (const BspZone& zone : tree.zones)
        EXPECT_EQ(zone.leafs.BitCount(), leafCount);
}

// A point of a leaf's cell at least kCellDepth behind each of its faces,
// drawn as a weighted mean of the corners; false when the draw misses.
constexpr float kCellDepth = 0.01f;

bool DeepPointInLeaf(const BspLeaf& leaf, std::mt19937& random, Geom::Vec3& point)
{
    if (leaf.volumeVerts.count == 0)
        return false;
    point = BspTest::RandomPointInLeaf(leaf, random);
    for (const Geom::Plane3& face : leaf.volumePlanes)
        if (Geom::Dot(face.n, point) + face.d > -kCellDepth)
            return false;
    return true;
}

// A point deep in a leaf's cell finds that leaf; two such points that the
// segment test finds in sight of each other have each other's leaf in their
// leaf sets.
void ExpectPointsAndSightLinesAgree(const BspTree& tree)
{
    std::mt19937 random(5);
    std::vector<Geom::Vec3> deep(size_t(tree.leafs.count));
    std::vector<int32_t> placed;
    for (int32_t l = 0; l < tree.leafs.count; ++l) {
        if (!DeepPointInLeaf(tree.leafs[l], random, deep[size_t(l)]))
            continue;
        placed.push_back(l);
        EXPECT_EQ(tree.FindLeaf(deep[size_t(l)], 0), l);
    }
    EXPECT_GE(placed.size() * 2, size_t(tree.leafs.count)) << "most cells hold a deep point";
    if (placed.empty())
        return;
    std::uniform_int_distribution<size_t> pick(0, placed.size() - 1);
    int32_t open = 0;
    for (int32_t k = 0; k < 4000; ++k) {
        const int32_t a = placed[pick(random)], b = placed[pick(random)];
        if (tree.SegmentBlocked(deep[size_t(a)], deep[size_t(b)], 0, nullptr))
            continue;
        ++open;
        EXPECT_TRUE(tree.leafs[a].pvs.Test(b)) << a << " sees " << b;
        EXPECT_TRUE(tree.leafs[b].pvs.Test(a)) << b << " sees " << a;
    }
    EXPECT_GT(open, 0);
}

std::vector<int32_t> SetBits(const BitSet& set)
{
    std::vector<int32_t> bits;
    for (int32_t i = set.FindNext(0); i >= 0; i = set.FindNext(i + 1))
        bits.push_back(i);
    return bits;
}

std::vector<int32_t> StoredBits(const MapFile& map, int32_t offset, int32_t length)
{
    std::vector<int32_t> bits;
    PvsIterator it = map.BeginPvs(offset, length);
    for (int32_t i = it.Next(); i >= 0; i = it.Next())
        bits.push_back(i);
    return bits;
}

// Every packed set of the compiled map reads back as the tree's set.
void ExpectSameSets(const BspTree& tree, const MapFile& map)
{
    ASSERT_EQ(map.leafs.count, tree.leafs.count);
    for (int32_t l = 0; l < tree.leafs.count; ++l)
        EXPECT_EQ(StoredBits(map, map.leafs[l].pvsOffset, map.leafs[l].pvsLength), SetBits(tree.leafs[l].pvs)) << l;
    ASSERT_EQ(map.visPortals.count, tree.visportals.count);
    for (int32_t v = 0; v < tree.visportals.count; ++v)
        EXPECT_EQ(StoredBits(map, map.visPortals[v].pvsOffset, map.visPortals[v].pvsLength),
                  SetBits(tree.visportals[v].vis))
            << v;
    ASSERT_EQ(map.zones.count, tree.zones.count);
    for (int32_t z = 0; z < tree.zones.count; ++z)
        EXPECT_EQ(StoredBits(map, map.zones[z].pvsOffset, map.zones[z].pvsLength), SetBits(tree.zones[z].leafs)) << z;
}

}  // namespace

class RealMapCompile : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealMapCompile, BspBuildHoldsTogetherAndExportsLoadBack)
{
    ImportedRealMap imported(GetParam());
    ASSERT_EQ(imported.exitCode, kExitSuccess) << imported.errors;
    EdMap& map = imported.map;


    map.BuildBsp(0, 0, 0);
    ExpectWholeTree(map.bsp);
    ExpectPointsAndSightLinesAgree(map.bsp);

    MemoryStream compiled;
    ASSERT_TRUE(map.ExportCompiledMap(compiled, 0));
    ASSERT_TRUE(compiled.Rewind());
    MapFile loaded;
    loaded.objectHook = map.mapPackage->hook;   // script values load through the module
    ASSERT_TRUE(loaded.Load(compiled, true, false));
    EXPECT_EQ(loaded.bspNodes.count, map.bsp.nodes.count);
    EXPECT_EQ(loaded.portals.count, map.bsp.portals.count);
    EXPECT_EQ(loaded.zonePortals.count, map.bsp.zonePortals.count);
    ExpectSameSets(map.bsp, loaded);
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, RealMapCompile, ::testing::ValuesIn(RealT3dMaps(kLargestCompiledMapBytes)),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealMapCompile);
