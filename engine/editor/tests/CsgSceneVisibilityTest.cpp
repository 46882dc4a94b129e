// The exact visibility of a carved world (rooms, corridors, pillars, rotated
// prisms, built by the CSG) against sight lines: a segment between points of
// two leafs whose neighbourhood is open (the same segment moved by 0.1 in any
// of many directions stays open and keeps its end leafs) must be in the
// first leaf's visible set. Thinner openings may be lost: windings of area
// 0.01 or less count as closed.
#include <cmath>
#include <random>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using BspTest::RandomPointInLeaf;

constexpr float kOpenRadius = 0.1f;
constexpr int32_t kNeighbourSegments = 24;

// The segment a-b moved by kOpenRadius in many directions stays open and in
// the leafs of its ends.
bool OpenAround(const BspTree& tree, const Vec3& a, int32_t leafA, const Vec3& b, int32_t leafB,
                std::mt19937& random)
{
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    for (int32_t t = 0; t < kNeighbourSegments;) {
        Vec3 offset(component(random), component(random), component(random));
        const float lengthSq = Geom::Dot(offset, offset);
        if (lengthSq > 1.0f || lengthSq < 1e-6f)
            continue;
        ++t;
        offset = offset * (kOpenRadius / std::sqrt(lengthSq));
        if (tree.SegmentBlocked(a + offset, b + offset, 0, nullptr) || tree.FindLeaf(a + offset, 0) != leafA ||
            tree.FindLeaf(b + offset, 0) != leafB)
            return false;
    }
    return true;
}

TEST_F(MapTest, OpenSightLinesOfACarvedWorldAreVisible)
{
    AddGeneratedScene(*map, 5, 10);
    map->BuildCsgWorld();
    JobSystem::Global()->Start(1);
    map->BuildBsp(1, 0, 0);
    const BspTree& tree = map->bsp;
    ASSERT_GT(tree.leafs.count, 20);

    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> pick(0, tree.leafs.count - 1);
    int32_t open = 0;
    for (int32_t k = 0; k < 20000; ++k) {
        const int32_t a = pick(random), b = pick(random);
        if (tree.leafs[a].volumeVerts.count == 0 || tree.leafs[b].volumeVerts.count == 0)
            continue;
        const Vec3 pa = RandomPointInLeaf(tree.leafs[a], random), pb = RandomPointInLeaf(tree.leafs[b], random);
        if (tree.FindLeaf(pa, 0) != a || tree.FindLeaf(pb, 0) != b || tree.SegmentBlocked(pa, pb, 0, nullptr) ||
            !OpenAround(tree, pa, a, pb, b, random))
            continue;
        ++open;
        EXPECT_TRUE(tree.leafs[a].pvs.Test(b)) << "leaf " << a << " sees " << b;
    }
    EXPECT_GT(open, 300) << "the scene must test sight lines";
}

}  // namespace
