// The tree's shape in the cases that decide it: small sets, inseparable
// elements, straddlers, shared leaves, empty trees, the margin, the freed
// boxes, elements whose boxes end before they start and a refusing element
// split.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LiveBytes.h"
#include "engine/spatial/tests/KdTreeReference.h"

namespace {

using Tree = KdTree3<int32_t>;

Geom::Box3 KdBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Geom::Box3(Geom::Vec3(x0, y0, z0), Geom::Vec3(x1, y1, z1));
}

// Ids start at 100 while leaves store element numbers from 0, so a test that confuses the two
// fails. A failed assertion here returns only from this helper, not from the calling test.
void AddAll(Tree& tree, const std::vector<Geom::Box3>& boxes)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        ASSERT_TRUE(tree.AddElement(boxes[i], int32_t(100 + i)));
}

// Copies the leaf's range out of the element list that all leaves share, in stored order. The
// reference must be a leaf reference, not a node index.
std::vector<int32_t> KdLeafList(const Tree& tree, int32_t reference)
{
    const KdTreeLeaf& leaf = tree.leafs[Tree::LeafOfReference(reference)];
    return std::vector<int32_t>(tree.leafElements.items + leaf.first, tree.leafElements.items + leaf.first + leaf.count);
}

// Every element number reached under child reference, with the leaf
// references met on the way (a leaf may be met more than once).
void KdCollect(const Tree& tree, int32_t reference, std::set<int32_t>& elements, std::vector<int32_t>& leafRefs)
{
    // References from 0 up are node indices and negative ones are leaves. The set merges an
    // element found on both sides, while leafRefs keeps repeats so that callers can compare
    // references with leaf records.
    if (reference >= 0) {
        KdCollect(tree, tree.nodes[reference].below, elements, leafRefs);
        KdCollect(tree, tree.nodes[reference].above, elements, leafRefs);
        return;
    }
    ASSERT_TRUE(Tree::IsLeafReference(reference));
    leafRefs.push_back(reference);
    for (int32_t e : KdLeafList(tree, reference))
        elements.insert(e);
}

// Splits strictly inside each node's box, all the way down.
void KdExpectSplitsInside(const Tree& tree, int32_t reference, Geom::Box3 box)
{
    // A leaf has no split to check. Callers should make sure the root really splits: a tree of one
    // leaf has a root with split 0, which need not lie inside the bounds.
    if (reference < 0)
        return;
    const KdTreeNode& node = tree.nodes[reference];
    // Strict on both ends, because a split on a face would leave one child with the node's whole
    // box and make no progress.
    EXPECT_GT(node.split, KdAxisCoordinate(box.minv, node.axis));
    EXPECT_LT(node.split, KdAxisCoordinate(box.maxv, node.axis));
    // The children keep the node's box except on the split axis: 0 to 10 split at 4 gives 0 to 4
    // and 4 to 10.
    Geom::Box3 below = box;
    Geom::Box3 above = box;
    KdAxisCoordinate(below.maxv, node.axis) = node.split;
    KdAxisCoordinate(above.minv, node.axis) = node.split;
    KdExpectSplitsInside(tree, node.below, below);
    KdExpectSplitsInside(tree, node.above, above);
}

// Even a single leaf gets a root node above it, with both children set to -2, the reference of
// leaf 0. The boxes have gaps between them and could be separated, so it is the leaf limit that
// stops the build. Two of the cases sit exactly on that limit.
TEST(KdTreeBuildTest, UpToMaxLeafElementsBuildOneLeafReferencedTwice)
{
    struct Case {
        int32_t elements;
        int32_t maxLeaf;
    };
    for (const Case c : {Case{0, 8}, Case{1, 8}, Case{8, 8}, Case{2, 2}}) {
        SCOPED_TRACE(c.elements);
        Tree tree(kKdTreeMargin);
        for (int32_t i = 0; i < c.elements; ++i)
            ASSERT_TRUE(tree.AddElement(KdBox(float(i * 3), 0, 0, float(i * 3 + 1), 1, 1), i));
        ASSERT_TRUE(tree.Build(c.maxLeaf, true));
        ASSERT_EQ(tree.nodes.count, 1);
        EXPECT_EQ(tree.nodes[0].split, 0.0f);
        EXPECT_EQ(tree.nodes[0].axis, 0);
        EXPECT_EQ(tree.nodes[0].below, -2);
        EXPECT_EQ(tree.nodes[0].above, -2);
        ASSERT_EQ(tree.leafs.count, 1);
        EXPECT_EQ(tree.leafs[0].first, 0);
        EXPECT_EQ(tree.leafs[0].count, c.elements);
        // The root itself is not counted as a level of its own: a leaf directly below it has depth
        // 1.
        EXPECT_EQ(tree.statistics.maxDepth, 1);
        EXPECT_EQ(tree.statistics.maxLeafElements, c.elements);
        EXPECT_EQ(tree.statistics.meanLeafDepth, 1.0f);
        // Ids equal element numbers here, and an unsplit leaf lists its elements in the order they
        // were added.
        for (int32_t i = 0; i < c.elements; ++i)
            EXPECT_EQ(tree.leafElements[i], i);
    }
}

// Any plane through these boxes would put all 20 on both sides, so splitting gains nothing. The
// leaf limit of 2 is a target that the build may exceed, not a guarantee.
TEST(KdTreeBuildTest, IdenticalBoxesStayInOneLeafBeyondMaxLeaf)
{
    Tree tree(kKdTreeMargin);
    AddAll(tree, std::vector<Geom::Box3>(20, KdBox(1, 2, 3, 4, 5, 6)));
    ASSERT_TRUE(tree.Build(2, true));
    ASSERT_EQ(tree.leafs.count, 1);
    EXPECT_EQ(tree.leafs[0].count, 20);
    EXPECT_EQ(tree.nodes.count, 1);
    EXPECT_EQ(tree.statistics.maxLeafElements, 20);
}

// Two clusters far apart and one long element across both.
std::vector<Geom::Box3> KdTwoClustersAndABridge()
{
    std::vector<Geom::Box3> boxes;
    // Even element numbers form the cluster at x = 0 and odd ones the cluster at x = 99. The tests
    // use 0 and 1 as one sample of each.
    for (int32_t i = 0; i < 6; ++i) {
        const float y = float(i);
        boxes.push_back(KdBox(0, y, 0, 1, y + 0.5f, 1));
        boxes.push_back(KdBox(99, y, 0, 100, y + 0.5f, 1));
    }
    // Comes last, as element 12. It spans the whole x range, so every split on x between the
    // clusters cuts it.
    boxes.push_back(KdBox(0, 2.2f, 0, 100, 2.4f, 1));
    return boxes;
}

TEST(KdTreeBuildTest, AStraddlingElementLandsOnBothSidesCutAtTheSplit)
{
    Tree tree(kKdTreeMargin);
    const std::vector<Geom::Box3> boxes = KdTwoClustersAndABridge();
    AddAll(tree, boxes);
    const int32_t bridge = int32_t(boxes.size()) - 1;
    struct Cut {
        float position;
        int32_t axis;
        int32_t id;
        Geom::Box3 box;
        Geom::Box3 below;
        Geom::Box3 above;
    };
    std::vector<Cut> cuts;
    // Passes the work on to the stock split and records each call, so the tree is built as usual.
    // The lambda holds cuts by reference, and cuts must outlive the build.
    ASSERT_TRUE(tree.elementSplit.BindLambda([&cuts](float position, int32_t axis, const Geom::Box3& box,
                                                     const int32_t& id, Geom::Box3* halves) {
        const bool split = Tree::SplitElementBox(position, axis, box, id, halves);
        cuts.push_back(Cut{position, axis, id, box, halves[0], halves[1]});
        return split;
    }));
    ASSERT_TRUE(tree.Build(2, true));

    const KdTreeNode root = tree.nodes[0];
    ASSERT_EQ(root.axis, 0);
    ASSERT_FALSE(cuts.empty());
    // Only the bridge crosses the gap, so the first recorded cut is the root's. The callback
    // receives the id, 100 + 12 = 112, not the element number.
    EXPECT_EQ(cuts[0].id, 100 + bridge);
    EXPECT_EQ(cuts[0].position, root.split);
    // The expected halves differ from the element's box only in the face at the split; the other
    // two axes stay whole.
    Geom::Box3 below = cuts[0].box;
    Geom::Box3 above = cuts[0].box;
    below.maxv.x = root.split;
    above.minv.x = root.split;
    EXPECT_EQ(cuts[0].below, below);
    EXPECT_EQ(cuts[0].above, above);

    std::set<int32_t> belowElements, aboveElements;
    std::vector<int32_t> leafRefs;
    // Walks each side of the root separately, so that the bridge has to turn up in both sets while
    // each cluster's sample is found on its own side.
    KdCollect(tree, root.below, belowElements, leafRefs);
    KdCollect(tree, root.above, aboveElements, leafRefs);
    EXPECT_EQ(belowElements.count(bridge), 1u);
    EXPECT_EQ(aboveElements.count(bridge), 1u);
    EXPECT_EQ(belowElements.count(0), 1u);
    EXPECT_EQ(aboveElements.count(1), 1u);
}

TEST(KdTreeBuildTest, SplitsLieStrictlyInsideTheirNodeBoxes)
{
    for (KdBoxShape shape : {KdBoxShape::kUniform, KdBoxShape::kFlat}) {
        Tree tree(kKdTreeMargin);
        AddAll(tree, KdRandomBoxes(shape, 200, 5));
        ASSERT_TRUE(tree.Build(2, true));
        // Without a real split the check below would test the placeholder split of a one-leaf
        // root.
        ASSERT_GT(tree.nodes.count, 1);
        KdExpectSplitsInside(tree, 0, tree.bounds);
    }
}

// A long element over three clusters leaves the two gaps holding it alone:
// one leaf record serves both.
TEST(KdTreeBuildTest, LeavesWithTheSameElementsShareOneRecord)
{
    // Three clusters of eight at x = 0, 50 and 100, then the bridge as element 24. The gaps, 1 to
    // 50 and 51 to 100, hold nothing but the bridge.
    std::vector<Geom::Box3> boxes;
    for (float x : {0.0f, 50.0f, 100.0f})
        for (int32_t i = 0; i < 8; ++i)
            boxes.push_back(KdBox(x, float(i), 0, x + 1, float(i) + 0.5f, 1));
    boxes.push_back(KdBox(0, 3.2f, 0, 101, 3.4f, 1));
    Tree tree(kKdTreeMargin);
    AddAll(tree, boxes);
    ASSERT_TRUE(tree.Build(2, true));

    std::set<int32_t> elements;
    std::vector<int32_t> leafRefs;
    KdCollect(tree, 0, elements, leafRefs);
    EXPECT_EQ(elements.size(), boxes.size());
    // More references than records means that at least one record is used from several places.
    EXPECT_GT(int32_t(leafRefs.size()), tree.leafs.count);
    // Inserting fails on a list seen before, so no two records may hold the same elements in the
    // same order.
    std::set<std::vector<int32_t>> lists;
    for (int32_t leaf = 0; leaf < tree.leafs.count; ++leaf)
        EXPECT_TRUE(lists.insert(KdLeafList(tree, Tree::ReferenceOfLeaf(leaf))).second) << "leaf " << leaf;
    // The distinct references match the records in number, so no record is left without a node
    // pointing to it.
    EXPECT_EQ(std::set<int32_t>(leafRefs.begin(), leafRefs.end()).size(), size_t(tree.leafs.count));
}

TEST(KdTreeBuildTest, EveryBoxGrowsByTheMarginAndEmptyBoxesStayEmpty)
{
    Tree tree(kKdTreeMargin);
    ASSERT_TRUE(tree.AddElement(KdBox(1, 2, 3, 4, 5, 6), 7));
    // Growing the empty box would move its corners, and it would no longer equal a default box. It
    // is still added as an element and keeps its number.
    ASSERT_TRUE(tree.AddElement(Geom::Box3(), 8));
    // A NaN coordinate is refused before anything is stored: boxes and ids both stay at 2 and so
    // remain in step.
    EXPECT_FALSE(tree.AddElement(KdBox(0, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(), 1), 9));
    ASSERT_EQ(tree.elementBoxes.count, 2);
    EXPECT_EQ(tree.elementBoxes[0], KdBox(1 - 1e-4f, 2 - 1e-4f, 3 - 1e-4f, 4 + 1e-4f, 5 + 1e-4f, 6 + 1e-4f));
    EXPECT_TRUE(tree.elementBoxes[1].IsEmpty());
    EXPECT_EQ(tree.elementBoxes[1], Geom::Box3());
    ASSERT_EQ(tree.elementIds.count, 2);
    EXPECT_EQ(tree.elementIds[1], 8);
}

TEST(KdTreeBuildTest, BoxesAreFreedUnlessKept)
{
    for (bool keep : {false, true}) {
        Tree tree(kKdTreeMargin);
        AddAll(tree, KdRandomBoxes(KdBoxShape::kUniform, 50, 3));
        ASSERT_TRUE(tree.Build(2, keep));
        EXPECT_EQ(tree.elementBoxes.count, keep ? 50 : 0);
        // A null pointer shows that the memory itself was released, not merely that the count was
        // set to 0.
        EXPECT_EQ(tree.elementBoxes.items == nullptr, !keep);
        // Ids and bounds survive in either case; only the element boxes are optional after a
        // build.
        EXPECT_EQ(tree.elementIds.count, 50);
        EXPECT_EQ(tree.bounds.IsEmpty(), false);
    }
}

// No elements still give a root and a leaf record of count 0, the same shape as any other small
// set.
TEST(KdTreeBuildTest, AnEmptyTreeBuildsOneEmptyLeafReferencedTwice)
{
    Tree tree(kKdTreeMargin);
    ASSERT_TRUE(tree.Build(8, false));
    ASSERT_EQ(tree.nodes.count, 1);
    EXPECT_EQ(tree.nodes[0].below, -2);
    EXPECT_EQ(tree.nodes[0].above, -2);
    ASSERT_EQ(tree.leafs.count, 1);
    EXPECT_EQ(tree.leafs[0].count, 0);
    EXPECT_EQ(tree.leafElements.count, 0);
    EXPECT_TRUE(tree.bounds.IsEmpty());
    EXPECT_EQ(tree.statistics.meanLeafElements, 0.0f);
}

// A death test matches its pattern against the child's stderr, so the log has to be sent there for
// the assertion message to be seen.
void KdPrintLogLineToStderr(const String& line) { std::fprintf(stderr, "%s\n", line.CStr()); }

bool KdRefuseSplit(float, int32_t, const Geom::Box3&, const int32_t&, Geom::Box3*) { return false; }

TEST(KdTreeBuildDeathTest, ARefusedElementSplitEndsTheProcess)
{
    // The statement runs in a child process, so the core set up there and the log callback do not
    // reach other tests. The callback must be added before Build, which logs the message. The
    // bridge is what makes the build ask for an element split at all.
    EXPECT_EXIT(
        {
            Core::Init(nullptr);
            LogCallback callback;
            callback.BindFunction(&KdPrintLogLineToStderr);
            Log::Get()->AddCallback(callback);
            Tree tree(kKdTreeMargin);
            for (const Geom::Box3& box : KdTwoClustersAndABridge())
                tree.AddElement(box, 0);
            tree.elementSplit.BindFunction(&KdRefuseSplit);
            tree.Build(2, true);
        },
        ::testing::ExitedWithCode(1), "Assertion failed: 0 && \"can't split elem\" at line [0-9]+ in file");
}

// Random boxes with every fourth one replaced by the empty box, or turned
// inside out on y: such an element's box ends before it starts.
std::vector<Geom::Box3> KdBoxesWithInvertedOnes(bool emptyBoxes, uint32_t seed)
{
    // A fixed seed gives the same boxes on each call, so a failure can be repeated.
    std::mt19937 random{seed};
    std::uniform_real_distribution<float> place(-10.0f, 10.0f);
    std::vector<Geom::Box3> boxes;
    for (int32_t i = 0; i < 45; ++i) {
        Geom::Box3 box;
        box.AddPoint(Geom::Vec3(place(random), place(random), place(random)));
        box.AddPoint(Geom::Vec3(place(random), place(random), place(random)));
        // Replaces elements 0, 4, up to 44, which is 12 of the 45. The points are drawn first in
        // either case, so for one seed the other 33 boxes are the same for both kinds.
        if (i % 4 == 0 && emptyBoxes)
            box = Geom::Box3();
        else if (i % 4 == 0)
            std::swap(box.minv.y, box.maxv.y);
        boxes.push_back(box);
    }
    return boxes;
}

// Elements whose boxes end before they start give no split outside a node's
// box, where every element would go to one side of a box no smaller than
// the node's and the build would never end (the child process stands for
// the build under a time limit). Every split lies inside its node, and every
// other element is still reached by a box query over its own box.
TEST(KdTreeBuildDeathTest, EmptyAndInvertedElementBoxesEndTheBuild)
{
    for (const bool emptyBoxes : {true, false}) {
        for (uint32_t seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(::testing::Message() << (emptyBoxes ? "empty" : "inverted on y") << " boxes, seed " << seed);
            const std::vector<Geom::Box3> boxes = KdBoxesWithInvertedOnes(emptyBoxes, seed);
            // The child exits with 0 for a finished build and 2 for a refused one. If the build
            // hangs, the alarm ends the child by a signal, which is not an exit with code 0
            // either.
            EXPECT_EXIT(
                {
                    alarm(30);
                    Tree tree(kKdTreeMargin);
                    AddAll(tree, boxes);
                    std::exit(tree.Build(1, true) ? 0 : 2);
                },
                ::testing::ExitedWithCode(0), "");
            // Stops before the same build runs in this process, where no time limit would end it.
            if (HasFailure())
                return;
            // The child's tree is gone with its process, so the checks need a second build here. A
            // leaf limit of 1 makes the build split as far as it can.
            Tree tree(kKdTreeMargin);
            AddAll(tree, boxes);
            ASSERT_TRUE(tree.Build(1, true));
            KdExpectSplitsInside(tree, 0, tree.bounds);
            Array<int32_t> out;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Geom::Box3& box = boxes[i];
                // Must match the condition that replaced the boxes; an empty or inverted box is
                // not expected to be found by a query over itself.
                if (i % 4 == 0)
                    continue;
                tree.CollectOverlaps(0, box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y, box.maxv.z, out);
                EXPECT_TRUE(std::find(out.begin(), out.end(), int32_t(100 + i)) != out.end()) << "element " << i;
            }
        }
    }
}

TEST(KdTreeQueryContextTest, ContextsAreSizedAndResetByEveryBuild)
{
    Tree tree(kKdTreeMargin);
    AddAll(tree, KdRandomBoxes(KdBoxShape::kUniform, 30, 9));
    // A tree has one query context from the start, before any build or explicit count.
    ASSERT_EQ(tree.queryContexts.count, 1);
    ASSERT_TRUE(tree.Build(2, true));
    ASSERT_TRUE(tree.SetQueryContextCount(4));
    ASSERT_EQ(tree.queryContexts.count, 4);
    for (Tree::QueryContext& context : tree.queryContexts) {
        EXPECT_EQ(context.stamp, 0u);
        ASSERT_EQ(context.stamps.count, 30);
        for (uint32_t stamp : context.stamps)
            EXPECT_EQ(stamp, 0u);
        // Writes values a fresh context never has, so the zeros expected after the next build
        // prove a reset. A leftover stamp equal to a later query's would hide its element.
        context.stamp = 5;
        context.stamps.Fill(5u);
    }
    // One more element makes 31, so the second build has to resize the stamps as well as clear
    // them. The number of contexts, 4, is kept.
    ASSERT_TRUE(tree.AddElement(KdBox(0, 0, 0, 1, 1, 1), 30));
    ASSERT_TRUE(tree.Build(2, true));
    ASSERT_EQ(tree.queryContexts.count, 4);
    for (const Tree::QueryContext& context : tree.queryContexts) {
        EXPECT_EQ(context.stamp, 0u);
        ASSERT_EQ(context.stamps.count, 31);
        for (uint32_t stamp : context.stamps)
            EXPECT_EQ(stamp, 0u);
    }
}

// Each context holds one 4-byte stamp per element, so dropping three must free at least 3 * 20000
// * 4 = 240000 bytes. Setting their counts to 0 without releasing the memory would fail. No build
// is needed, as the contexts are sized from the elements added so far.
TEST(KdTreeQueryContextTest, DroppedContextsFreeTheirStamps)
{
    constexpr int32_t kElements = 20000;
    Tree tree(kKdTreeMargin);
    for (int32_t i = 0; i < kElements; ++i)
        ASSERT_TRUE(tree.AddElement(KdBox(float(i), 0, 0, float(i) + 0.5f, 1, 1), i));
    ASSERT_TRUE(tree.SetQueryContextCount(4));
    // Measured while all four contexts exist, so the difference covers only what the next call
    // frees.
    const int64_t before = LiveBytes();
    ASSERT_TRUE(tree.SetQueryContextCount(1));
    EXPECT_LE(LiveBytes(), before - int64_t(3 * kElements * sizeof(int32_t)));
    ASSERT_EQ(tree.queryContexts.count, 1);
    EXPECT_EQ(tree.queryContexts[0].stamps.count, kElements);
}

}  // namespace
