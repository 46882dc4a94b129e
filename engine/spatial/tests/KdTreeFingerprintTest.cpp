// Fingerprints of whole trees (nodes, leaves, leaf elements, statistics),
// recorded from the build that sorted every node's events afresh: any change
// to how the build orders its work must leave every tree bit for bit the
// same, also with an element split that shrinks the other axes.
#include <gtest/gtest.h>

#include "core/containers/Hash.h"
#include "core/tests/GlobalJobsTest.h"
#include "engine/spatial/tests/KdTreeReference.h"

namespace {

using Tree = KdTree3<int32_t>;

uint32_t KdFingerprint(const Tree& tree)
{
    const KdTreeStatistics& s = tree.statistics;
    const uint32_t parts[] = {
        HashBytes(tree.nodes.items, size_t(tree.nodes.count) * sizeof(KdTreeNode)),
        HashBytes(tree.leafs.items, size_t(tree.leafs.count) * sizeof(KdTreeLeaf)),
        HashBytes(tree.leafElements.items, size_t(tree.leafElements.count) * sizeof(int32_t)),
        uint32_t(s.maxDepth),
        uint32_t(s.maxLeafElements),
        uint32_t(s.leafDepthSum),
        uint32_t(s.memoryBytes),
    };
    return HashBytes(parts, sizeof(parts));
}

// The element is the diagonal of its box, from minv to maxv; each half is the
// box of the diagonal's piece on its side, so a cut narrows all three axes
// (as a triangle's halves do).
bool KdSplitDiagonal(float position, int32_t axis, const Geom::Box3& box, const int32_t&, Geom::Box3* halves)
{
    const float low = KdAxisCoordinate(box.minv, axis);
    const float high = KdAxisCoordinate(box.maxv, axis);
    const float t = (position - low) / (high - low);
    Geom::Vec3 cut = box.minv + (box.maxv - box.minv) * t;
    KdAxisCoordinate(cut, axis) = position;
    halves[0] = Geom::Box3(box.minv, cut);
    halves[1] = Geom::Box3(cut, box.maxv);
    return true;
}

struct KdFingerprintCase {
    const char* name;
    KdBoxShape shape;
    int32_t count;
    int32_t maxLeaf;
    bool diagonalSplit;
    uint32_t fingerprint;
};

constexpr KdFingerprintCase kKdFingerprintCases[] = {
    {"uniform, leaves of 2", KdBoxShape::kUniform, 3000, 2, false, 0x803d7bdbu},
    {"uniform, leaves of 8", KdBoxShape::kUniform, 3000, 8, false, 0x4566589eu},
    {"around the origin", KdBoxShape::kAroundTheOrigin, 2000, 2, false, 0x851cc7acu},
    {"clustered", KdBoxShape::kClustered, 2000, 2, false, 0x6fec16ccu},
    {"flat", KdBoxShape::kFlat, 2000, 2, false, 0x6520e3beu},
    {"long, leaves of 16", KdBoxShape::kLong, 2000, 16, false, 0xac114750u},
    {"uniform, diagonal split", KdBoxShape::kUniform, 3000, 2, true, 0xb3fe62c5u},
    {"long, diagonal split", KdBoxShape::kLong, 2000, 8, true, 0x8d74414fu},
    {"on a lattice", KdBoxShape::kGrid, 3000, 2, false, 0xfb5db56eu},
    {"on a lattice, diagonal split", KdBoxShape::kGrid, 3000, 8, true, 0xf666b98du},
};

void KdCheckFingerprints(bool parallel)
{
    uint32_t seed = 101;
    for (const KdFingerprintCase& c : kKdFingerprintCases) {
        SCOPED_TRACE(c.name);
        Tree tree(kKdTreeMargin);
        tree.parallelBuild = parallel;
        const std::vector<Geom::Box3> boxes = KdRandomBoxes(c.shape, c.count, seed++);
        for (size_t i = 0; i < boxes.size(); ++i)
            ASSERT_TRUE(tree.AddElement(boxes[i], int32_t(i)));
        if (c.diagonalSplit) {
            ASSERT_TRUE(tree.elementSplit.BindFunction(&KdSplitDiagonal));
        }
        ASSERT_TRUE(tree.Build(c.maxLeaf, false));
        EXPECT_GT(tree.nodes.count, 100);
        EXPECT_EQ(KdFingerprint(tree), c.fingerprint) << std::hex << KdFingerprint(tree);
    }
}

TEST(KdTreeFingerprintTest, TreesStayBitForBitTheSame) { KdCheckFingerprints(false); }

class KdParallelBuildTest : public GlobalJobsTest {};

// Subtrees built on the workers are spliced back in the order one thread
// builds them, leaves shared as they meet: the same trees, bit for bit.
TEST_F(KdParallelBuildTest, TreesStayBitForBitTheSame) { KdCheckFingerprints(true); }

// Large enough that the top nodes sweep their three axes on workers while
// subtrees already build: the tree one thread builds, also where a lattice
// makes splits on different axes cost the same.
TEST_F(KdParallelBuildTest, LargeTreesStayThoseOneThreadBuilds)
{
    struct Case {
        const char* name;
        KdBoxShape shape;
        int32_t maxLeaf;
        bool diagonalSplit;
    };
    const Case cases[] = {
        {"uniform", KdBoxShape::kUniform, 2, false},
        {"on a lattice", KdBoxShape::kGrid, 2, false},
        {"clustered, diagonal split", KdBoxShape::kClustered, 8, true},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Geom::Box3> boxes = KdRandomBoxes(c.shape, 20000, seed++);
        uint32_t fingerprints[2] = {0, 0};
        for (int32_t parallel = 0; parallel < 2; ++parallel) {
            Tree tree(kKdTreeMargin);
            tree.parallelBuild = parallel != 0;
            for (size_t i = 0; i < boxes.size(); ++i)
                ASSERT_TRUE(tree.AddElement(boxes[i], int32_t(i)));
            if (c.diagonalSplit) {
                ASSERT_TRUE(tree.elementSplit.BindFunction(&KdSplitDiagonal));
            }
            ASSERT_TRUE(tree.Build(c.maxLeaf, false));
            fingerprints[parallel] = KdFingerprint(tree);
        }
        EXPECT_EQ(fingerprints[1], fingerprints[0]);
    }
}

struct KdPairCase {
    const char* name;
    KdBoxShape shape;
    int32_t firstMaxLeaf;
    int32_t secondMaxLeaf;
    bool diagonalSplit;
    bool sameElements;                           // else the second tree lacks every tenth element
    float secondTraversalCost;
};

constexpr KdPairCase kKdPairCases[] = {
    {"leaves of 8 and 16", KdBoxShape::kGrid, 8, 16, true, true, 1.5f},
    {"leaves of 16 and 2", KdBoxShape::kUniform, 16, 2, false, true, 1.5f},
    {"equal leaf sizes", KdBoxShape::kClustered, 8, 8, false, true, 1.5f},
    {"long, diagonal split", KdBoxShape::kLong, 2, 8, true, true, 1.5f},
    {"other elements", KdBoxShape::kGrid, 8, 16, true, false, 1.5f},
    {"other costs", KdBoxShape::kFlat, 8, 16, false, true, 3.0f},
};

void KdFillPairTree(Tree& tree, const KdPairCase& c, const std::vector<Geom::Box3>& boxes, bool second)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        if (!second || c.sameElements || i % 10 != 0) {
            ASSERT_TRUE(tree.AddElement(boxes[i], int32_t(i)));
        }
    if (c.diagonalSplit) {
        ASSERT_TRUE(tree.elementSplit.BindFunction(&KdSplitDiagonal));
    }
    if (second)
        tree.traversalCost = c.secondTraversalCost;
}

void KdCheckPairBuilds(bool parallel)
{
    uint32_t seed = 301;
    for (const KdPairCase& c : kKdPairCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Geom::Box3> boxes = KdRandomBoxes(c.shape, 2500, seed++);
        Tree first(kKdTreeMargin), second(kKdTreeMargin), firstAlone(kKdTreeMargin), secondAlone(kKdTreeMargin);
        first.parallelBuild = second.parallelBuild = parallel;
        KdFillPairTree(first, c, boxes, false);
        KdFillPairTree(second, c, boxes, true);
        KdFillPairTree(firstAlone, c, boxes, false);
        KdFillPairTree(secondAlone, c, boxes, true);
        ASSERT_TRUE(Tree::BuildPair(first, c.firstMaxLeaf, second, c.secondMaxLeaf, true));
        ASSERT_TRUE(firstAlone.Build(c.firstMaxLeaf, true));
        ASSERT_TRUE(secondAlone.Build(c.secondMaxLeaf, true));
        EXPECT_GT(first.nodes.count, 100);
        EXPECT_EQ(KdFingerprint(first), KdFingerprint(firstAlone));
        EXPECT_EQ(KdFingerprint(second), KdFingerprint(secondAlone));
        EXPECT_EQ(first.statistics.meanLeafDepth, firstAlone.statistics.meanLeafDepth);
        EXPECT_EQ(second.statistics.meanLeafElements, secondAlone.statistics.meanLeafElements);
        EXPECT_EQ(second.bounds, secondAlone.bounds);
        EXPECT_EQ(second.queryContexts[0].stamps.count, second.elementIds.count);
    }
}

TEST(KdTreeFingerprintTest, PairBuildsAsTwoBuilds) { KdCheckPairBuilds(false); }
TEST_F(KdParallelBuildTest, PairBuildsAsTwoBuilds) { KdCheckPairBuilds(true); }

TEST(KdTreeFingerprintTest, PairBuildFreesBothBoxListsUnlessKept)
{
    const std::vector<Geom::Box3> boxes = KdRandomBoxes(KdBoxShape::kUniform, 200, 7);
    Tree first(kKdTreeMargin), second(kKdTreeMargin);
    for (size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_TRUE(first.AddElement(boxes[i], int32_t(i)));
        ASSERT_TRUE(second.AddElement(boxes[i], int32_t(i)));
    }
    ASSERT_TRUE(Tree::BuildPair(first, 2, second, 8, false));
    EXPECT_EQ(first.elementBoxes.count, 0);
    EXPECT_EQ(second.elementBoxes.count, 0);
    EXPECT_GT(second.leafs.count, 1);
}

}  // namespace
