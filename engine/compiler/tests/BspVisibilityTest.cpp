// Portal flow, exact and sampled visibility and the leaf sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspTestSupport.h"

namespace {

using BspTest::RandomPointInLeaf;
using Geom::Vec3;

// Lists the indices of the set bits in rising order. FindNext includes its start index in the
// search and gives a negative value when no bit is left, so the loop goes on from i + 1. As the
// result is sorted, callers sort their expected leaf pairs before comparing.
std::vector<int32_t> SetBits(const BitSet& set)
{
    std::vector<int32_t> bits;
    for (int32_t i = set.FindNext(0); i >= 0; i = set.FindNext(i + 1))
        bits.push_back(i);
    return bits;
}

// Fields not set here keep the defaults of Spec; a caller that needs another doorSeed sets it on
// the result.
BspRoomGrid::Spec VisGridSpec(int32_t columns, int32_t rows, int32_t zonePortalEvery)
{
    BspRoomGrid::Spec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.zonePortalEvery = zonePortalEvery;
    return spec;
}

// Shared steps for the visibility tests: a tree is built from a room grid, then its portal flow is
// computed, then its visibility sets. The flow has to come before the exact sets, as these are cut
// down from it.
class BspVisibility : public BspTest::LoggingTest {
protected:
    void TearDown() override
    {
        // The job system is global and a test may leave it with another worker count, so it is
        // handed on with one worker.
        JobSystem::Global()->Start(1);
        BspTest::LoggingTest::TearDown();
    }
    void Build(BspTree& tree, const BspRoomGrid::Spec& spec)
    {
        BspBuildParams params;
        params.flags = BSP_FULL_BUILD;
        tree.SetParams(params);
        BspTest::BuildTree(tree, BspRoomGrid::Make(spec).polys);
    }
    // The driver's order: flow unless everything is visible, then visibility.
    void BuildVisible(BspTree& tree, const BspRoomGrid::Spec& spec, bool fullVis, bool sampled, bool allVisible)
    {
        Build(tree, spec);
        if (!allVisible)
            tree.PortalFlow();
        tree.ComputeVisibility(fullVis, sampled, allVisible);
    }
};

// The counts 5, 2, 5, 2 give the order 1, 3, 0, 2: both twos come first, and among equal counts
// the lower index stays ahead. An unstable sort could swap equal ones, and the order decides which
// sets the exact pass narrows by.
TEST_F(BspVisibility, OrderTakesSmallFlowsFirstAndKeepsTies)
{
    std::vector<BspVisPortal> list(4);
    const int32_t counts[4] = {5, 2, 5, 2};
    for (int32_t i = 0; i < 4; ++i)
        list[size_t(i)].flowCount = counts[i];
    Array<int32_t> order;
    ASSERT_TRUE(BspTree::SortVisPortalOrder({list.data(), list.size()}, order));
    ASSERT_EQ(order.count, 4);
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.end()), (std::vector<int32_t>{1, 3, 0, 2}));
}

TEST_F(BspVisibility, DeadEndSeesOnlyItsTwoLeafs)
{
    // Room, tunnel, room: each room is a dead end behind the tunnel.
    BspTree tree;
    BuildVisible(tree, VisGridSpec(2, 1, 0), true, false, false);
    ASSERT_EQ(tree.leafs.count, 3);
    int32_t deadEnds = 0;
    for (const BspVisPortal& visportal : tree.visportals) {
        // A room has one portal and the tunnel has two, so this keeps only the visportals that
        // lead into a room. Nothing lies beyond the room, which leaves the leaf looked from and
        // the leaf looked into.
        if (tree.leafs[visportal.toLeaf].portals.count != 1)
            continue;
        ++deadEnds;
        // Put in rising order by hand, to match what SetBits returns.
        const std::vector<int32_t> both = visportal.fromLeaf < visportal.toLeaf
                                              ? std::vector<int32_t>{visportal.fromLeaf, visportal.toLeaf}
                                              : std::vector<int32_t>{visportal.toLeaf, visportal.fromLeaf};
        EXPECT_EQ(visportal.flowCount, 2);
        EXPECT_EQ(SetBits(visportal.flow), both);
        EXPECT_EQ(SetBits(visportal.vis), both);
    }
    EXPECT_EQ(deadEnds, 2);
    EXPECT_TRUE(Logged("portal flow vis sum: 10")) << "2 + 2 into the rooms, 3 + 3 into the tunnel";
}

TEST_F(BspVisibility, WithoutFullVisTheSetsAreEverythingOrTheFlow)
{
    for (bool allVisible : {true, false}) {
        SCOPED_TRACE(allVisible);
        BspTree tree;
        BuildVisible(tree, VisGridSpec(2, 2, 0), false, false, allVisible);
        ASSERT_GT(tree.leafs.count, 4);
        BitSet all;
        all.Resize(tree.leafs.count);
        all.SetRange(0, tree.leafs.count);
        for (const BspVisPortal& visportal : tree.visportals)
            EXPECT_EQ(SetBits(visportal.vis), SetBits(allVisible ? all : visportal.flow));
        // The leaf's set is worked out here a second way: its own bit, joined with the set of each
        // visportal it lists. With fullVis off, that set is the flow, or all leafs when allVisible
        // is on.
        for (int32_t i = 0; i < tree.leafs.count; ++i) {
            BitSet expected;
            expected.Resize(tree.leafs.count);
            expected.Set(i);
            for (int32_t v : tree.leafs[i].visportals)
                expected.Or(allVisible ? all : tree.visportals[v].flow);
            EXPECT_EQ(SetBits(tree.leafs[i].pvs), SetBits(expected)) << "leaf " << i;
        }
    }
    EXPECT_FALSE(Logged("vis_sum=0"));
}

// A leaf with no visportals has no sets to join, so in the one-room cases its own bit has to be
// set apart from them. The BitCount check is about the size of the set, one bit per leaf, and not
// about how many bits are set.
TEST_F(BspVisibility, EveryLeafSeesItself)
{
    struct Case {
        const char* name;
        BspRoomGrid::Spec spec;
        bool fullVis;
    } cases[] = {
        {"one room, no portals", VisGridSpec(1, 1, 0), true},
        {"one room, flow only", VisGridSpec(1, 1, 0), false},
        {"grid", VisGridSpec(2, 2, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspTree tree;
        BuildVisible(tree, c.spec, c.fullVis, false, false);
        ASSERT_GT(tree.leafs.count, 0);
        for (int32_t i = 0; i < tree.leafs.count; ++i) {
            EXPECT_EQ(tree.leafs[i].pvs.BitCount(), tree.leafs.count);
            EXPECT_TRUE(tree.leafs[i].pvs.Test(i)) << "leaf " << i;
        }
    }
}

TEST_F(BspVisibility, SegmentInsideOneLeafIsOpenAndThroughSolidBlocked)
{
    BspTree tree;
    Build(tree, VisGridSpec(2, 1, 0));
    const int32_t room = tree.FindLeaf(Vec3(4.0f, 4.0f, 3.0f), 0);
    ASSERT_GE(room, 0);
    // One bit per leaf, sized to the tree before the call, for the leafs that a segment passes.
    // The set may be null when only the answer matters, as in the third call below.
    BitSet marks;
    marks.Resize(tree.leafs.count);
    // Both ends lie in the same room, and a BSP leaf is convex, so the segment stays inside it and
    // marks that leaf alone.
    EXPECT_FALSE(tree.SegmentBlocked(Vec3(1.0f, 1.0f, 1.0f), Vec3(7.0f, 6.0f, 5.0f), 0, &marks));
    EXPECT_EQ(SetBits(marks), std::vector<int32_t>{room});
    EXPECT_FALSE(tree.SegmentBlocked(Vec3(1.0f, 1.0f, 1.0f), Vec3(7.0f, 6.0f, 5.0f), 0, nullptr));

    // Through the wall between the rooms (x 8 to 9, away from the doorway).
    marks.ClearAll();
    // At y = 7 the segment misses the doorway, while the later one at y = 4 goes through it. The
    // marks are cleared between segments so that each check sees the leafs of one segment only.
    EXPECT_TRUE(tree.SegmentBlocked(Vec3(4.0f, 7.0f, 3.0f), Vec3(13.0f, 7.0f, 3.0f), 0, &marks));
    EXPECT_TRUE(marks.Test(room)) << "the leaf passed before the wall is marked";
    // Through the doorway: open, three leafs passed.
    marks.ClearAll();
    EXPECT_FALSE(tree.SegmentBlocked(Vec3(4.0f, 4.0f, 2.0f), Vec3(13.0f, 4.0f, 2.0f), 0, &marks));
    EXPECT_EQ(SetBits(marks).size(), 3u);
}

// The exact sets are held between two bounds: they may contain nothing outside the flow, and they
// must contain the target leaf of each open segment found. A leaf in a set that no segment reached
// is no failure, since sampling can prove sight but cannot disprove it.
TEST_F(BspVisibility, ExactSetsLieWithinTheFlowAndHoldEveryOpenSightLine)
{
    BspRoomGrid::Spec moved = VisGridSpec(3, 3, 0);
    moved.doorSeed = 9;
    for (const BspRoomGrid::Spec& spec : {VisGridSpec(3, 2, 0), VisGridSpec(3, 3, 3), moved}) {
        BspTree tree;
        BuildVisible(tree, spec, true, false, false);
        ASSERT_GT(tree.visportals.count, 0);
        for (const BspVisPortal& visportal : tree.visportals) {
            // Taking the flow's leafs out of a copy of vis must leave nothing.
            BitSet outside = visportal.vis;
            for (int32_t i = 0; i < tree.leafs.count; ++i)
                if (visportal.flow.Test(i))
                    outside.Clear(i);
            EXPECT_EQ(CountBspSetBits(outside), 0) << "vis within flow";
        }
        // The fixed seed, started afresh for each grid, makes a failure repeatable.
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> pick(0, tree.leafs.count - 1);
        int32_t open = 0;
        for (int32_t k = 0; k < 400; ++k) {
            const int32_t a = pick(random), b = pick(random);
            const Vec3 pa = RandomPointInLeaf(tree.leafs[a], random), pb = RandomPointInLeaf(tree.leafs[b], random);
            // A blocked segment proves nothing, as two other points of the same leafs may still
            // see each other.
            if (tree.SegmentBlocked(pa, pb, 0, nullptr))
                continue;
            ++open;
            EXPECT_TRUE(tree.leafs[a].pvs.Test(b)) << "leaf " << a << " sees " << b;
        }
        EXPECT_GT(open, 40) << "the case must test sight lines";
    }
}

// Compares whole words, without building index lists. Sets with different word counts differ at
// once, which also keeps the loop inside both arrays.
bool SameBits(const BitSet& a, const BitSet& b)
{
    if (a.Words().count != b.Words().count)
        return false;
    for (int32_t w = 0; w < a.Words().count; ++w)
        if (a.Words()[w] != b.Words()[w])
            return false;
    return true;
}

// Gathers the visportal sets first, then the leaf sets, both in index order. Two results are
// comparable only for the same built tree, since the position in the list stands for the record's
// index.
std::vector<std::vector<int32_t>> AllSets(const BspTree& tree)
{
    std::vector<std::vector<int32_t>> sets;
    for (const BspVisPortal& visportal : tree.visportals)
        sets.push_back(SetBits(visportal.vis));
    for (const BspLeaf& leaf : tree.leafs)
        sets.push_back(SetBits(leaf.pvs));
    return sets;
}

// A grid on which the exact sets depend on which other visportals' sets a
// visportal narrows by.
BspRoomGrid::Spec OrderSensitiveSpec()
{
    BspRoomGrid::Spec spec = VisGridSpec(8, 8, 0);
    spec.doorSeed = 7;
    return spec;
}

// The same tree's sets computed again with each worker count: the same bits.
TEST_F(BspVisibility, SetsDoNotDependOnTheWorkerCount)
{
    for (bool sampled : {false, true}) {
        SCOPED_TRACE(sampled);
        BspTree tree;
        JobSystem::Global()->Start(1);
        // The exact pass needs the order-sensitive grid: on a grid where the order makes no
        // difference, a result that hung on timing could go unnoticed. The run on one worker gives
        // the sets that the others are compared with.
        BuildVisible(tree, sampled ? VisGridSpec(3, 3, 4) : OrderSensitiveSpec(), true, sampled, false);
        const std::vector<std::vector<int32_t>> first = AllSets(tree);
        // Neither the tree nor its flow is built again, only the visibility. Each round therefore
        // starts on sets that are already filled, and must still arrive at the same bits.
        for (int32_t workers : {2, 0, 2}) {
            SCOPED_TRACE(workers);
            JobSystem::Global()->Start(workers);
            tree.ComputeVisibility(true, sampled, false);
            EXPECT_EQ(AllSets(tree), first);
        }
    }
}

// Each exact set, computed again while every other set is final, is what it
// was in the pass when it narrows by the sets before it in the order and the
// flows after it. Narrowing by every final set instead changes some: in a
// pass on several workers, which sets are final when is a matter of timing.
TEST_F(BspVisibility, ExactSetNarrowsBySetsBeforeItAndFlowsAfter)
{
    JobSystem::Global()->Start(1);
    BspTree tree;
    BuildVisible(tree, OrderSensitiveSpec(), true, false, false);
    ASSERT_EQ(tree.visOrder.count, tree.visportals.count);
    // This is the inverse of visOrder: an order of 2, 0, 3, 1 gives the positions 1, 3, 0, 2, so
    // visportal 2 stands first. The assert above matters because a visportal missing from the
    // order would keep position 0 and pass for the first.
    std::vector<int32_t> positions(size_t(tree.visportals.count));
    for (int32_t i = 0; i < tree.visOrder.count; ++i)
        positions[size_t(tree.visOrder[i])] = i;
    int32_t changedByFinalSets = 0;
    for (int32_t v = 0; v < tree.visportals.count; ++v) {
        BspVisPortal& visportal = tree.visportals[v];
        const BitSet inPass = visportal.vis;
        for (bool inOrder : {true, false}) {
            // This visportal goes back to its unfinished state while the others stay final. Their
            // done flags alone then no longer tell which of them came earlier in the pass; only
            // the positions do.
            visportal.vis.ClearAll();
            visportal.done = 0;
            // An empty span carries no order, so the second round narrows by whatever is final,
            // here every other set.
            tree.ComputeVisportalVis(v, inOrder ? std::span<const int32_t>(positions) : std::span<const int32_t>());
            if (inOrder)
                EXPECT_TRUE(SameBits(visportal.vis, inPass)) << "visportal " << v;
            else
                changedByFinalSets += !SameBits(visportal.vis, inPass);
        }
        // The result of the pass is put back, as the second round may have left a different set
        // and the next visportal must find the others as the pass left them.
        visportal.vis = inPass;
        visportal.done = 1;
    }
    // At least one set has to change, or this grid could not tell the two rules apart and the
    // equality above would show little.
    EXPECT_GT(changedByFinalSets, 0);
}

// A read tree has no flow sets (they are not stored): its visibility sees
// only each visportal's own two leafs, and reads no set past its end.
TEST_F(BspVisibility, ReadTreeWithoutFlowSeesTheTwoLeafsOfEachVisportal)
{
    BspTree built;
    BuildVisible(built, VisGridSpec(2, 2, 0), true, false, false);
    MemoryStream stream;
    ASSERT_TRUE(built.Write(stream));
    for (bool sampled : {false, true}) {
        SCOPED_TRACE(sampled);
        // Each round reads the same bytes from the start through a reader of its own, and the
        // written stream outlives both readers.
        MemoryStream reader = MemoryStream::FromBuffer(stream.GetData(), stream.GetSize());
        BspTree read;
        ASSERT_TRUE(read.Read(reader, kBspFileVersionCurrent));
        ASSERT_EQ(read.visportals.count, built.visportals.count);
        // PortalFlow is not run on the read tree, so there is no flow from which a set could grow
        // beyond the two leafs.
        read.ComputeVisibility(true, sampled, false);
        for (const BspVisPortal& visportal : read.visportals) {
            std::vector<int32_t> own = {visportal.fromLeaf, visportal.toLeaf};
            std::sort(own.begin(), own.end());
            EXPECT_EQ(SetBits(visportal.vis), own);
        }
    }
}

// A damaged file may leave a read tree with records that name no portal,
// leaf or visportal (-1) where built ones name one: the visibility stages
// pass over them, and the whole visportals still see their two leafs.
TEST_F(BspVisibility, ReadTreeNamingNothingWhereABuiltOneNamesSomething)
{
    BspTree built;
    BuildVisible(built, VisGridSpec(2, 2, 0), true, false, false);
    ASSERT_GT(built.visportals.count, 4);
    struct Case {
        const char* name;
        void (*damage)(BspTree&);
        int32_t unnamed;   // the visportal damaged, -1 none
    } cases[] = {
        {"a visportal without portal", [](BspTree& t) { t.visportals[1].portal = -1; }, 1},
        {"a visportal without from-leaf", [](BspTree& t) { t.visportals[1].fromLeaf = -1; }, 1},
        {"a visportal without to-leaf", [](BspTree& t) { t.visportals[1].toLeaf = -1; }, 1},
        {"a leaf listing no visportal", [](BspTree& t) { t.leafs[t.visportals[1].toLeaf].visportals[0] = -1; }, -1},
        {"a leaf listing no portal", [](BspTree& t) { t.leafs[1].portals[0] = -1; }, -1},
    };
    for (const Case& c : cases) {
        for (bool sampled : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (sampled ? ", sampled" : ", exact"));
            BspTree damaged;
            {
                // A round trip through a stream gives each round its own copy of the built tree,
                // so the damage of one case does not carry over to the next.
                MemoryStream copy;
                ASSERT_TRUE(built.Write(copy));
                MemoryStream reader = MemoryStream::FromBuffer(copy.GetData(), copy.GetSize());
                ASSERT_TRUE(damaged.Read(reader, kBspFileVersionCurrent));
            }
            c.damage(damaged);
            // The damaged tree is written and read once more, so that the visibility stages work
            // on what the reader makes of a -1 and not on a record changed in memory.
            MemoryStream stream;
            ASSERT_TRUE(damaged.Write(stream));
            MemoryStream reader = MemoryStream::FromBuffer(stream.GetData(), stream.GetSize());
            BspTree read;
            ASSERT_TRUE(read.Read(reader, kBspFileVersionCurrent)) << "the reader takes the record";
            read.ComputeVisibility(true, sampled, false);
            for (int32_t v = 0; v < read.visportals.count; ++v) {
                const BspVisPortal& visportal = read.visportals[v];
                // The damaged visportal lacks its portal or one of its leafs, so no pair is
                // expected of it; the stages only have to get past it. In the two leaf cases
                // unnamed is -1, which equals no v, and each visportal is checked.
                if (v == c.unnamed)
                    continue;
                std::vector<int32_t> own = {visportal.fromLeaf, visportal.toLeaf};
                std::sort(own.begin(), own.end());
                EXPECT_EQ(SetBits(visportal.vis), own) << v;
            }
            // The leaf's own bit must be there even where an entry in its list names nothing.
            for (int32_t l = 0; l < read.leafs.count; ++l)
                EXPECT_TRUE(read.leafs[l].pvs.Test(l)) << l;
        }
    }
}

// The visibility jobs' order, read off the done flags: at each progress
// call the visportals finished so far (one worker, so one at a time).
class BspVisibilityOrder : public BspVisibility {
public:
    // Runs as the tree's progress callback, and once by hand after the pass. It adds the
    // visportals whose done flag is new since the call before. Several new ones would be listed by
    // index, so the true order shows only if no more than one finishes between two calls.
    void Progress(const String& label, float, float)
    {
        if (label != String("Visibility"))
            return;
        for (int32_t v = 0; v < tree->visportals.count; ++v)
            if (tree->visportals[v].done && !taken[size_t(v)]) {
                taken[size_t(v)] = true;
                order.push_back(v);
            }
    }
    // The driver's steps with skipPortalFlow: no flow, fullVis.
    void BuildWithoutFlow(BspTree& target, const BspRoomGrid::Spec& spec)
    {
        tree = &target;
        Build(target, spec);
        // Sized once the build has settled the number of visportals, and before the callback that
        // indexes it is set.
        taken.assign(size_t(target.visportals.count), false);
        order.clear();
        target.progress = BspProgress::FromMethod(this, &BspVisibilityOrder::Progress);
        target.ComputeVisibility(true, false, true);
        // Picks up a visportal that finished after the last progress call. Progress ignores the
        // two numbers.
        Progress(String("Visibility"), 100.0f, -1.0f);
    }

protected:
    // Gives 0 to n - 1, the order in which the jobs run when visOrder is not used.
    std::vector<int32_t> IndexOrder(int32_t n) const
    {
        std::vector<int32_t> indices;
        for (int32_t i = 0; i < n; ++i)
            indices.push_back(i);
        return indices;
    }

    // Not owned. It must point to the tree under test before the callback runs, as Progress reads
    // the done flags through it.
    BspTree* tree = nullptr;
    // One entry per visportal, true once it stands in order, so that a done flag seen again is not
    // listed twice.
    std::vector<bool> taken;
    std::vector<int32_t> order;
};

// One tree object is built twice, first with flow and then without. Reset keeps visOrder, so the
// order of the larger first tree could live on and name visportals that the second does not have.
// The asserts make sure such a leftover would show: it is longer, and it is not simply 0, 1, 2 and
// so on.
TEST_F(BspVisibilityOrder, BuildWithoutFlowTakesIndexOrderNotAnEarlierTreesOrder)
{
    JobSystem::Global()->Start(1);
    BspTree tree;
    BuildVisible(tree, VisGridSpec(3, 2, 0), true, false, false);
    const int32_t earlier = tree.visOrder.count;
    ASSERT_GT(earlier, 8);
    ASSERT_NE(std::vector<int32_t>(tree.visOrder.begin(), tree.visOrder.end()), IndexOrder(earlier));

    BuildWithoutFlow(tree, VisGridSpec(2, 1, 0));
    EXPECT_EQ(tree.visOrder.count, 0) << "portalizing drops the order of the tree before";
    ASSERT_LT(tree.visportals.count, earlier);
    EXPECT_EQ(order, IndexOrder(tree.visportals.count));
    for (const BspVisPortal& visportal : tree.visportals)
        EXPECT_EQ(SetBits(visportal.vis).size(), 2u) << "without flow, a visportal sees its own two leafs";
}

// An order counts only if it is a permutation of all n indices; otherwise the jobs run in index
// order. With n = 4, the cases turned down have three entries, the index 2 twice with 0 missing,
// and the index 4, one past the last.
TEST_F(BspVisibilityOrder, OrderNotNamingEveryVisportalOnceIsNotTaken)
{
    JobSystem::Global()->Start(1);
    BspTree tree;
    // No flow is computed here, so the order comes from the cases alone.
    Build(tree, VisGridSpec(2, 1, 0));
    const int32_t n = tree.visportals.count;
    ASSERT_EQ(n, 4);
    struct Case {
        const char* name;
        std::vector<int32_t> visOrder;
        std::vector<int32_t> taken;
    } cases[] = {
        {"a permutation", {2, 0, 3, 1}, {2, 0, 3, 1}},
        {"too short", {2, 0, 3}, {0, 1, 2, 3}},
        {"an index twice", {2, 2, 3, 1}, {0, 1, 2, 3}},
        {"out of range", {2, 0, 3, 4}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The local tree hides the member of the same name, which Progress reads, so the member
        // has to be reached through this.
        this->tree = &tree;
        tree.visOrder.Clear();
        for (int32_t v : c.visOrder)
            tree.visOrder.Add(v);
        taken.assign(size_t(n), false);
        order.clear();
        tree.progress = BspProgress::FromMethod(this, &BspVisibilityOrder::Progress);
        tree.ComputeVisibility(true, false, false);
        Progress(String("Visibility"), 100.0f, -1.0f);
        EXPECT_EQ(order, c.taken);
    }
}

}  // namespace
