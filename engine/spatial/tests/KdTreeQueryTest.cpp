// The query walks on trees built by hand, where every node, leaf and element
// is placed to show one rule of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/spatial/KdTree3.h"

namespace {

using Tree = KdTree3<int32_t>;

// A tree with the given nodes and leaves; element i has id 100 + i.
void MakeTree(Tree& tree, std::vector<KdTreeNode> nodes, std::vector<std::vector<int32_t>> leaves,
              int32_t elementCount)
{
    // A node is given as split, axis, below and above. A child of zero or more is a node index; a
    // negative one names a leaf, leaf i being -2 - i, so -2 is leaf 0 and -4 is leaf 2.
    for (const KdTreeNode& node : nodes)
        tree.nodes.Add(node);
    for (const std::vector<int32_t>& leaf : leaves) {
        // The leaf takes the current element count as its start, so it has to be added before its
        // own elements. Leaves {0, 1}, {1}, {1, 2} become (0, 2), (2, 1), (3, 2) over the list 0,
        // 1, 1, 1, 2.
        tree.leafs.Add({tree.leafElements.count, int32_t(leaf.size())});
        for (int32_t element : leaf)
            tree.leafElements.Add(element);
    }
    for (int32_t i = 0; i < elementCount; ++i)
        tree.elementIds.Add(100 + i);
    // The contexts are set up last, when the ids are in place; the tests query through context 0.
    ASSERT_TRUE(tree.SetQueryContextCount(1));
}

// The ray test of these trees: element id hits at times[id - 100], and every
// call is recorded.
struct KdScriptedHits {
    std::vector<float> times;
    std::vector<int32_t> tested;

    void Bind(Tree& tree)
    {
        // The lambda holds a pointer to this object, which must therefore stay where it is while
        // the tree is queried. In return, a test can change times or clear tested between queries
        // without binding again.
        tree.rayTest.BindLambda([this](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery*, float) {
            tested.push_back(*id);
            // The limit passed in is ignored, so a scripted time may lie beyond it and the tree
            // itself has to turn it down.
            return times[*id - 100];
        });
    }
};

std::vector<int32_t> Collect(Tree& tree, float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    Array<int32_t> out;
    // The stray -5 shows that the query empties the array first: otherwise it would stand at the
    // head of every result, the one of a tree without nodes included.
    out.Add(-5);
    tree.CollectOverlaps(0, minX, minY, minZ, maxX, maxY, maxZ, out);
    return std::vector<int32_t>(out.begin(), out.end());
}

// The ray starts at x = -1 with a unit direction, so it reaches x at time x + 1: a split at 1 is
// crossed at 2, a split at 2 at 3.
const Geom::Ray3 kAlongX(Geom::Vec3(-1, 0.5f, 0.5f), Geom::Vec3(1, 0, 0));

TEST(KdTreeQueryTest, ATreeWithoutNodesFindsNothing)
{
    Tree tree(kKdTreeMargin);
    // An element exists, but no node leads to it, so even the box of 1e30 in every direction must
    // come back empty.
    tree.elementIds.Add(100);
    ASSERT_TRUE(tree.SetQueryContextCount(1));
    const int32_t* hit = nullptr;
    EXPECT_EQ(tree.Raycast(0, 0, kAlongX, &hit, 10.0f), kKdTreeNoHit);
    EXPECT_EQ(hit, nullptr);
    EXPECT_TRUE(Collect(tree, -1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f).empty());
    EXPECT_EQ(tree.queryContexts[0].stamp, 0u);
}

TEST(KdTreeQueryTest, AZeroDirectionMissesWithoutAdvancingTheStamp)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{0.0f, 0, -2, -2}}, {{0}}, 1);
    KdScriptedHits hits{{0.5f}, {}};
    hits.Bind(tree);
    // The direction is tiny rather than zero: a length of 1e-20 must already count as no
    // direction, for a segment as for a limited ray.
    const Geom::Ray3 still(Geom::Vec3(0, 0, 0), Geom::Vec3(1e-20f, 0, 0));
    EXPECT_EQ(tree.Raycast(0, 0, still, nullptr, -1.0f), kKdTreeNoHit);
    EXPECT_EQ(tree.Raycast(0, 0, still, nullptr, 5.0f), kKdTreeNoHit);
    EXPECT_EQ(tree.queryContexts[0].stamp, 0u);
    EXPECT_TRUE(hits.tested.empty());
}

TEST(KdTreeQueryTest, ANegativeMaximumAnswersAFractionOfTheSegment)
{
    struct Case {
        float hitTime;                           // along the unit direction
        float expected;
    };
    // The segment is 4 long, so a hit at 4 is its very end and still counts, as 4 / 4 = 1; 2 gives
    // 0.5, and 4.5 lies past the end.
    const Case cases[] = {{4.0f, 1.0f}, {2.0f, 0.5f}, {4.5f, kKdTreeNoHit}};
    for (const Case& c : cases) {
        Tree tree(kKdTreeMargin);
        MakeTree(tree, {{0.0f, 0, -2, -2}}, {{0}}, 1);
        Geom::Vec3 direction;
        tree.rayTest.BindLambda([&](uint32_t, uint32_t, const int32_t*, KdTreeRayQuery* query, float) {
            // The direction is recorded to show that the test is handed the unit direction, not
            // the segment's own (0, 0, -4).
            direction = query->direction;
            return c.hitTime;
        });
        const Geom::Ray3 segment(Geom::Vec3(0.5f, 0, 4), Geom::Vec3(0, 0, -4));
        const int32_t* hit = nullptr;
        EXPECT_EQ(tree.Raycast(0, 0, segment, &hit, -1.0f), c.expected) << c.hitTime;
        EXPECT_EQ(direction.z, -1.0f);
        // This holds for the hit at 4.5 as well: the pointer names the candidate although the
        // answer is no hit.
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(*hit, 100);
    }
}

TEST(KdTreeQueryTest, AnElementInThreeLeavesIsTestedAndCollectedOnce)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{1.0f, 0, -2, 1}, {2.0f, 0, -3, -4}}, {{0, 1}, {1}, {1, 2}}, 3);
    // Every element misses, so no hit can end the walk early and all three leaves are reached.
    KdScriptedHits hits{{kKdTreeNoHit, kKdTreeNoHit, kKdTreeNoHit}, {}};
    hits.Bind(tree);
    EXPECT_EQ(tree.Raycast(0, 0, kAlongX, nullptr, 10.0f), kKdTreeNoHit);
    EXPECT_EQ(hits.tested, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(Collect(tree, 0, 0, 0, 3, 1, 1), (std::vector<int32_t>{100, 101, 102}));
    hits.tested.clear();
    // The node walk is entered directly here and is given a new stamp first. Under the stamp of
    // the collection above, all three elements would already count as visited.
    tree.NextQueryStamp(0);
    // The first four fields are origin, direction, best time so far and context; for the any-hit
    // walk the best time starts as the limit.
    KdTreeRayQuery query{kAlongX.c, kAlongX.d, 10.0f, 0, nullptr, 0};
    EXPECT_FALSE(tree.RaycastAnyNode(0, query, 0.0f, 10.0f));
    EXPECT_EQ(hits.tested, (std::vector<int32_t>{100, 101, 102}));
}

TEST(KdTreeQueryTest, ABoxOnASplitPlaneCollectsBothSides)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{1.0f, 0, -2, -3}}, {{0}, {1}}, 2);
    struct Case {
        float minX, maxX;
        std::vector<int32_t> expected;
    };
    // A box that only touches the plane at 1 belongs to both sides, whether with its maximum or
    // its minimum; 0.99 and 1.01 each stay on one side.
    const Case cases[] = {
        {0.0f, 1.0f, {100, 101}}, {1.0f, 2.0f, {100, 101}}, {0.0f, 0.99f, {100}}, {1.01f, 2.0f, {101}},
        {-1e30f, 1e30f, {100, 101}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collect(tree, c.minX, 0, 0, c.maxX, 1, 1), c.expected) << c.minX << " " << c.maxX;
    // Infinite limits must compare like very large ones.
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Collect(tree, -infinity, 0, 0, infinity, 1, 1), (std::vector<int32_t>{100, 101}));
}

TEST(KdTreeQueryTest, ARayInASplitPlaneVisitsBothChildren)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{1.0f, 0, -2, -3}}, {{0}, {1}}, 2);
    KdScriptedHits hits{{kKdTreeNoHit, 3.0f}, {}};
    hits.Bind(tree);
    // The ray runs along y at exactly x = 1, so both its distance to the plane and its speed
    // towards it are zero, and no crossing time can be computed. Only element 1, above the plane,
    // is hit, so the answer 3 proves that the second child was walked.
    const Geom::Ray3 inPlane(Geom::Vec3(1, -1, 0.5f), Geom::Vec3(0, 1, 0));
    const int32_t* hit = nullptr;
    EXPECT_EQ(tree.Raycast(0, 0, inPlane, &hit, 10.0f), 3.0f);
    EXPECT_EQ(hits.tested, (std::vector<int32_t>{100, 101}));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, 101);
    // Just off the plane only one side is walked.
    hits.tested.clear();
    const Geom::Ray3 above(Geom::Vec3(1.5f, -1, 0.5f), Geom::Vec3(0, 1, 0));
    EXPECT_EQ(tree.Raycast(0, 0, above, nullptr, 10.0f), 3.0f);
    EXPECT_EQ(hits.tested, (std::vector<int32_t>{101}));
}

TEST(KdTreeQueryTest, WalksFromAPointTestOnlyTheLeavesTheRayIsInFromThere)
{
    // Along x from -1: leaf 0 (x < 1) holds t 0 to 2, leaf 1 t 2 to 3 and
    // leaf 2 t 3 on; element 101 lies in all three. A leaf the ray has left
    // by testFrom is passed by; one it is in at testFrom is tested, and its
    // elements answer their own hits, also one before testFrom.
    struct Case {
        float testFrom;
        std::vector<int32_t> tested;
        float nearest;
    };
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    // At 2.0 the ray is just leaving leaf 0, which is still tested. At 2.5 leaf 0 is passed by, so
    // 100 and its hit at 1.5 drop out. At 3.5 only leaf 2 is left, yet 101 answers its hit at 2.5.
    // By 20 the ray, walked to 10, has no leaf left.
    const Case cases[] = {
        {minusInfinity, {100, 101, 102}, 1.5f},
        {0.0f, {100, 101, 102}, 1.5f},
        {2.0f, {100, 101, 102}, 1.5f},
        {2.5f, {101, 102}, 2.5f},
        {3.5f, {101, 102}, 2.5f},
        {20.0f, {}, kKdTreeNoHit},
    };
    for (const Case& c : cases) {
        Tree tree(kKdTreeMargin);
        MakeTree(tree, {{1.0f, 0, -2, 1}, {2.0f, 0, -3, -4}}, {{0, 1}, {1}, {1, 2}}, 3);
        KdScriptedHits hits{{1.5f, 2.5f, 3.5f}, {}};  // 100 hits at 1.5, 101 at 2.5, 102 at 3.5
        hits.Bind(tree);
        tree.NextQueryStamp(0);
        // The best time starts at no hit, so that value remains when no leaf is tested.
        KdTreeRayQuery query{kAlongX.c, kAlongX.d, kKdTreeNoHit, 0, nullptr, 0};
        tree.RaycastNodeWithFrom(0, query, 0.0f, 10.0f, c.testFrom, [&](const int32_t* id, KdTreeRayQuery& q) {
            return tree.rayTest.Invoke(0, 0, id, &q, q.best);
        });
        EXPECT_EQ(query.best, c.nearest) << c.testFrom;
        // The nearest walk stops at the first hit's cell; the any-hit walk
        // with every element a miss tests them all.
        hits.times = {kKdTreeNoHit, kKdTreeNoHit, kKdTreeNoHit};
        hits.tested.clear();
        // Without a new stamp the elements tested by the nearest walk would be skipped here.
        tree.NextQueryStamp(0);
        KdTreeRayQuery any{kAlongX.c, kAlongX.d, 10.0f, 0, nullptr, 0};
        EXPECT_FALSE(tree.RaycastAnyNodeFrom(0, any, 0.0f, 10.0f, c.testFrom)) << c.testFrom;
        EXPECT_EQ(hits.tested, c.tested) << c.testFrom;
    }
}

TEST(KdTreeQueryTest, ClipRayToBoundsKeepsThePartWithinTheGrownBounds)
{
    Tree tree(kKdTreeMargin);
    tree.bounds = Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(256, 2, 2));   // grown by 1 on every side
    struct Case {
        Geom::Vec3 origin, direction;
        float t0, t1;                            // in
        bool kept;
        float from, to;                          // out, rounded outwards by at most one step
    };
    // From x = -11 the grown bounds -1 to 257 are entered at 10 and left at 268. The ray at y = 4
    // runs beside the grown top at 3. Going down from z = 10 at speed 2, the slab from 3 to -1
    // spans (10 - 3) / 2 = 3.5 to (10 + 1) / 2 = 5.5.
    const Case cases[] = {
        {{-11, 1, 1}, {1, 0, 0}, 0.0f, 1000.0f, true, 10.0f, 268.0f},
        {{-11, 1, 1}, {1, 0, 0}, 20.0f, 30.0f, true, 20.0f, 30.0f},        // inside: unchanged
        {{-11, 1, 1}, {-1, 0, 0}, 0.0f, 1000.0f, false, 0.0f, 0.0f},       // pointing away
        {{-11, 1, 1}, {1, 0, 0}, 0.0f, 5.0f, false, 0.0f, 0.0f},           // ends before
        {{10, 4, 1}, {1, 0, 0}, 0.0f, 1000.0f, false, 0.0f, 0.0f},         // parallel, beside
        {{10, 1, 10}, {0, 0, -2}, 0.0f, 1000.0f, true, 3.5f, 5.5f},        // down through the slab
    };
    for (const Case& c : cases) {
        float t0 = c.t0, t1 = c.t1;
        const bool kept = tree.ClipRayToBounds(c.origin, c.direction, t0, t1);
        EXPECT_EQ(kept, c.kept) << c.origin.x << " " << c.t0;
        // A rejected ray has no range to compare, and a wrong verdict has been reported above.
        if (!kept || !c.kept)
            continue;
        // Rounding may widen the range by one float step at either end but never narrow it, so a
        // hit right on the grown bounds is not cut off.
        EXPECT_LE(t0, c.from);
        EXPECT_GE(t0, std::nextafter(c.from, -1e30f));
        EXPECT_GE(t1, c.to);
        EXPECT_LE(t1, std::nextafter(c.to, 1e30f));
    }
    // A tree that never got an element has no bounds to meet, so even a ray from the origin is
    // rejected.
    Tree empty(kKdTreeMargin);
    float t0 = 0.0f, t1 = 1.0f;
    EXPECT_FALSE(empty.ClipRayToBounds(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0), t0, t1));
}

TEST(KdTreeQueryTest, ACandidateBeyondTheLimitNamesItselfButCountsAsNoHit)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{0.0f, 2, -2, -2}}, {{0}}, 1);
    KdScriptedHits hits{{3.0f}, {}};
    hits.Bind(tree);
    const int32_t* hit = nullptr;
    // The hit at 3 lies past the limit of 2, so the return value says no hit while the pointer
    // still names element 100. A caller must check the time before using the pointer.
    EXPECT_EQ(tree.Raycast(0, 0, kAlongX, &hit, 2.0f), kKdTreeNoHit);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, 100);
    // A hit exactly at the limit counts.
    EXPECT_EQ(tree.Raycast(0, 0, kAlongX, &hit, 3.0f), 3.0f);
}

TEST(KdTreeQueryTest, AWrappingStampClearsEveryEntryAndStartsAtOne)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{1.0f, 0, -2, -3}}, {{0, 1}, {2}}, 3);
    KdTreeQueryContext& context = tree.queryContexts[0];
    // Every entry already holds 1, the stamp that follows the wrap. If the wrap did not clear
    // them, all three elements would look visited and the collection would come back empty.
    context.stamps.Fill(1u);
    context.stamp = 0xFFFFFFFFu;
    EXPECT_EQ(Collect(tree, 0, 0, 0, 2, 1, 1), (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(context.stamp, 1u);
    // The entries are 1 again because the query reached all three elements and marked them with
    // its own stamp.
    for (uint32_t stamp : context.stamps)
        EXPECT_EQ(stamp, 1u);
    EXPECT_EQ(Collect(tree, 0, 0, 0, 2, 1, 1), (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(context.stamp, 2u);
}

TEST(KdTreeQueryTest, TheUnboundTestMakesEveryReachedElementAHitAtZero)
{
    Tree tree(kKdTreeMargin);
    // The leaves hold the elements in swapped order, so the answer 101 tells the first leaf along
    // the ray from the first element by index.
    MakeTree(tree, {{1.0f, 0, -2, -3}}, {{1}, {0}}, 2);
    const int32_t* hit = nullptr;
    EXPECT_EQ(tree.Raycast(0, 0, kAlongX, &hit, 10.0f), 0.0f);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, 101);
    KdTreeRayQuery query{kAlongX.c, kAlongX.d, 10.0f, 0, nullptr, 0};
    tree.NextQueryStamp(0);
    EXPECT_TRUE(tree.RaycastAnyNode(0, query, 0.0f, 10.0f));
}

TEST(KdTreeQueryTest, TheBoxWalkIsDepthFirstBelowBeforeAbove)
{
    Tree tree(kKdTreeMargin);
    // The root splits x at 0 and both of its children split y at 0. Element 0 lies in the first
    // and the last leaf and is collected where it is met first: at the front for the whole box,
    // but after 104 when y starts at 0.5 and only leaves 1 and 3 are reached.
    MakeTree(tree, {{0.0f, 0, 1, 2}, {0.0f, 1, -2, -3}, {0.0f, 1, -4, -5}}, {{0, 1}, {2}, {3}, {4, 0}}, 5);
    EXPECT_EQ(Collect(tree, -1, -1, -1, 1, 1, 1), (std::vector<int32_t>{100, 101, 102, 103, 104}));
    EXPECT_EQ(Collect(tree, -1, 0.5f, -1, 1, 1, 1), (std::vector<int32_t>{102, 104, 100}));
    EXPECT_EQ(Collect(tree, 0.5f, -1, -1, 1, -0.5f, 1), (std::vector<int32_t>{103}));
}

TEST(KdTreeQueryTest, TheUserValueReachesTheTestAsLowThenHighWord)
{
    Tree tree(kKdTreeMargin);
    MakeTree(tree, {{0.0f, 2, -2, -2}}, {{0}}, 1);
    uint32_t low = 0, high = 0;
    tree.rayTest.BindLambda([&](uint32_t userLow, uint32_t userHigh, const int32_t*, KdTreeRayQuery*, float) {
        low = userLow;
        high = userHigh;
        return 1.0f;
    });
    // The two halves differ, so swapped or truncated words would show.
    tree.Raycast(0, 0x1234567890ABCDEFull, kAlongX, nullptr, 10.0f);
    EXPECT_EQ(low, 0x90ABCDEFu);
    EXPECT_EQ(high, 0x12345678u);
}

// A chain that nests into the side below: a recursive walk would go 50,000
// frames deep, each a child of the one before. Element i (in leaf i, above
// split N - i) is hit at the middle of its cell when i % 7 == 3.
constexpr int32_t kChainDepth = 50000;

void MakeChain(Tree& tree)
{
    for (int32_t i = 0; i < kChainDepth; ++i) {
        // Node i leads below to node i + 1 and the last node to leaf N, so the chain has N nodes
        // and N + 1 leaves. Here the ids equal the element indexes.
        const int32_t below = i + 1 < kChainDepth ? i + 1 : Tree::ReferenceOfLeaf(kChainDepth);
        tree.nodes.Add({float(kChainDepth - i), 0, below, Tree::ReferenceOfLeaf(i)});
        tree.leafs.Add({i, 1});
        tree.leafElements.Add(i);
        tree.elementIds.Add(i);
    }
    tree.leafs.Add({kChainDepth, 1});
    tree.leafElements.Add(kChainDepth);
    tree.elementIds.Add(kChainDepth);
    tree.rayTest.BindLambda([](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery* query, float) {
        if (*id % 7 != 3)
            return kKdTreeNoHit;
        // Leaf i spans x from N - i to N - i + 1, and the hit time is that of its middle. For id
        // 49997 and an origin at 0.25 it is 3.5 - 0.25 = 3.25.
        return (float(kChainDepth - *id) + 0.5f - query->origin.x) / query->direction.x;
    });
}

struct KdChainAnswers {
    float nearest = 0.0f;
    int32_t hitId = -1;
    bool occluded = false;
    std::vector<int32_t> collected;
};

KdChainAnswers QueryChain(Tree& tree, const Geom::Ray3& ray, float maximum)
{
    KdChainAnswers answers;
    const int32_t* hit = nullptr;
    answers.nearest = tree.Raycast(0, 0, ray, &hit, maximum);
    // The pointer may name a candidate beyond the limit, so the id is taken only with a real hit.
    answers.hitId = answers.nearest != kKdTreeNoHit && hit ? *hit : -1;
    tree.NextQueryStamp(0);
    KdTreeRayQuery query{ray.c, ray.d, maximum, 0, nullptr, 0};
    answers.occluded = tree.RaycastAnyNode(0, query, 0.0f, maximum);
    Array<int32_t> out;
    // The box spans the whole chain, so every leaf has to be reached.
    tree.CollectOverlaps(0, -1, -1, -1, float(kChainDepth) + 2, 1, 1, out);
    answers.collected.assign(out.begin(), out.end());
    return answers;
}

TEST(KdTreeQueryTest, AChainFiftyThousandNodesDeepIsWalkedOnAJobWorker)
{
    Tree tree(kKdTreeMargin);
    MakeChain(tree);
    ASSERT_TRUE(tree.SetQueryContextCount(1));
    const Geom::Ray3 ray(Geom::Vec3(0.25f, 0.5f, 0.5f), Geom::Vec3(1, 0, 0));
    // The limit lies past the farthest cell, so it rules out no element.
    const float maximum = float(kChainDepth) + 10.0f;

    // The oracle: every element through the same test.
    float nearest = kKdTreeNoHit;
    int32_t nearestId = -1;
    KdTreeRayQuery probe{ray.c, ray.d, kKdTreeNoHit, 0, nullptr, 0};
    for (int32_t id = 0; id <= kChainDepth; ++id) {
        const float t = tree.rayTest.Invoke(0, 0, &id, &probe, nearest);
        if (t < nearest) {
            nearest = t;
            nearestId = id;
        }
    }
    // Higher ids lie nearer to the origin, and 49997 = 7 * 7142 + 3 is the highest one that
    // answers a hit.
    ASSERT_EQ(nearestId, 49997);               // the nearest i = 3 (mod 7)

    JobSystem system;
    system.Start(2);
    KdChainAnswers answers;
    int32_t worker = -1;
    Job* job = Job::Allocate(Job::Body::FromLambda([&](Job* self) {
        worker = self->WorkerIndex();
        answers = QueryChain(tree, ray, maximum);
    }));
    ASSERT_NE(job, nullptr);
    system.Add(job, Job::kFlagWorkerThreads | Job::kFlagWait);
    job->Release();
    system.Stop();
    // The worker index starts at -1, so a job that did not run fails here.
    EXPECT_GE(worker, 1);
    EXPECT_EQ(answers.nearest, nearest);
    EXPECT_EQ(answers.hitId, nearestId);
    EXPECT_TRUE(answers.occluded);
    // One element for each of the N + 1 leaves, none lost and none twice.
    ASSERT_EQ(int32_t(answers.collected.size()), kChainDepth + 1);
    // Depth first, below before above: the innermost leaf, then back out.
    EXPECT_EQ(answers.collected.front(), kChainDepth);
    EXPECT_EQ(answers.collected[1], kChainDepth - 1);
    EXPECT_EQ(answers.collected.back(), 0);
}

}  // namespace
