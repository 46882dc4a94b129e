// The box walks (overlap test and sweep) on trees built by hand: one split at
// x = 5 with a leaf on each side, elements placed to show one rule each.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/spatial/KdTree3.h"

namespace {

using Tree = KdTree3<int32_t>;

// Half extent 0.5 about the origin. A query adds its position, so at x = 4.8 the box covers 4.3 to
// 5.3.
const Geom::Box3 kUnitBox(Geom::Vec3(-0.5f, -0.5f, -0.5f), Geom::Vec3(0.5f, 0.5f, 0.5f));

// Both flags may be set, which puts the element into both leaves. Nothing checks the flags against
// the box, so each test must keep the two in agreement.
struct Element {
    Geom::Box3 box;
    bool below;                                  // in the leaf below x = 5
    bool above;
};

// Element i has id 100 + i; the test hands out the scripted times and counts calls.
class BoxWalkTree {
public:
    // Fills the tree's arrays directly instead of calling AddElement and Build, so the shape and
    // the order within each leaf are exactly what the test wrote. The callbacks bound here capture
    // this, so the object must stay where it was constructed.
    explicit BoxWalkTree(const std::vector<Element>& elements)
    {
        // Split 5 on axis 0. The negative children are leaf references: -2 is leaf 0 and -3 is
        // leaf 1.
        tree.nodes.Add(KdTreeNode{5.0f, 0, -2, -3});
        std::vector<int32_t> sides[2];
        for (int32_t i = 0; i < int32_t(elements.size()); ++i) {
            tree.elementIds.Add(100 + i);
            tree.elementBoxes.Add(elements[size_t(i)].box);
            tree.bounds.AddBox(elements[size_t(i)].box);
            if (elements[size_t(i)].below)
                sides[0].push_back(i);
            if (elements[size_t(i)].above)
                sides[1].push_back(i);
        }
        // The side below must come first, because the root's -2 and -3 rely on this order. Each
        // leaf's start is the length of the shared list before its own elements are appended.
        for (const std::vector<int32_t>& side : sides) {
            tree.leafs.Add({tree.leafElements.count, int32_t(side.size())});
            for (int32_t element : side)
                tree.leafElements.Add(element);
        }
        // Has to follow the loop that adds the elements, since a context holds one stamp for each
        // element present.
        EXPECT_TRUE(tree.SetQueryContextCount(1));
        // Misses by default, so a test that scripts no times sees every candidate and no hit ends
        // a walk early.
        times.assign(elements.size(), kKdTreeNoHit);
        // Returns the scripted time whatever the geometry or the limit passed in, so it can answer
        // with a time beyond maxT and leave the walk to reject it.
        tree.sweepTest.BindLambda([this](uint32_t low, uint32_t high, const int32_t* id, const Geom::Box3&,
                                         const Geom::Ray3&, float, Geom::Vec3* contact) {
            tested.push_back(*id);
            flags = uint64_t(high) << 32 | low;
            *contact = Geom::Vec3(0, 0, float(*id));
            return times[size_t(*id - 100)];
        });
        // Only a scripted time of exactly 0 counts as an overlap; the default no-hit time answers
        // false.
        tree.overlapTest.BindLambda([this](uint32_t, uint32_t, const int32_t* id, const Geom::Box3&,
                                           const Geom::Vec3&) {
            tested.push_back(*id);
            return times[size_t(*id - 100)] == 0.0f;
        });
        // True only if the caller's own size arrives, which shows that the oriented box itself was
        // handed on.
        tree.orientedOverlapTest.BindLambda([this](uint32_t, uint32_t, const int32_t* id,
                                                   const Geom::OrientedBox3& box, const Geom::Vec3&) {
            tested.push_back(*id);
            return box.size.x == 0.5f;
        });
    }

    // The two flag words differ, 3 low and 5 high, so swapped or dropped halves would show in
    // flags.
    float Sweep(const Geom::Vec3& start, const Geom::Vec3& move, float maxT, const int32_t** element = nullptr)
    {
        Geom::Vec3 contact(0, 0, 0);
        return tree.Sweep(0, 0x0000000500000003ull, kUnitBox, Geom::Ray3(start, move), maxT, element, &contact);
    }

    Tree tree{0.0f};
    std::vector<float> times;
    // Ids in the order the callbacks ran, accumulated over queries until a test clears it.
    std::vector<int32_t> tested;
    uint64_t flags = 0;
};

// Spans -1 to 1 on y and z, so for queries along the x axis only the x range decides what is met.
Geom::Box3 BoxX(float lo, float hi)
{
    return Geom::Box3(Geom::Vec3(lo, -1, -1), Geom::Vec3(hi, 1, 1));
}

// The stamp still being 0 shows that a query on a tree without nodes returns before it takes a new
// stamp. No callback is bound here.
TEST(KdTreeBoxWalksTest, AnEmptyTreeAnswersNothingAndKeepsItsStamps)
{
    Tree tree(0.0f);
    ASSERT_TRUE(tree.SetQueryContextCount(1));
    EXPECT_FALSE(tree.TestOverlap(0, 1, kUnitBox, Geom::Vec3(0, 0, 0)));
    EXPECT_EQ(tree.Sweep(0, 1, kUnitBox, Geom::Ray3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0)), 1.0f, nullptr, nullptr),
              kKdTreeNoHit);
    EXPECT_EQ(tree.queryContexts[0].stamp, 0u);
}

// The start lies inside the element's box and the scripted time 0 would be a hit, so the empty
// call list proves the walk never got as far as a leaf.
TEST(KdTreeBoxWalksTest, AZeroDirectionSweepsNothing)
{
    BoxWalkTree walk({{BoxX(0, 1), true, false}});
    walk.times[0] = 0.0f;
    EXPECT_EQ(walk.Sweep(Geom::Vec3(0.5f, 0, 0), Geom::Vec3(0, 0, 0), 1.0f), kKdTreeNoHit);
    EXPECT_TRUE(walk.tested.empty());
}

// The element never reports a hit, so neither walk can stop after the first leaf; only the stamp
// keeps the second leaf from testing it again.
TEST(KdTreeBoxWalksTest, AnElementInTwoLeavesIsTestedOncePerQuery)
{
    BoxWalkTree walk({{BoxX(4, 6), true, true}});
    EXPECT_FALSE(walk.tree.TestOverlap(0, 1, kUnitBox, Geom::Vec3(5, 0, 0)));
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
    walk.tested.clear();
    EXPECT_EQ(walk.Sweep(Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), 1.0f), kKdTreeNoHit);
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
    EXPECT_EQ(walk.flags, 0x0000000500000003ull);
    // The next query tests it again.
    walk.tested.clear();
    EXPECT_FALSE(walk.tree.TestOverlap(0, 1, kUnitBox, Geom::Vec3(5, 0, 0)));
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
}

TEST(KdTreeBoxWalksTest, AWrappingStampClearsAndRestartsAtOne)
{
    // The first sweep gives the reference answer, 0.25, with an ordinary stamp. Then the counter
    // is set to its maximum, and the next stamp has to be 1 instead of 0.
    BoxWalkTree walk({{BoxX(4, 6), true, true}});
    walk.times[0] = 0.25f;
    const float before = walk.Sweep(Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), 1.0f);
    walk.tree.queryContexts[0].stamp = UINT32_MAX;
    walk.tree.queryContexts[0].stamps[0] = 1;    // would hide the element unless cleared
    walk.tested.clear();
    EXPECT_EQ(walk.Sweep(Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), 1.0f), before);
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
    EXPECT_EQ(walk.tree.queryContexts[0].stamp, 1u);
}

TEST(KdTreeBoxWalksTest, ASweepReportsTheEarliestTimeWithinMaxT)
{
    // Widened by 0.5, the box is entered at t = (7.5 - 0) / 10 = 0.75, inside both limits. The
    // second miss therefore comes from the callback's 1.5 exceeding maxT = 1.
    BoxWalkTree walk({{BoxX(8, 9), false, true}});
    walk.times[0] = 1.5f;
    EXPECT_EQ(walk.Sweep(Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), 2.0f), 1.5f);
    EXPECT_EQ(walk.Sweep(Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), 1.0f), kKdTreeNoHit);
}

TEST(KdTreeBoxWalksTest, ASweepGoesFrontToBackAndSkipsWhatLiesBehindAHit)
{
    // Element 0 below the split, element 1 above; each hit at its time.
    BoxWalkTree walk({{BoxX(0, 1), true, false}, {BoxX(8, 9), false, true}});
    // The moving box first reaches across the split at t = (4.5 + 2) / 20 = 0.325. The hit at 0.1
    // is earlier, so the side above need not be entered.
    walk.times = {0.1f, 0.5f};
    const int32_t* element = nullptr;
    EXPECT_EQ(walk.Sweep(Geom::Vec3(-2, 0, 0), Geom::Vec3(20, 0, 0), 1.0f, &element), 0.1f);
    EXPECT_EQ(*element, 100);
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
    // Backwards the side above comes first, and the one below is still reached.
    walk.tested.clear();
    // Now the side below is reached at t = (12 - 5.5) / 20 = 0.325, before the hit at 0.9 found
    // above, so stopping at the first hit would lose the earlier one at 0.3.
    walk.times = {0.3f, 0.9f};
    EXPECT_EQ(walk.Sweep(Geom::Vec3(12, 0, 0), Geom::Vec3(-20, 0, 0), 1.0f, &element), 0.3f);
    EXPECT_EQ(*element, 100);
    EXPECT_EQ(walk.tested, (std::vector<int32_t>{101, 100}));
    // Moving along the split plane visits both sides, below first.
    walk.tested.clear();
    walk.times = {kKdTreeNoHit, kKdTreeNoHit};
    // With x fixed at 5 the moving box covers 4.5 to 5.5, so both element boxes must reach into
    // that range for both to be tested.
    walk.tree.elementBoxes[0] = BoxX(0, 5.2f);
    walk.tree.elementBoxes[1] = BoxX(4.8f, 9);
    EXPECT_EQ(walk.Sweep(Geom::Vec3(5, 0, -3), Geom::Vec3(0, 0, 6), 1.0f), kKdTreeNoHit);
    EXPECT_EQ(walk.tested, (std::vector<int32_t>{100, 101}));
}

TEST(KdTreeBoxWalksTest, TheOverlapTestReachesEverySideTheBoxTouches)
{
    // The order is reversed here: id 100 lies above the split and id 101 below.
    BoxWalkTree walk({{BoxX(5.2f, 6), false, true}, {BoxX(0, 1), true, false}});
    // Every element that is reached answers true, so a false result can only mean that none was
    // reached.
    walk.times = {0.0f, 0.0f};
    // At x = 4.8 the box reaches 5.3 across the split: the element above is met.
    EXPECT_TRUE(walk.tree.TestOverlap(0, 1, kUnitBox, Geom::Vec3(4.8f, 0, 0)));
    EXPECT_EQ(walk.tested, std::vector<int32_t>{100});
    walk.tested.clear();
    // At x = 3 it reaches neither element's box.
    EXPECT_FALSE(walk.tree.TestOverlap(0, 1, kUnitBox, Geom::Vec3(3, 0, 0)));
    EXPECT_TRUE(walk.tested.empty());
    // The oriented test walks the enclosing box and hands the oriented one on.
    Geom::OrientedBox3 oriented;
    oriented.center = Geom::Vec3(0, 0, 0);
    oriented.size = Geom::Vec3(0.5f, 0.5f, 0.5f);
    oriented.axes = Geom::Mat3::Identity;
    // Placed at x = 0.5, the box meets the element at 0 to 1 and stays well below the split, so
    // only id 101 is tested.
    EXPECT_TRUE(walk.tree.TestOverlapOriented(0, 1, oriented, Geom::Vec3(0.5f, 0, 0)));
    EXPECT_EQ(walk.tested, std::vector<int32_t>{101});
}

}  // namespace
