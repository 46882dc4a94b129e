// ClipPortal and SegmentBlocked keep their own stacks: on random shallow
// trees they give what the plain recursions give (the same pieces in the
// same order, the same marks, the same warnings), and on a chain 200,000
// levels deep they run on a job worker's 1 MiB stack.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/system/Log.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspHandTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/PolygonSide.h"

namespace {

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

// --- The recursions, as the stages read ---

void MarkLeafRecursive(Polygon3& f, int32_t leaf)
{
    // A leaf already held in either field ends here, so a polygon that comes to the same leaf by
    // two paths uses one field only and gives no warning.
    if (BspFirstUserField(f) == leaf || BspSecondUserField(f) == leaf)
        return;
    // The second field fills before the first. With both at -1, leaf 3 and then leaf 7 give second
    // = 3 and first = 7; a third leaf, say 9, changes neither and is only logged with the
    // polygon's area.
    if (BspSecondUserField(f) < 0)
        SetBspSecondUserField(f, leaf);
    else if (BspFirstUserField(f) < 0)
        f.user0 = uint32_t(leaf);
    else
        LogLine::Printf("WARNING: portal hits >2 leafs!, surface: %0.4f", double(f.Area()));
}

Geom::PlaneSide SideRecursive(const Polygon3& f, const Plane3& s)
{
    // Equal and opposite planes count as on before any point is measured, so rounding in a clipped
    // piece's points cannot move it to one side of its own plane.
    if (f.plane == s || f.plane == -s)
        return Geom::SideOn;
    return f.ClassifyPlane(s, kBspPlaneEpsilon);
}

void AppendAll(Array<Polygon3>& to, Array<Polygon3>& from)
{
    for (Polygon3& f : from)
        to.Add(std::move(f));
    from.Clear();
}

// Filters list in place through the subtree at node: what is left in it afterwards survived. The
// result is true once a piece was cut by a plane or a list reached a node with neither leaf nor
// plane. Pieces lost behind a missing back child do not make it true.
bool ClipPortalRecursive(const BspTree& tree, Array<Polygon3>& list, int32_t node)
{
    if (node < 0)
        return false;
    const BspNode& n = tree.nodes[node];
    if (n.leaf >= 0) {
        for (Polygon3& f : list)
            MarkLeafRecursive(f, n.leaf);
        return false;
    }
    if (n.IsLeafOrEmpty()) {
        list.Clear();
        return true;
    }
    // Both flags start true, so an empty list counts as all in front and returns below unchanged;
    // the all-back branch never sees one.
    bool allFront = true, allBack = true;
    for (const Polygon3& f : list) {
        const Geom::PlaneSide side = SideRecursive(f, n.plane);
        allFront = allFront && side == Geom::SideFront;
        allBack = allBack && side == Geom::SideBack;
    }
    if (allFront) {
        if (n.front >= 0 && list.count > 0)
            return ClipPortalRecursive(tree, list, n.front);
        // A missing front child keeps the pieces as they are, while a missing back child, as in
        // the next branch, is solid and drops them.
        return false;
    }
    if (allBack) {
        if (n.back >= 0 && list.count > 0)
            return ClipPortalRecursive(tree, list, n.back);
        list.Clear();
        return false;
    }
    bool result = false;
    Array<Polygon3> front, back, onPlane;
    for (Polygon3& f : list) {
        switch (SideRecursive(f, n.plane)) {
        case Geom::SideFront: front.Add(std::move(f)); break;
        case Geom::SideBack: back.Add(std::move(f)); break;
        case Geom::SideOn: {
            // Solid space behind an on-plane polygon drops it: it is moved to none of the three
            // lists, and list.Clear() at the end removes it.
            if (n.back < 0)
                break;
            // The polygon travels in a list of its own, since the subtrees may cut it into several
            // pieces. It goes behind first, and only what survives there goes in front, so leafs
            // behind the plane are marked first.
            Array<Polygon3> one;
            one.Add(std::move(f));
            // The call stands left of || so that it runs even when result is already true; the
            // other way round, the pieces would skip the subtree.
            result = ClipPortalRecursive(tree, one, n.back) || result;
            if (n.front >= 0)
                result = ClipPortalRecursive(tree, one, n.front) || result;
            AppendAll(onPlane, one);
            break;
        }
        default: {
            result = true;
            // Copied before f is cut, because each half is clipped from the whole polygon: the
            // copy keeps the part in front, f the part behind. A half with fewer than 3 points is
            // no polygon and is dropped.
            Polygon3 piece = f;
            piece.ClipByPlane(-n.plane, nullptr, kBspPlaneEpsilon);
            if (piece.points.count >= 3)
                front.Add(std::move(piece));
            f.ClipByPlane(n.plane, nullptr, kBspPlaneEpsilon);
            if (f.points.count >= 3)
                back.Add(std::move(f));
        }
        }
    }
    // Without a front child the front pieces stay in their list and survive; without a back child
    // the back pieces are cleared.
    if (n.front >= 0 && front.count > 0)
        result = ClipPortalRecursive(tree, front, n.front) || result;
    if (n.back >= 0 && back.count > 0)
        result = ClipPortalRecursive(tree, back, n.back) || result;
    else
        back.Clear();
    // The old entries may have been moved from, so list is emptied and refilled: front pieces,
    // then back, then on-plane. SamePieces compares by index, so this order is part of the result.
    list.Clear();
    AppendAll(list, front);
    AppendAll(list, back);
    AppendAll(list, onPlane);
    return result;
}

bool SegmentBlockedRecursive(const BspTree& tree, Vec3 a, Vec3 b, int32_t node, BitSet* marks)
{
    // A missing child blocks on either side here, unlike in the clipping above, where a missing
    // front child lets pieces live. An index past the end blocks too, so an empty tree blocks
    // every segment.
    if (node < 0 || node >= tree.nodes.count)
        return true;
    const BspNode& n = tree.nodes[node];
    if (n.leaf >= 0) {
        if (marks)
            marks->Set(n.leaf);
        return false;
    }
    if (n.IsLeafOrEmpty())
        return true;
    const float da = Geom::PlaneDistance(a, n.plane), db = Geom::PlaneDistance(b, n.plane);
    auto side = [](float d) { return d > kBspPlaneEpsilon ? 1 : d < -kBspPlaneEpsilon ? -1 : 0; };
    const int32_t sa = side(da), sb = side(db);
    // An end within the epsilon of the plane goes with the other end: sa = -1 and sb = 0 sends the
    // whole segment behind, uncut.
    if (sa <= 0 && sb <= 0 && (sa < 0 || sb < 0))
        return SegmentBlockedRecursive(tree, a, b, n.back, marks);
    if (sa >= 0 && sb >= 0 && (sa > 0 || sb > 0))
        return SegmentBlockedRecursive(tree, a, b, n.front, marks);
    // A segment lying in the plane must be open on both sides. The front is walked first, and if
    // it blocks, the leafs behind stay unmarked.
    if (sa == 0 && sb == 0)
        return SegmentBlockedRecursive(tree, a, b, n.front, marks) ||
               SegmentBlockedRecursive(tree, a, b, n.back, marks);
    // The ends lie on opposite sides here, each more than the epsilon away, so da - db cannot be
    // zero. With da = 1 and db = -3 the factor is 1/4, and m lies a quarter of the way from a to
    // b.
    const Vec3 m = a + (b - a) * (da / (da - db));
    const int32_t nearSide = sa > 0 ? n.front : n.back, farSide = sa > 0 ? n.back : n.front;
    // The part from a is walked first; once it is blocked, the far part is skipped and marks
    // nothing.
    return SegmentBlockedRecursive(tree, a, m, nearSide, marks) ||
           SegmentBlockedRecursive(tree, m, b, farSide, marks);
}

// --- Random shallow trees ---

// Planes through the cube [-4, 4]^3, a few of them repeated, some slanted;
// below them leafs, solid space (-1) and nodes without plane.
class RandomTree {
public:
    explicit RandomTree(uint32_t seed) : random_(seed) {}

    void Make(BspTree& tree)
    {
        tree.bounds = Geom::Box3(Vec3(-4.0f, -4.0f, -4.0f), Vec3(4.0f, 4.0f, 4.0f));
        // The pool has to be filled before Grow runs, since PickPlane draws an index up to
        // planes_.size() - 1.
        planes_.clear();
        for (int32_t i = 0; i < 5; ++i)
            planes_.push_back(RandomPlane());
        Grow(tree, -1, false, 0);
    }
    Plane3 RandomPlane()
    {
        std::uniform_int_distribution<int32_t> axis(0, 5);
        std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
        Vec3 n(0.0f, 0.0f, 0.0f);
        const int32_t a = axis(random_);
        // Draws 0 to 2 give an axis plane and 3 to 5 a random direction, so about half the planes
        // are axial.
        if (a < 3) {
            n[a] = 1.0f;
        } else {
            std::uniform_real_distribution<float> c(-1.0f, 1.0f);
            n = Vec3(c(random_), c(random_), c(random_));
            if (n.Normalize() < 1e-3f)
                n = Vec3(0.0f, 0.0f, 1.0f);
        }
        std::uniform_int_distribution<int32_t> sign(0, 1);
        // The distance is rounded to quarters, for example 1.37 * 4 = 5.48, then 5, then 1.25,
        // which makes separate draws coincide more often. The sign flips the normal only.
        const Plane3 plane(sign(random_) ? n : -n, std::round(offset(random_) * 4.0f) / 4.0f);
        return plane;
    }
    Plane3 PickPlane()
    {
        std::uniform_int_distribution<int32_t> reuse(0, 3);
        // One pick in four repeats a pool plane, and a second draw negates one in four of those,
        // so both the equal and the opposite plane turn up again below a node.
        if (reuse(random_) == 0) {
            std::uniform_int_distribution<size_t> which(0, planes_.size() - 1);
            const Plane3 plane = planes_[which(random_)];
            return reuse(random_) == 0 ? -plane : plane;
        }
        return RandomPlane();
    }
    std::mt19937& Random() { return random_; }

private:
    void Grow(BspTree& tree, int32_t parent, bool back, int32_t depth)
    {
        std::uniform_int_distribution<int32_t> kind(0, 9);
        // The root is always a plane node and depth 6 always a leaf, so a tree has at most 127
        // nodes. In between, six draws in ten split again; a 6 leaves solid space behind but makes
        // a leaf in front.
        const int32_t k = depth >= 6 ? 9 : depth == 0 ? 0 : kind(random_);
        if (k <= 5) {
            const int32_t node = BspHandTree::AddNode(tree, PickPlane(), parent, back);
            Grow(tree, node, false, depth + 1);
            Grow(tree, node, true, depth + 1);
        } else if (k == 6 && back) {
            // solid: the parent's back stays -1
        } else if (k == 7) {
            BspHandTree::AddNode(tree, Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f), parent, back);
        } else {
            BspHandTree::AddLeaf(tree, parent, back);
        }
    }

    std::mt19937 random_;
    std::vector<Plane3> planes_;
};

// Floats are compared exactly: both walks are expected to do the same clips in the same order, so
// even their rounding must agree.
bool SamePieces(const Array<Polygon3>& a, const Array<Polygon3>& b)
{
    if (a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count; ++i) {
        if (a[i].plane != b[i].plane || a[i].user0 != b[i].user0 || a[i].user1 != b[i].user1 ||
            a[i].user2 != b[i].user2 || a[i].points.count != b[i].points.count)
            return false;
        for (int32_t k = 0; k < a[i].points.count; ++k)
            if (a[i].points[k] != b[i].points[k])
                return false;
    }
    return true;
}

using BspDeepTree = BspTest::LoggingTest;

TEST_F(BspDeepTree, ClipPortalGivesTheRecursionsPiecesAndWarnings)
{
    int32_t split = 0, kept = 0, warned = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        RandomTree maker(seed);
        BspTree tree;
        maker.Make(tree);
        for (int32_t w = 0; w < 4; ++w) {
            Array<Polygon3> stacked;
            Polygon3& base = stacked[stacked.Add(Polygon3())];
            // The first winding lies in the root's own plane, so the on-plane case is met in every
            // tree.
            tree.MakeBaseWinding(w == 0 ? tree.nodes[0].plane : maker.PickPlane(), base);
            // Marking reads a negative field as unset, so both fields must be -1 before the
            // winding is copied for the second walk.
            base.user0 = uint32_t(-1);
            SetBspSecondUserField(base, -1);
            Array<Polygon3> recursed = stacked;
            log.lines.clear();
            const bool stackedResult = tree.ClipPortal(stacked, 0);
            const std::vector<std::string> stackedLines = log.lines;
            log.lines.clear();
            const bool recursedResult = ClipPortalRecursive(tree, recursed, 0);
            EXPECT_EQ(stackedResult, recursedResult);
            EXPECT_TRUE(SamePieces(stacked, recursed));
            EXPECT_EQ(stackedLines, log.lines);
            split += stackedResult;
            kept += stacked.count;
            warned += !log.lines.empty();
        }
    }
    // These floors, out of 240 windings, keep the comparison from passing on trees where nothing
    // is cut, kept or warned about.
    EXPECT_GT(split, 20);
    EXPECT_GT(kept, 50);
    EXPECT_GT(warned, 3) << "trees with planes met twice reach third leafs";
}

TEST_F(BspDeepTree, SegmentBlockedGivesTheRecursionsAnswersAndMarks)
{
    int32_t blocked = 0, open = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        RandomTree maker(seed);
        BspTree tree;
        maker.Make(tree);
        std::uniform_real_distribution<float> at(-4.0f, 4.0f);
        std::uniform_int_distribution<int32_t> snap(0, 3);
        for (int32_t k = 0; k < 20; ++k) {
            Vec3 a(at(maker.Random()), at(maker.Random()), at(maker.Random()));
            Vec3 b(at(maker.Random()), at(maker.Random()), at(maker.Random()));
            if (snap(maker.Random()) == 0)
                a.z = b.z = std::round(a.z);   // in an axis plane, often a node's
            BitSet stackedMarks, recursedMarks;
            stackedMarks.Resize(tree.leafs.count);
            recursedMarks.Resize(tree.leafs.count);
            const bool stacked = tree.SegmentBlocked(a, b, 0, &stackedMarks);
            // Marks are compared for blocked segments too, so the stacked walk has to visit leafs
            // in the same order and stop at the same point as the recursion.
            EXPECT_EQ(stacked, SegmentBlockedRecursive(tree, a, b, 0, &recursedMarks));
            EXPECT_EQ(stackedMarks.Words().count, recursedMarks.Words().count);
            for (int32_t w = 0; w < stackedMarks.Words().count; ++w)
                EXPECT_EQ(stackedMarks.Words()[w], recursedMarks.Words()[w]);
            blocked += stacked;
            open += !stacked;
        }
    }
    EXPECT_GT(blocked, 50);
    EXPECT_GT(open, 50);
}

// A chain of nodes all in the plane z = 0: behind each a leaf node of leaf
// 0, in front the next node, and leaf 1 in front of the last. The plane's
// base winding goes behind and then in front at every level.
constexpr int32_t kChainDepth = 200000;

void MakeChain(BspTree& tree)
{
    const Plane3 plane(Vec3(0.0f, 0.0f, 1.0f), 0.0f);
    tree.bounds = Geom::Box3(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
    // Two nodes for each level and one for the last leaf: 400,001.
    tree.nodes.Reserve(2 * kChainDepth + 1);
    BspLeaf shared;
    tree.leafs.Add(std::move(shared));
    int32_t parent = -1;
    for (int32_t k = 0; k < kChainDepth; ++k) {
        const int32_t node = BspHandTree::AddNode(tree, plane, parent, false);
        // AddNode rather than AddLeaf, which would add a new leaf at each level; the leaf field
        // then points all these nodes at leaf 0.
        const int32_t behind = BspHandTree::AddNode(tree, Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f), node, true);
        tree.nodes[behind].leaf = 0;
        if (k == 0)
            tree.leafs[0].node = behind;
        parent = node;
    }
    BspHandTree::AddLeaf(tree, parent, false);
}

// Runs body on a job worker thread (1 MiB of stack).
template <typename Body>
void OnJobWorker(Body body)
{
    JobSystem& system = *JobSystem::Global();
    system.Start(2);
    const std::thread::id caller = std::this_thread::get_id();
    // Starting from the caller's id makes the last check fail if the job never ran.
    std::thread::id ranOn = caller;
    // The lambda refers to body and ranOn in this frame, so the job has to be finished before this
    // function returns.
    Job* job = Job::Allocate(Job::Body::FromLambda([&](Job*) {
        ranOn = std::this_thread::get_id();
        body();
    }));
    ASSERT_NE(job, nullptr);
    system.Add(job, Job::kFlagWorkerThreads | Job::kFlagWait);
    job->Release();
    system.Start(1);
    EXPECT_NE(ranOn, caller);
}

TEST_F(BspDeepTree, ChainPortalizesAndAnswersSegmentsOnAJobWorker)
{
    BspTree tree;
    MakeChain(tree);
    // Both start true, so the EXPECT_FALSE checks below fail if the body did not run.
    bool blockedInPlane = true, blockedAcross = true;
    BitSet marks;
    marks.Resize(2);
    OnJobWorker([&] {
        tree.Portalize({});
        // Both ends have z = 0, so each level looks in front and behind, and both leafs get
        // marked.
        blockedInPlane = tree.SegmentBlocked(Vec3(-0.5f, 0.0f, 0.0f), Vec3(0.5f, 0.2f, 0.0f), 0, &marks);
        // Cut at z = 0 by the root: the upper half runs down the front children to leaf 1, the
        // lower half goes behind into leaf 0.
        blockedAcross = tree.SegmentBlocked(Vec3(0.0f, 0.0f, 0.5f), Vec3(0.0f, 0.0f, -0.5f), 0, nullptr);
    });
    EXPECT_TRUE(Logged("1 candidate portal planes extracted"));
    ASSERT_EQ(tree.portals.count, 1);
    EXPECT_EQ(tree.portals[0].leafA, 0);
    EXPECT_EQ(tree.portals[0].leafB, 1);
    EXPECT_NEAR(tree.portals[0].winding.Area(), 4.0f, 1e-5f);
    EXPECT_FALSE(Logged("WARNING: portal hits >2 leafs!, surface: 4.0000")) << "leaf 0 is met again, not a third leaf";
    EXPECT_EQ(tree.visportals.count, 2);
    // Each node above leaf 1 adds its plane, repeats included.
    EXPECT_EQ(tree.leafs[1].volumePlanes.count, kChainDepth);
    EXPECT_EQ(tree.leafs[1].volumeVerts.count, 4) << "a flat cell: the chain's plane is its only face";
    EXPECT_FALSE(blockedInPlane);
    EXPECT_TRUE(marks.Test(0) && marks.Test(1));
    EXPECT_FALSE(blockedAcross);
}

}  // namespace
