// Fingerprints of whole trees (nodes, leaves, leaf elements, statistics),
// recorded from the build that sorted every node's events afresh: any change
// to how the build orders its work must leave every tree bit for bit the
// same, also with an element split that shrinks the other axes.
#include <gtest/gtest.h>

#include "core/containers/Hash.h"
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

TEST(KdTreeFingerprintTest, TreesStayBitForBitTheSame)
{
    uint32_t seed = 101;
    for (const KdFingerprintCase& c : kKdFingerprintCases) {
        SCOPED_TRACE(c.name);
        Tree tree(kKdTreeMargin);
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

}  // namespace
