#include "engine/spatial/KdTreePartition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <memory>

#include "core/containers/Hash.h"
#include "core/containers/OwnedPtrArray.h"
#include "core/system/Log.h"
#include "core/threads/Atomic.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"

namespace {

struct KdWorkItem {
    Geom::Box3 box;                              // the element's box, cut to the node's side
    int32_t element;
};

// Nodes of at least this many items sweep and distribute their three axes
// at once in a parallel run.
constexpr int32_t kKdParallelSweepItems = 8192;

// A box start or end on one axis. Every pending node keeps its items' events
// sorted on each axis, so a node splits its parent's lists instead of sorting.
struct KdBoxEvent {
    float position;
    int32_t elementAndEnd;                       // element * 2, + 1 for an end
};

bool KdEventBefore(const KdBoxEvent& a, const KdBoxEvent& b)
{
    // a start before an end at an equal position
    return a.position < b.position || (a.position == b.position && (a.elementAndEnd & 1) < (b.elementAndEnd & 1));
}

// The event's position as an unsigned integer of the same order, -0 as +0.
uint32_t KdOrderedPosition(const KdBoxEvent& event)
{
    uint32_t bits;
    std::memcpy(&bits, &event.position, sizeof(bits));
    if ((bits & 0x7fffffffu) == 0)
        bits = 0;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The order of KdEventBefore by a stable radix sort: the starts are put
// before the ends, then a pass over each byte of the ordered position in
// which the events differ.
bool KdRadixSortEvents(Array<KdBoxEvent>& events, Array<KdBoxEvent>& scratch)
{
    const int32_t count = events.count;
    if (!scratch.SetCount(count))
        return false;
    if (count == 0)
        return true;
    KdBoxEvent* source = scratch.items;
    KdBoxEvent* target = events.items;
    KdBoxEvent* out = source;
    for (const KdBoxEvent& event : events)
        if ((event.elementAndEnd & 1) == 0)
            *out++ = event;
    for (const KdBoxEvent& event : events)
        if ((event.elementAndEnd & 1) != 0)
            *out++ = event;
    int32_t start[4][257] = {};
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t key = KdOrderedPosition(source[i]);
        for (int32_t byte = 0; byte < 4; ++byte)
            ++start[byte][((key >> (8 * byte)) & 0xffu) + 1];
    }
    for (int32_t byte = 0; byte < 4; ++byte) {
        const int32_t shift = 8 * byte;
        int32_t* digitStart = start[byte];
        if (digitStart[((KdOrderedPosition(source[0]) >> shift) & 0xffu) + 1] == count)
            continue;                            // one digit for all: the pass would keep the order
        for (int32_t digit = 0; digit < 256; ++digit)
            digitStart[digit + 1] += digitStart[digit];
        for (int32_t i = 0; i < count; ++i)
            target[digitStart[(KdOrderedPosition(source[i]) >> shift) & 0xffu]++] = source[i];
        std::swap(source, target);
    }
    if (source != events.items)
        std::memcpy(events.items, source, size_t(count) * sizeof(KdBoxEvent));
    return true;
}

// Below this many events a comparison sort beats the radix sort's passes.
constexpr int32_t kKdRadixSortMinimum = 256;

// A node still to build; the work stack holds them in the order a recursive
// build would reach them.
struct KdWorkFrame {
    Geom::Box3 box;
    int32_t firstItem;                           // its items: a run at the top of the item stack
    int32_t itemCount;
    int32_t depth;                               // the root is 1
    int32_t parentNode[2];                       // per tree built: -1 for the root, kKdInsideLeaf below a leaf
    int32_t side;                                // 0 below, 1 above the parent's split
};

// A frame's parent in a tree that already made a leaf of one of its ancestors.
constexpr int32_t kKdInsideLeaf = -2;

// One tree's records as a run appends them, before equal leaves share a
// record: every leaf made has its own, in the order made, with its depth.
struct KdRunOutput {
    Array<KdTreeNode> nodes;                     // -1 for a child where a subtree goes in
    Array<KdTreeLeaf> leafs;
    Array<int32_t> leafElements;
    Array<int32_t> leafDepths;
    int32_t root = -1;
    int32_t maxDepth = 0;
    int32_t maxLeafElements = 0;
};

// A tree filled by the run; every tree takes the same split choices.
struct KdRunTree {
    KdRunOutput* out;
    int32_t maxLeafElements;
};

// A node set aside to be built on its own (on a job): its items and sorted
// events, copied off the run's stacks, and what it builds.
struct KdSubtree {
    KdWorkFrame frame;                           // firstItem 0; parentNode -1 in each tree that takes it
    Array<KdWorkItem> items;
    Array<KdBoxEvent> events[3];
    KdRunOutput out[2];
    bool built = false;
    volatile int32_t claimed = 0;                // atomic: the thread that builds it has taken it
};

// Where a subtree goes into one tree of the run that set it aside: its
// records come after the run's first nodeMark nodes and leafMark leaves.
struct KdSplice {
    int32_t subtree;
    int32_t parentNode;                          // -1: it is the root
    int32_t side;
    int32_t nodeMark;
    int32_t leafMark;
};

struct KdSplitChoice {
    float cost = 1e37f;
    float position = 0.0f;
    int32_t axis = -1;
};

// Where Distribute sends an element of the node being split.
enum KdElementSide : uint8_t { kKdBelow, kKdAbove, kKdCut };

int32_t KdLongestAxis(const Geom::Box3& box)
{
    const Geom::Vec3 size = box.Size();
    if (size.x >= size.y && size.x >= size.z)
        return 0;
    return size.y >= size.z ? 1 : 2;
}

// The surface area of box with its extent on one axis replaced; the same
// float operations as KdSurfaceArea of the cut box.
float KdAreaWithExtent(Geom::Vec3 size, int32_t axis, float extent, bool empty)
{
    if (empty)
        return 0.0f;
    KdAxisCoordinate(size, axis) = extent;
    return 2.0f * (size.x * size.y + size.y * size.z + size.z * size.x);
}

// The split costs along one axis of a node box.
struct KdAxisSweep {
    const KdTreeCosts& costs;
    Geom::Vec3 size;
    float area;
    bool boxEmpty;
    int32_t axis;
    float low;
    float high;

    KdAxisSweep(const KdTreeCosts& costs_, const Geom::Box3& box, float area_, int32_t axis_)
        : costs(costs_), size(box.Size()), area(area_), boxEmpty(box.IsEmpty()), axis(axis_),
          low(KdAxisCoordinate(box.minv, axis_)), high(KdAxisCoordinate(box.maxv, axis_)) {}

    // The cost of the split at position with left elements below it and right
    // above it; it becomes best when strictly lower.
    void Consider(float position, int32_t left, int32_t right, KdSplitChoice& best) const
    {
        // A cut box is empty as the node box is, unless the cut moves its
        // minv.x or maxv.x.
        const float belowArea = KdAreaWithExtent(size, axis, position - low, axis == 0 ? low > position : boxEmpty);
        const float aboveArea = KdAreaWithExtent(size, axis, high - position, axis == 0 ? position > high : boxEmpty);
        const float emptySideFactor = left != 0 && right != 0 ? 1.0f : 1.0f - costs.emptyBonus;
        const float cost = costs.traversalCost + costs.elementCost * emptySideFactor *
                                                     (float(right) * aboveArea / area + float(left) * belowArea / area);
        if (cost < best.cost)
            best = KdSplitChoice{cost, position, axis};
    }
};

// Whether, for positions strictly inside the box, the split cost can only
// grow (never turn NaN) as either count grows: finite costs with an element
// cost >= 0 and an empty bonus in [0, 1], a finite box of positive area, and
// no product count x area that overflows.
bool KdCostsGrowWithCounts(const KdTreeCosts& costs, const Geom::Box3& box, float area, int32_t n)
{
    return std::isfinite(costs.traversalCost) && std::isfinite(costs.elementCost) && costs.elementCost >= 0.0f &&
           costs.emptyBonus >= 0.0f && costs.emptyBonus <= 1.0f && std::isfinite(box.minv.x) &&
           std::isfinite(box.minv.y) && std::isfinite(box.minv.z) && std::isfinite(box.maxv.x) &&
           std::isfinite(box.maxv.y) && std::isfinite(box.maxv.z) && area > 0.0f && std::isfinite(float(n) * area);
}

// Subtrees built on the job system from the moment they are set aside, while
// the run goes on with the nodes above them; each builds into its own
// outputs, so the order in which they finish changes nothing. Their jobs are
// for worker threads, so that a run on the main thread waiting for its own
// parallel steps does not stop to build one; once the run is done, the
// caller builds those no worker has taken.
class KdSubtreeJobs {
public:
    KdSubtreeJobs(const KdTreePartition& rules, int32_t elementCount, const int32_t maxLeafElements[2],
                  int32_t treeCount)
        : rules_(rules), elementCount_(elementCount), maxLeafElements_{maxLeafElements[0], maxLeafElements[1]},
          treeCount_(treeCount) {}
    ~KdSubtreeJobs() { WaitAll(); }

    // Without a job to carry it the subtree is built at once.
    void Start(KdSubtree& subtree);
    void WaitAll();

private:
    void Build(KdSubtree& subtree);                 // once, by whoever claims it first
    void RunJob(Job* job) { Build(*static_cast<KdSubtree*>(job->UserData())); }

    const KdTreePartition& rules_;
    int32_t elementCount_;
    int32_t maxLeafElements_[2];
    int32_t treeCount_;
    Array<Job*> started_;
};

class KdPartitionRun {
public:
    // rules gives the costs and the element split. Trees in order of
    // maxLeafElements, the deepest first; the second is optional.
    KdPartitionRun(const KdTreePartition& rules, KdRunTree deepest, KdRunTree second = {nullptr, 0})
        : out_(rules), trees_{deepest, second}, treeCount_(second.out ? 2 : 1) {}

    // The whole partition of bounds over the boxes. With subtreeItems > 0,
    // every node of at most that many items (and more than a leaf's) is set
    // aside as a subtree instead of being built.
    // Each subtree set aside is handed to jobs when given.
    bool Run(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes, int32_t subtreeItems,
             KdSubtreeJobs* jobs = nullptr);
    // The subtree's partition, into its own outputs.
    static bool BuildSubtree(const KdTreePartition& rules, KdSubtree& subtree, int32_t elementCount,
                             const int32_t maxLeafElements[2], int32_t treeCount);

    OwnedPtrArray<KdSubtree> subtrees;           // in the order set aside
    Array<KdSplice> splices[2];                  // per tree, in the same order

private:
    bool RunFrames(const KdWorkFrame& root);
    bool SortRootEvents();
    bool Step(const KdWorkFrame& frame);
    bool SetAside(const KdWorkFrame& frame);
    bool AddReference(KdRunTree& tree, int32_t parentNode, int32_t side, int32_t reference);
    // A node of a run that sets subtrees aside, large enough to sweep and
    // distribute its three axes on workers.
    bool AxesOnWorkers(int32_t n) const { return subtreeItems_ > 0 && n >= kKdParallelSweepItems; }
    void ChooseSplit(const Geom::Box3& box, int32_t firstItem, int32_t n, KdSplitChoice& best) const;
    void SweepAxis(const KdAxisSweep& sweep, bool costsGrowWithCounts, int32_t firstItem, int32_t n,
                   KdSplitChoice& best) const;
    bool Distribute(const KdWorkFrame& frame, const KdSplitChoice& split, int32_t& aboveCount);
    void AddCutEvents(const Geom::Box3& half, int32_t element, int32_t side, int32_t place);
    bool DistributeEvents(int32_t axis, int32_t firstItem, int32_t itemCount, int32_t aboveCount);
    bool MakeLeaf(KdRunOutput& out, int32_t firstItem, int32_t n, int32_t depth, int32_t& reference);

    const KdTreePartition& out_;                 // its costs and element split serve every tree
    KdRunTree trees_[2];
    int32_t treeCount_;
    Array<KdWorkItem> items_;                    // the items of every frame on the stack, top frame last
    Array<KdBoxEvent> events_[3];                // per axis: two per item, in the same runs, each run sorted
    Array<KdWorkFrame> frames_;
    Array<KdWorkItem> belowItems_;
    Array<uint8_t> sideOf_;                      // per element number, during Distribute
    Array<KdBoxEvent> frameEvents_[3];           // per axis: the events of the node being split
    Array<KdBoxEvent> cutEvents_[2][3];          // per side and axis: events of the cut halves
    Array<KdBoxEvent> sortScratch_[3];           // per axis
    int32_t subtreeItems_ = 0;
    KdSubtreeJobs* subtreeJobs_ = nullptr;
};

bool KdPartitionRun::Run(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes, int32_t subtreeItems,
                         KdSubtreeJobs* jobs)
{
    subtreeItems_ = subtreeItems;
    subtreeJobs_ = jobs;
    if (!items_.SetCount(boxes.count) || !sideOf_.SetCount(boxes.count))
        return false;
    for (int32_t i = 0; i < boxes.count; ++i)
        items_[i] = KdWorkItem{boxes[i], i};
    const KdWorkFrame root{bounds, 0, boxes.count, 1, {-1, treeCount_ > 1 ? -1 : kKdInsideLeaf}, 0};
    return SortRootEvents() && RunFrames(root);
}

bool KdPartitionRun::BuildSubtree(const KdTreePartition& rules, KdSubtree& subtree, int32_t elementCount,
                                  const int32_t maxLeafElements[2], int32_t treeCount)
{
    KdPartitionRun run(rules, KdRunTree{&subtree.out[0], maxLeafElements[0]},
                       treeCount > 1 ? KdRunTree{&subtree.out[1], maxLeafElements[1]} : KdRunTree{nullptr, 0});
    run.items_ = std::move(subtree.items);
    for (int32_t axis = 0; axis < 3; ++axis)
        run.events_[axis] = std::move(subtree.events[axis]);
    return run.sideOf_.SetCount(elementCount) && run.RunFrames(subtree.frame);
}

bool KdPartitionRun::RunFrames(const KdWorkFrame& root)
{
    if (frames_.Add(root) < 0)
        return false;
    while (!frames_.IsEmpty()) {
        const KdWorkFrame frame = frames_.Last();
        frames_.SetCount(frames_.count - 1);
        const bool setAside = subtreeItems_ > 0 && frame.itemCount <= subtreeItems_ &&
                              frame.itemCount > trees_[0].maxLeafElements;
        if (!(setAside ? SetAside(frame) : Step(frame)))
            return false;
    }
    return true;
}

// The frame's items and events leave the stacks for a subtree of their own;
// each tree open at the frame notes where the subtree goes in.
bool KdPartitionRun::SetAside(const KdWorkFrame& frame)
{
    auto subtree = std::make_unique<KdSubtree>();
    subtree->frame = frame;
    subtree->frame.firstItem = 0;
    const int32_t index = subtrees.Count();
    for (int32_t t = 0; t < treeCount_; ++t) {
        if (frame.parentNode[t] == kKdInsideLeaf)
            continue;
        const KdRunOutput& out = *trees_[t].out;
        if (splices[t].Add(KdSplice{index, frame.parentNode[t], frame.side, out.nodes.count, out.leafs.count}) < 0)
            return false;
        subtree->frame.parentNode[t] = -1;
    }
    const int32_t n = frame.itemCount;
    if (subtree->items.Append(items_.items + frame.firstItem, n) < 0)
        return false;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (subtree->events[axis].Append(events_[axis].items + 2 * frame.firstItem, 2 * n) < 0)
            return false;
    items_.SetCount(frame.firstItem);
    for (Array<KdBoxEvent>& events : events_)
        events.SetCount(2 * frame.firstItem);
    KdSubtree& added = *subtree;
    if (subtrees.Add(std::move(subtree)) < 0)
        return false;
    if (subtreeJobs_)
        subtreeJobs_->Start(added);
    return true;
}

void KdSubtreeJobs::Start(KdSubtree& subtree)
{
    JobSystem* system = JobSystem::Global();
    Job* job = system && started_.Reserve(started_.count + 1)
                   ? Job::Allocate(Job::Body::FromMethod(this, &KdSubtreeJobs::RunJob))
                   : nullptr;
    if (!job) {
        Build(subtree);
        return;
    }
    job->SetUserData(&subtree);
    started_.Add(job);
    system->Add(job, Job::kFlagWorkerThreads);
}

void KdSubtreeJobs::WaitAll()
{
    for (Job* job : started_)
        Build(*static_cast<KdSubtree*>(job->UserData()));
    for (Job* job : started_) {
        job->Wait();
        job->Release();
    }
    started_.Clear();
}

void KdSubtreeJobs::Build(KdSubtree& subtree)
{
    if (AtomicExchange(&subtree.claimed, 1) == 0)
        subtree.built = KdPartitionRun::BuildSubtree(rules_, subtree, elementCount_, maxLeafElements_, treeCount_);
}

// A run that sets subtrees aside sorts its three axes on three workers.
bool KdPartitionRun::SortRootEvents()
{
    bool sorted[3] = {false, false, false};
    Array<KdBoxEvent> scratch[3];
    auto sortAxis = [&](int32_t axis, int32_t) {
        Array<KdBoxEvent>& events = events_[axis];
        if (!events.SetCount(2 * items_.count))
            return;
        for (int32_t i = 0; i < items_.count; ++i) {
            const Geom::Box3& box = items_[i].box;
            events[2 * i] = KdBoxEvent{KdAxisCoordinate(box.minv, axis), 2 * i};
            events[2 * i + 1] = KdBoxEvent{KdAxisCoordinate(box.maxv, axis), 2 * i + 1};
        }
        sorted[axis] = KdRadixSortEvents(events, scratch[axis]);
    };
    if (subtreeItems_ > 0)
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(sortAxis), 3, 1);
    else
        for (int32_t axis = 0; axis < 3; ++axis)
            sortAxis(axis, 0);
    return sorted[0] && sorted[1] && sorted[2];
}

// One node of each tree still open at the frame: a leaf, or an inner node
// whose two sides go on the stack, the side below on top so that it is built
// first. A tree with a larger leaf size makes its leaves at or above those of
// a smaller one, so the deepest tree decides whether the items are split.
bool KdPartitionRun::Step(const KdWorkFrame& frame)
{
    const int32_t n = frame.itemCount;
    KdSplitChoice split;
    if (n > trees_[0].maxLeafElements)
        ChooseSplit(frame.box, frame.firstItem, n, split);
    const bool splitWorthless = split.cost >= float(n) * out_.costs.elementCost;
    int32_t childParent[2] = {kKdInsideLeaf, kKdInsideLeaf};
    for (int32_t t = treeCount_ - 1; t >= 0; --t) {
        KdRunTree& tree = trees_[t];
        if (frame.parentNode[t] == kKdInsideLeaf)
            continue;
        tree.out->maxDepth = std::max(tree.out->maxDepth, frame.depth);
        int32_t reference = -1;
        if (splitWorthless || n <= tree.maxLeafElements) {
            if (!MakeLeaf(*tree.out, frame.firstItem, n, frame.depth, reference))
                return false;
        } else {
            reference = tree.out->nodes.Add(KdTreeNode{split.position, split.axis, -1, -1});
            childParent[t] = reference;
        }
        if (!AddReference(tree, frame.parentNode[t], frame.side, reference))
            return false;
    }
    if (childParent[0] == kKdInsideLeaf) {
        items_.SetCount(frame.firstItem);
        for (Array<KdBoxEvent>& events : events_)
            events.SetCount(2 * frame.firstItem);
        return true;
    }

    int32_t aboveCount = 0;
    if (!Distribute(frame, split, aboveCount))
        return false;
    Geom::Box3 belowBox = frame.box;
    Geom::Box3 aboveBox = frame.box;
    KdAxisCoordinate(belowBox.maxv, split.axis) = split.position;
    KdAxisCoordinate(aboveBox.minv, split.axis) = split.position;
    const int32_t childDepth = frame.depth + 1;
    const int32_t belowFirst = frame.firstItem + aboveCount;
    return frames_.Add(KdWorkFrame{aboveBox, frame.firstItem, aboveCount, childDepth,
                                   {childParent[0], childParent[1]}, 1}) >= 0 &&
           frames_.Add(KdWorkFrame{belowBox, belowFirst, belowItems_.count, childDepth,
                                   {childParent[0], childParent[1]}, 0}) >= 0;
}

// Stores reference as the root or as the parent's child on side.
bool KdPartitionRun::AddReference(KdRunTree& tree, int32_t parentNode, int32_t side, int32_t reference)
{
    if (reference == -1)
        return false;
    if (parentNode < 0)
        tree.out->root = reference;
    else if (side == 0)
        tree.out->nodes[parentNode].below = reference;
    else
        tree.out->nodes[parentNode].above = reference;
    return true;
}

// The axes in turn from the longest, each split replacing the best only when
// strictly cheaper. A large node of a run that sets subtrees aside sweeps its
// axes on three workers and takes their bests in that order: the same choice.
void KdPartitionRun::ChooseSplit(const Geom::Box3& box, int32_t firstItem, int32_t n, KdSplitChoice& best) const
{
    const float area = KdSurfaceArea(box);
    const bool costsGrowWithCounts = KdCostsGrowWithCounts(out_.costs, box, area, n);
    const int32_t longest = KdLongestAxis(box);
    if (AxesOnWorkers(n)) {
        KdSplitChoice axisBest[3] = {best, best, best};
        auto sweepOne = [&](int32_t step, int32_t) {
            const KdAxisSweep sweep(out_.costs, box, area, (longest + step) % 3);
            SweepAxis(sweep, costsGrowWithCounts, firstItem, n, axisBest[step]);
        };
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(sweepOne), 3, 1);
        for (const KdSplitChoice& choice : axisBest)
            if (choice.cost < best.cost)
                best = choice;
        return;
    }
    for (int32_t step = 0; step < 3; ++step) {
        const KdAxisSweep sweep(out_.costs, box, area, (longest + step) % 3);
        SweepAxis(sweep, costsGrowWithCounts, firstItem, n, best);
    }
}

void KdPartitionRun::SweepAxis(const KdAxisSweep& sweep, bool costsGrowWithCounts, int32_t firstItem, int32_t n,
                               KdSplitChoice& best) const
{
    const KdBoxEvent* event = events_[sweep.axis].items + 2 * firstItem;
    const KdBoxEvent* const end = event + 2 * n;
    int32_t left = 0;
    int32_t right = n;
    while (event != end) {
        // The events at one position: its starts, then its ends.
        const float position = event->position;
        const KdBoxEvent* endsBegin = event;
        while (endsBegin != end && endsBegin->position == position && (endsBegin->elementAndEnd & 1) == 0)
            ++endsBegin;
        const KdBoxEvent* next = endsBegin;
        while (next != end && next->position == position)
            ++next;
        const int32_t starts = int32_t(endsBegin - event);
        const int32_t ends = int32_t(next - endsBegin);
        // Only positions strictly inside the box are candidates. Those of
        // well-formed elements never lie outside it, but an element box
        // inverted on an axis (the empty box AddElement keeps) has its
        // end before its start, and a cut outside the box would hand every
        // element to one side of a box no smaller than this one, forever.
        if (sweep.low < position && position < sweep.high) {
            if (costsGrowWithCounts) {
                // Inside the box every cost at one position grows with
                // either count, so the lowest is the first start's or
                // the last end's; the others cannot be strictly lower.
                if (starts > 0)
                    sweep.Consider(event->position, left, right, best);
                if (ends > 0)
                    sweep.Consider(next[-1].position, left + starts, right - ends, best);
            } else {
                for (int32_t i = 0; i < starts; ++i)
                    sweep.Consider(event[i].position, left + i, right, best);
                for (int32_t i = 1; i <= ends; ++i)
                    sweep.Consider(endsBegin[i - 1].position, left + starts, right - i, best);
            }
        }
        left += starts;
        right -= ends;
        event = next;
    }
}

// Replaces the frame's items on the stack with those above the split, then
// those below it; straddling elements are cut and go to both sides. The
// event lists follow the same layout.
bool KdPartitionRun::Distribute(const KdWorkFrame& frame, const KdSplitChoice& split, int32_t& aboveCount)
{
    // Each item sends at most one box to each side: room for all is made once.
    const int32_t n = frame.itemCount;
    const int32_t end = frame.firstItem + n;
    if (!items_.SetCount(end + n) || !belowItems_.SetCount(n))
        return false;
    for (int32_t side = 0; side < 2; ++side)
        for (Array<KdBoxEvent>& events : cutEvents_[side])
            if (!events.SetCount(2 * n))
                return false;
    KdWorkItem* out[2] = {belowItems_.items, items_.items + end};
    int32_t cutCount[2] = {0, 0};
    for (int32_t i = frame.firstItem; i < end; ++i) {
        const KdWorkItem item = items_[i];
        if (split.position >= KdAxisCoordinate(item.box.maxv, split.axis)) {
            sideOf_[item.element] = kKdBelow;
            *out[kKdBelow]++ = item;
        } else if (split.position <= KdAxisCoordinate(item.box.minv, split.axis)) {
            sideOf_[item.element] = kKdAbove;
            *out[kKdAbove]++ = item;
        } else {
            sideOf_[item.element] = kKdCut;
            Geom::Box3 halves[2];
            if (!out_.splitElement(out_.owner, split.position, split.axis, item.box, item.element, halves))
                AssertionFailed("0 && \"can't split elem\"", __FILE__, __LINE__, 1);
            for (int32_t side = 0; side < 2; ++side)
                if (!halves[side].IsEmpty()) {
                    *out[side]++ = KdWorkItem{halves[side], item.element};
                    AddCutEvents(halves[side], item.element, side, cutCount[side]++);
                }
        }
    }
    aboveCount = int32_t(out[kKdAbove] - (items_.items + end));
    belowItems_.SetCount(int32_t(out[kKdBelow] - belowItems_.items));
    for (int32_t side = 0; side < 2; ++side)
        for (Array<KdBoxEvent>& events : cutEvents_[side])
            events.SetCount(2 * cutCount[side]);
    std::memmove(items_.items + frame.firstItem, items_.items + end, size_t(aboveCount) * sizeof(KdWorkItem));
    items_.SetCount(frame.firstItem + aboveCount);
    if (items_.Append(belowItems_.items, belowItems_.count) < 0 && !belowItems_.IsEmpty())
        return false;
    // Each axis has its own lists and scratch: a large node of a parallel run
    // distributes the three on workers.
    bool distributed[3] = {false, false, false};
    auto distributeOne = [&](int32_t axis, int32_t) {
        distributed[axis] = DistributeEvents(axis, frame.firstItem, frame.itemCount, aboveCount);
    };
    if (AxesOnWorkers(n))
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(distributeOne), 3, 1);
    else
        for (int32_t axis = 0; axis < 3; ++axis)
            distributeOne(axis, 0);
    return distributed[0] && distributed[1] && distributed[2];
}

// Writes the start and end of a cut half on each axis at its place in the
// side's cut event lists, which have room for it.
void KdPartitionRun::AddCutEvents(const Geom::Box3& half, int32_t element, int32_t side, int32_t place)
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        KdBoxEvent* events = cutEvents_[side][axis].items + 2 * place;
        events[0] = KdBoxEvent{KdAxisCoordinate(half.minv, axis), 2 * element};
        events[1] = KdBoxEvent{KdAxisCoordinate(half.maxv, axis), 2 * element + 1};
    }
}

// The frame's sorted events on one axis become the sorted runs of its two
// sides, above first: the events of uncut elements keep their order, those of
// the cut halves are sorted and merged in, in one pass.
bool KdPartitionRun::DistributeEvents(int32_t axis, int32_t firstItem, int32_t itemCount, int32_t aboveCount)
{
    Array<KdBoxEvent>& events = events_[axis];
    Array<KdBoxEvent>& frameEvents = frameEvents_[axis];
    if (!frameEvents.SetCount(2 * itemCount))
        return false;
    std::memcpy(frameEvents.items, events.items + 2 * firstItem, size_t(2 * itemCount) * sizeof(KdBoxEvent));
    if (!events.SetCount(2 * items_.count))
        return false;
    KdBoxEvent* sideBegin[2];
    sideBegin[kKdAbove] = events.items + 2 * firstItem;
    sideBegin[kKdBelow] = sideBegin[kKdAbove] + 2 * aboveCount;
    // The uncut events go to the front of their side's run, in order; the
    // events of cut elements go nowhere (to a slot that never advances). The
    // write positions stay in locals: this loop runs over every event of
    // every split node.
    KdBoxEvent discarded;
    KdBoxEvent* below = sideBegin[kKdBelow];
    KdBoxEvent* above = sideBegin[kKdAbove];
    const uint8_t* sideOf = sideOf_.items;
    for (const KdBoxEvent& event : frameEvents) {
        const uint8_t side = sideOf[event.elementAndEnd >> 1];
        KdBoxEvent* target = side == kKdBelow ? below : side == kKdAbove ? above : &discarded;
        *target = event;
        below += side == kKdBelow;
        above += side == kKdAbove;
    }
    KdBoxEvent* out[2] = {below, above};
    for (int32_t side = 0; side < 2; ++side) {
        Array<KdBoxEvent>& cutEvents = cutEvents_[side][axis];
        // The order of equal events does not matter: the split choice counts
        // them, and the items keep their own order.
        if (cutEvents.count < kKdRadixSortMinimum)
            std::sort(cutEvents.begin(), cutEvents.end(), KdEventBefore);
        else if (!KdRadixSortEvents(cutEvents, sortScratch_[axis]))
            return false;
        // The sorted cut events are merged in from the back, into the room
        // left at the end of the run.
        const KdBoxEvent* uncut = out[side];
        const KdBoxEvent* cut = cutEvents.end();
        KdBoxEvent* merged = out[side] + cutEvents.count;
        while (cut != cutEvents.begin()) {
            if (uncut != sideBegin[side] && KdEventBefore(cut[-1], uncut[-1]))
                *--merged = *--uncut;
            else
                *--merged = *--cut;
        }
    }
    return true;
}

// Appends the leaf of the frame's items to out; the items stay.
bool KdPartitionRun::MakeLeaf(KdRunOutput& out, int32_t firstItem, int32_t n, int32_t depth, int32_t& reference)
{
    out.maxLeafElements = std::max(out.maxLeafElements, n);
    const int32_t first = out.leafElements.count;
    if (!out.leafElements.SetCount(first + n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        out.leafElements[first + i] = items_[firstItem + i].element;
    const int32_t leaf = out.leafs.Add(KdTreeLeaf{first, n});
    reference = -leaf - 2;
    return leaf >= 0 && out.leafDepths.Add(depth) >= 0;
}

// The leaf whose elements were just appended at first, with the hash of its
// element list: an earlier leaf with the same list takes its place, else it
// is recorded as a new one.
bool KdAttachLeaf(KdTreePartition& out, int32_t first, int32_t n, int32_t depth, uint32_t hash, int32_t& reference)
{
    KdTreeLeafIndex& index = out.leafIndex;
    const int32_t* elements = out.leafElements.items + first;
    const int32_t* newest = index.newestLeaf.FindValue(hash);
    for (int32_t leaf = newest ? *newest : -1; leaf >= 0; leaf = index.olderLeaf[leaf]) {
        const KdTreeLeaf& record = out.leafs[leaf];
        if (record.count == n &&
            (n == 0 || std::memcmp(out.leafElements.items + record.first, elements, size_t(n) * sizeof(int32_t)) == 0)) {
            out.leafElements.SetCount(first);
            reference = -leaf - 2;
            return true;
        }
    }
    const int32_t leaf = out.leafs.Add(KdTreeLeaf{first, n});
    if (leaf < 0 || index.olderLeaf.Add(newest ? *newest : -1) < 0)
        return false;
    const auto entry = index.newestLeaf.FindOrAdd(hash);
    if (!entry)
        return false;
    entry.Value() = leaf;
    out.statistics.leafDepthSum += depth;
    reference = -leaf - 2;
    return true;
}

// The raw records of one tree: the run's own, with each subtree's spliced in
// where it was set aside, so that nodes and leaves come in the order one run
// without subtrees makes them.
class KdSplicedTree : public KdRunOutput {
public:
    bool Splice(const KdRunOutput& top, const Array<KdSplice>& splices, const OwnedPtrArray<KdSubtree>& subtrees,
                int32_t tree);

private:
    bool CopyTop(const KdRunOutput& top, int32_t nodeEnd, int32_t leafEnd);
    bool Append(const KdRunOutput& part, int32_t& partRoot);

    Array<int32_t> nodeOfTop_;                   // per node of the run: its place here
    Array<int32_t> leafOfTop_;
    int32_t topNodes_ = 0;                       // the run's records copied so far
    int32_t topLeaves_ = 0;
};

bool KdSplicedTree::Splice(const KdRunOutput& top, const Array<KdSplice>& splices,
                           const OwnedPtrArray<KdSubtree>& subtrees, int32_t tree)
{
    if (!nodeOfTop_.SetCount(top.nodes.count) || !leafOfTop_.SetCount(top.leafs.count))
        return false;
    maxDepth = top.maxDepth;
    maxLeafElements = top.maxLeafElements;
    Array<int32_t> subtreeRoots;
    for (const KdSplice& splice : splices) {
        int32_t subtreeRoot = -1;
        if (!CopyTop(top, splice.nodeMark, splice.leafMark) ||
            !Append(subtrees[splice.subtree]->out[tree], subtreeRoot) || subtreeRoots.Add(subtreeRoot) < 0)
            return false;
    }
    if (!CopyTop(top, top.nodes.count, top.leafs.count))
        return false;
    // The run's references into this numbering, then the subtrees' roots.
    const auto place = [this](int32_t reference) {
        return reference >= 0 ? nodeOfTop_[reference] : reference <= -2 ? -leafOfTop_[-reference - 2] - 2 : -1;
    };
    for (int32_t node = 0; node < top.nodes.count; ++node) {
        KdTreeNode& record = nodes[nodeOfTop_[node]];
        record.below = place(record.below);
        record.above = place(record.above);
    }
    root = place(top.root);
    for (int32_t k = 0; k < splices.count; ++k) {
        const KdSplice& splice = splices[k];
        if (splice.parentNode < 0)
            root = subtreeRoots[k];
        else if (splice.side == 0)
            nodes[nodeOfTop_[splice.parentNode]].below = subtreeRoots[k];
        else
            nodes[nodeOfTop_[splice.parentNode]].above = subtreeRoots[k];
    }
    return true;
}

// The run's records up to the marks, where they are; their references are
// placed once all are.
bool KdSplicedTree::CopyTop(const KdRunOutput& top, int32_t nodeEnd, int32_t leafEnd)
{
    for (; topNodes_ < nodeEnd; ++topNodes_) {
        nodeOfTop_[topNodes_] = nodes.count;
        if (nodes.Add(top.nodes[topNodes_]) < 0)
            return false;
    }
    for (; topLeaves_ < leafEnd; ++topLeaves_) {
        const KdTreeLeaf& leaf = top.leafs[topLeaves_];
        leafOfTop_[topLeaves_] = leafs.count;
        if (leafs.Add(KdTreeLeaf{leafElements.count, leaf.count}) < 0 ||
            (leafElements.Append(top.leafElements.items + leaf.first, leaf.count) < 0 && leaf.count > 0) ||
            leafDepths.Add(top.leafDepths[topLeaves_]) < 0)
            return false;
    }
    return true;
}

// A subtree's records after those here, its references moved with them.
bool KdSplicedTree::Append(const KdRunOutput& part, int32_t& partRoot)
{
    const int32_t nodeBase = nodes.count;
    const int32_t leafBase = leafs.count;
    const int32_t elementBase = leafElements.count;
    const auto move = [&](int32_t reference) {
        return reference >= 0 ? reference + nodeBase : reference <= -2 ? reference - leafBase : -1;
    };
    if (!nodes.SetCount(nodeBase + part.nodes.count) || !leafs.SetCount(leafBase + part.leafs.count) ||
        (leafElements.Append(part.leafElements.items, part.leafElements.count) < 0 && part.leafElements.count > 0) ||
        (leafDepths.Append(part.leafDepths.items, part.leafDepths.count) < 0 && part.leafDepths.count > 0))
        return false;
    for (int32_t i = 0; i < part.nodes.count; ++i) {
        const KdTreeNode& node = part.nodes[i];
        nodes[nodeBase + i] = KdTreeNode{node.split, node.axis, move(node.below), move(node.above)};
    }
    for (int32_t i = 0; i < part.leafs.count; ++i)
        leafs[leafBase + i] = KdTreeLeaf{part.leafs[i].first + elementBase, part.leafs[i].count};
    partRoot = move(part.root);
    maxDepth = std::max(maxDepth, part.maxDepth);
    maxLeafElements = std::max(maxLeafElements, part.maxLeafElements);
    return true;
}

// The tree's records in out: leaves with equal element lists share the
// first one's record, as they are met in order.
bool KdShareLeaves(KdSplicedTree& tree, KdTreePartition& out)
{
    out.nodes.Swap(tree.nodes);
    Array<int32_t> shared;
    Array<uint32_t> hashes;
    if (!shared.SetCount(tree.leafs.count) || !hashes.SetCount(tree.leafs.count))
        return false;
    // The lists' hashes do not depend on the order: workers take them.
    auto hashLeaves = [&](int32_t begin, int32_t end, int32_t) {
        for (int32_t i = begin; i < end; ++i)
            hashes[i] = HashBytes(tree.leafElements.items + tree.leafs[i].first,
                                  size_t(tree.leafs[i].count) * sizeof(int32_t));
    };
    if (out.parallel)
        JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda(hashLeaves), tree.leafs.count, 0);
    else
        hashLeaves(0, tree.leafs.count, 0);
    for (int32_t i = 0; i < tree.leafs.count; ++i) {
        const KdTreeLeaf& leaf = tree.leafs[i];
        const int32_t first = out.leafElements.count;
        if (out.leafElements.Append(tree.leafElements.items + leaf.first, leaf.count) < 0 && leaf.count > 0)
            return false;
        if (!KdAttachLeaf(out, first, leaf.count, tree.leafDepths[i], hashes[i], shared[i]))
            return false;
    }
    const auto share = [&](int32_t reference) { return reference <= -2 ? shared[-reference - 2] : reference; };
    for (KdTreeNode& node : out.nodes) {
        node.below = share(node.below);
        node.above = share(node.above);
    }
    const int32_t root = share(tree.root);
    out.statistics.maxDepth = tree.maxDepth;
    out.statistics.maxLeafElements = tree.maxLeafElements;
    return !out.nodes.IsEmpty() || out.nodes.Add(KdTreeNode{0.0f, 0, root, root}) >= 0;
}

// Below this many items a node is not worth a job of its own.
constexpr int32_t kKdMinSubtreeItems = 512;

// The trees' partitions (the deepest first) over the boxes: with parallel,
// nodes of at most about an eighth of a worker's share of the items are set
// aside and built as subtrees on the job system.
bool KdRunPartitions(KdTreePartition* outs[2], int32_t maxLeafElements[2], int32_t treeCount,
                     const KdTreePartition& rules, const Geom::Box3& bounds, const Array<Geom::Box3>& boxes)
{
    KdRunOutput top[2];
    KdPartitionRun run(rules, KdRunTree{&top[0], maxLeafElements[0]},
                       treeCount > 1 ? KdRunTree{&top[1], maxLeafElements[1]} : KdRunTree{nullptr, 0});
    const JobSystem* jobs = JobSystem::Global();
    const int32_t workers = jobs ? jobs->GetThreadCount() : 1;
    const int32_t subtreeItems =
        rules.parallel && workers > 1 ? std::max(kKdMinSubtreeItems, boxes.count / (8 * workers)) : 0;
    // Declared after the run, so that its jobs are waited for before the
    // subtrees they build go with the run.
    KdSubtreeJobs subtreeJobs(rules, boxes.count, maxLeafElements, treeCount);
    if (!run.Run(bounds, boxes, subtreeItems, &subtreeJobs))
        return false;
    subtreeJobs.WaitAll();
    for (int32_t i = 0; i < run.subtrees.Count(); ++i)
        if (!run.subtrees[i]->built)
            return false;
    for (int32_t t = 0; t < treeCount; ++t) {
        KdSplicedTree tree;
        if (!tree.Splice(top[t], run.splices[t], run.subtrees, t) || !KdShareLeaves(tree, *outs[t]))
            return false;
    }
    return true;
}

}  // namespace

void KdTreeLeafIndex::Clear()
{
    newestLeaf.Clear();
    olderLeaf.Clear();
}

float KdSurfaceArea(const Geom::Box3& box)
{
    if (box.IsEmpty())
        return 0.0f;
    const Geom::Vec3 d = box.Size();
    return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
}

bool KdBoxHasNaN(const Geom::Box3& box)
{
    return std::isnan(box.minv.x) || std::isnan(box.minv.y) || std::isnan(box.minv.z) || std::isnan(box.maxv.x) ||
           std::isnan(box.maxv.y) || std::isnan(box.maxv.z);
}

void KdTreePartition::Reset()
{
    nodes.Clear();
    leafs.Clear();
    leafElements.Clear();
    leafIndex.Clear();
    statistics = KdTreeStatistics{};
}

void KdTreePartition::FinishStatistics()
{
    const double leafCount = double(leafs.count);
    statistics.meanLeafElements = float(double(leafElements.count) / leafCount);
    statistics.meanLeafDepth = float(double(statistics.leafDepthSum) / leafCount);
}

bool KdTreePartition::Build(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes, int32_t maxLeafElements)
{
    Reset();
    KdTreePartition* outs[2] = {this, nullptr};
    int32_t maxLeaf[2] = {maxLeafElements, 0};
    if (!KdRunPartitions(outs, maxLeaf, 1, *this, bounds, boxes))
        return false;
    FinishStatistics();
    return true;
}

bool KdTreePartition::BuildWith(KdTreePartition& other, int32_t otherMaxLeafElements, const Geom::Box3& bounds,
                                const Array<Geom::Box3>& boxes, int32_t maxLeafElements)
{
    Reset();
    other.Reset();
    KdTreePartition* outs[2] = {this, &other};
    int32_t maxLeaf[2] = {maxLeafElements, otherMaxLeafElements};
    if (otherMaxLeafElements < maxLeafElements) {
        std::swap(outs[0], outs[1]);
        std::swap(maxLeaf[0], maxLeaf[1]);
    }
    if (!KdRunPartitions(outs, maxLeaf, 2, *this, bounds, boxes))
        return false;
    FinishStatistics();
    other.FinishStatistics();
    return true;
}
