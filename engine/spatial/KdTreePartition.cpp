#include "engine/spatial/KdTreePartition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/containers/Hash.h"
#include "core/system/Log.h"

namespace {

struct KdWorkItem {
    Geom::Box3 box;                              // the element's box, cut to the node's side
    int32_t element;
};

struct KdBoxEvent {
    float position;
    int32_t isEnd;                               // 0 start, 1 end: starts sort first at equal positions
};

// A node still to build; the work stack holds them in the order a recursive
// build would reach them.
struct KdWorkFrame {
    Geom::Box3 box;
    int32_t firstItem;                           // its items: a run at the top of the item stack
    int32_t itemCount;
    int32_t depth;                               // the root is 1
    int32_t parentNode;                          // -1 for the root
    int32_t side;                                // 0 below, 1 above the parent's split
};

struct KdSplitChoice {
    float cost = 1e37f;
    float position = 0.0f;
    int32_t axis = -1;
};

int32_t KdLongestAxis(const Geom::Box3& box)
{
    const Geom::Vec3 size = box.Size();
    if (size.x >= size.y && size.x >= size.z)
        return 0;
    return size.y >= size.z ? 1 : 2;
}

class KdPartitionRun {
public:
    KdPartitionRun(KdTreePartition& partition, int32_t maxLeafElements)
        : out_(partition), maxLeafElements_(maxLeafElements) {}

    bool Run(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes);

private:
    bool Step(const KdWorkFrame& frame, int32_t& reference);
    bool ChooseSplit(const Geom::Box3& box, int32_t firstItem, int32_t n, KdSplitChoice& best);
    bool Distribute(const KdWorkFrame& frame, const KdSplitChoice& split, int32_t& aboveCount);
    bool MakeLeaf(int32_t firstItem, int32_t n, int32_t depth, int32_t& reference);
    bool AttachLeaf(int32_t first, int32_t n, int32_t depth, int32_t& reference);

    KdTreePartition& out_;
    int32_t maxLeafElements_;
    Array<KdWorkItem> items_;                    // the items of every frame on the stack, top frame last
    Array<KdWorkFrame> frames_;
    Array<KdBoxEvent> events_;
    Array<KdWorkItem> belowItems_;
};

bool KdPartitionRun::Run(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes)
{
    if (!items_.SetCount(boxes.count))
        return false;
    for (int32_t i = 0; i < boxes.count; ++i)
        items_[i] = KdWorkItem{boxes[i], i};
    if (frames_.Add(KdWorkFrame{bounds, 0, boxes.count, 1, -1, 0}) < 0)
        return false;
    int32_t root = -1;
    while (!frames_.IsEmpty()) {
        const KdWorkFrame frame = frames_.Last();
        frames_.SetCount(frames_.count - 1);
        int32_t reference = -1;
        if (!Step(frame, reference))
            return false;
        if (frame.parentNode < 0)
            root = reference;
        else if (frame.side == 0)
            out_.nodes[frame.parentNode].below = reference;
        else
            out_.nodes[frame.parentNode].above = reference;
    }
    if (out_.nodes.IsEmpty() && out_.nodes.Add(KdTreeNode{0.0f, 0, root, root}) < 0)
        return false;
    return true;
}

// One node: a leaf, or an inner node whose two sides go on the stack, the
// side below on top so that it is built first.
bool KdPartitionRun::Step(const KdWorkFrame& frame, int32_t& reference)
{
    KdTreeStatistics& statistics = out_.statistics;
    statistics.maxDepth = std::max(statistics.maxDepth, frame.depth);
    const int32_t n = frame.itemCount;
    KdSplitChoice split;
    if (!ChooseSplit(frame.box, frame.firstItem, n, split))
        return false;
    if (split.cost >= float(n) * out_.costs.elementCost || n <= maxLeafElements_)
        return MakeLeaf(frame.firstItem, n, frame.depth, reference);

    reference = out_.nodes.Add(KdTreeNode{split.position, split.axis, -1, -1});
    int32_t aboveCount = 0;
    if (reference < 0 || !Distribute(frame, split, aboveCount))
        return false;
    Geom::Box3 belowBox = frame.box;
    Geom::Box3 aboveBox = frame.box;
    KdAxisCoordinate(belowBox.maxv, split.axis) = split.position;
    KdAxisCoordinate(aboveBox.minv, split.axis) = split.position;
    const int32_t childDepth = frame.depth + 1;
    return frames_.Add(KdWorkFrame{aboveBox, frame.firstItem, aboveCount, childDepth, reference, 1}) >= 0 &&
           frames_.Add(KdWorkFrame{belowBox, frame.firstItem + aboveCount, belowItems_.count, childDepth, reference,
                                   0}) >= 0;
}

bool KdPartitionRun::ChooseSplit(const Geom::Box3& box, int32_t firstItem, int32_t n, KdSplitChoice& best)
{
    if (!events_.SetCount(2 * n))
        return false;
    const KdTreeCosts& costs = out_.costs;
    const float area = KdSurfaceArea(box);
    const int32_t longest = KdLongestAxis(box);
    for (int32_t step = 0; step < 3; ++step) {
        const int32_t axis = (longest + step) % 3;
        for (int32_t i = 0; i < n; ++i) {
            const Geom::Box3& itemBox = items_[firstItem + i].box;
            events_[2 * i] = KdBoxEvent{KdAxisCoordinate(itemBox.minv, axis), 0};
            events_[2 * i + 1] = KdBoxEvent{KdAxisCoordinate(itemBox.maxv, axis), 1};
        }
        std::sort(events_.begin(), events_.end(), [](const KdBoxEvent& a, const KdBoxEvent& b) {
            return a.position < b.position || (a.position == b.position && a.isEnd < b.isEnd);
        });
        const float low = KdAxisCoordinate(box.minv, axis);
        const float high = KdAxisCoordinate(box.maxv, axis);
        int32_t left = 0;
        int32_t right = n;
        for (const KdBoxEvent& event : events_) {
            if (event.isEnd)
                --right;
            if (event.position != low && event.position != high) {
                Geom::Box3 below = box;
                Geom::Box3 above = box;
                KdAxisCoordinate(below.maxv, axis) = event.position;
                KdAxisCoordinate(above.minv, axis) = event.position;
                const float emptySideFactor = left != 0 && right != 0 ? 1.0f : 1.0f - costs.emptyBonus;
                const float cost = costs.traversalCost + costs.elementCost * emptySideFactor *
                                                         (float(right) * KdSurfaceArea(above) / area +
                                                          float(left) * KdSurfaceArea(below) / area);
                if (cost < best.cost)
                    best = KdSplitChoice{cost, event.position, axis};
            }
            if (!event.isEnd)
                ++left;
        }
    }
    return true;
}

// Replaces the frame's items on the stack with those above the split, then
// those below it; straddling elements are cut and go to both sides.
bool KdPartitionRun::Distribute(const KdWorkFrame& frame, const KdSplitChoice& split, int32_t& aboveCount)
{
    belowItems_.Clear();
    const int32_t end = frame.firstItem + frame.itemCount;
    for (int32_t i = frame.firstItem; i < end; ++i) {
        const KdWorkItem item = items_[i];
        if (split.position >= KdAxisCoordinate(item.box.maxv, split.axis)) {
            if (belowItems_.Add(item) < 0)
                return false;
        } else if (split.position <= KdAxisCoordinate(item.box.minv, split.axis)) {
            if (items_.Add(item) < 0)
                return false;
        } else {
            Geom::Box3 halves[2];
            if (!out_.splitElement(out_.owner, split.position, split.axis, item.box, item.element, halves))
                AssertionFailed("0 && \"can't split elem\"", __FILE__, __LINE__, 1);
            if (!halves[0].IsEmpty() && belowItems_.Add(KdWorkItem{halves[0], item.element}) < 0)
                return false;
            if (!halves[1].IsEmpty() && items_.Add(KdWorkItem{halves[1], item.element}) < 0)
                return false;
        }
    }
    aboveCount = items_.count - end;
    std::memmove(items_.items + frame.firstItem, items_.items + end, size_t(aboveCount) * sizeof(KdWorkItem));
    items_.SetCount(frame.firstItem + aboveCount);
    return items_.Append(belowItems_.items, belowItems_.count) >= 0 || belowItems_.IsEmpty();
}

bool KdPartitionRun::MakeLeaf(int32_t firstItem, int32_t n, int32_t depth, int32_t& reference)
{
    KdTreeStatistics& statistics = out_.statistics;
    statistics.maxLeafElements = std::max(statistics.maxLeafElements, n);
    const int32_t first = out_.leafElements.count;
    if (!out_.leafElements.SetCount(first + n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        out_.leafElements[first + i] = items_[firstItem + i].element;
    items_.SetCount(firstItem);
    return AttachLeaf(first, n, depth, reference);
}

// The leaf whose elements were just appended at first: an earlier leaf with
// the same list takes its place, else it is recorded as a new one.
bool KdPartitionRun::AttachLeaf(int32_t first, int32_t n, int32_t depth, int32_t& reference)
{
    KdTreeLeafIndex& index = out_.leafIndex;
    const int32_t* elements = out_.leafElements.items + first;
    const uint32_t hash = HashBytes(elements, size_t(n) * sizeof(int32_t));
    const int32_t* newest = index.newestLeaf.FindValue(hash);
    for (int32_t leaf = newest ? *newest : -1; leaf >= 0; leaf = index.olderLeaf[leaf]) {
        const KdTreeLeaf& record = out_.leafs[leaf];
        if (record.count == n &&
            (n == 0 || std::memcmp(out_.leafElements.items + record.first, elements, size_t(n) * sizeof(int32_t)) == 0)) {
            out_.leafElements.SetCount(first);
            reference = -leaf - 2;
            return true;
        }
    }
    const int32_t leaf = out_.leafs.Add(KdTreeLeaf{first, n});
    if (leaf < 0 || index.olderLeaf.Add(newest ? *newest : -1) < 0)
        return false;
    const auto entry = index.newestLeaf.FindOrAdd(hash);
    if (!entry)
        return false;
    entry.Value() = leaf;
    out_.statistics.leafDepthSum += depth;
    reference = -leaf - 2;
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

bool KdTreePartition::Build(const Geom::Box3& bounds, const Array<Geom::Box3>& boxes, int32_t maxLeafElements)
{
    nodes.Clear();
    leafs.Clear();
    leafElements.Clear();
    leafIndex.Clear();
    statistics = KdTreeStatistics{};
    KdPartitionRun run(*this, maxLeafElements);
    if (!run.Run(bounds, boxes))
        return false;
    const double leafCount = double(leafs.count);
    statistics.meanLeafElements = float(double(leafElements.count) / leafCount);
    statistics.meanLeafDepth = float(double(statistics.leafDepthSum) / leafCount);
    return true;
}
