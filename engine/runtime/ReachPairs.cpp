#include "engine/runtime/ReachPairs.h"

namespace {

using Node = MapTrace::ActorTree::Node;

// BoxTree::Query's test, made symmetric by the query's own emptiness check:
// both boxes non-empty on x, and closed overlap on every axis.
bool OnX(const Geom::Box3& box)
{
    return box.minv.x <= box.maxv.x;
}

bool Overlap(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

// A box the inner boxes above it hold: empty on x (left out of every union
// and met by nothing) or free of NaN and not inverted on y or z.
bool HeldByUnions(const Geom::Box3& box)
{
    if (box.minv.x > box.maxv.x)
        return true;
    return OnX(box) && box.minv.y <= box.maxv.y && box.minv.z <= box.maxv.z;
}

}  // namespace

bool ReachPairs::Fill(const MapTrace::ActorTree& tree, Array<IslandMembers>& neighbours)
{
    const int32_t elements = tree.payloads.count;
    if (elements > 1 && tree.root < 0)
        return false;
    for (int32_t k = 0; k < elements; ++k)
        if (!HeldByUnions(tree.nodes[k].box))
            return false;
    for (int32_t i = 0; i < elements; ++i)
        neighbours[i].Clear();
    if (elements == 1) {                              // the query returns a lone root whatever the box
        neighbours[0].Add(tree.payloads[0]);
        return true;
    }
    if (elements == 0)
        return true;

    nodes_ = tree.nodes.items;
    pairs_.Clear();
    JoinSelf(tree.root);

    partnerStart_.SetCount(elements + 1);
    for (int32_t k = 0; k <= elements; ++k)
        partnerStart_[k] = 0;
    for (const Pair& pair : pairs_) {
        ++partnerStart_[pair.a + 1];
        if (pair.a != pair.b)
            ++partnerStart_[pair.b + 1];
    }
    for (int32_t k = 0; k < elements; ++k)
        partnerStart_[k + 1] += partnerStart_[k];
    partners_.SetCount(partnerStart_[elements]);
    for (const Pair& pair : pairs_) {
        partners_[partnerStart_[pair.a]++] = pair.b;
        if (pair.a != pair.b)
            partners_[partnerStart_[pair.b]++] = pair.a;
    }
    // Each start now sits at the next element's; walking the elements from
    // the last down appends every list's partners in descending node order.
    for (int32_t b = elements - 1; b >= 0; --b) {
        Engine::PhysActor* actor = tree.payloads[tree.nodes[b].payloadIndex];
        const int32_t first = b > 0 ? partnerStart_[b - 1] : 0;
        for (int32_t p = first; p < partnerStart_[b]; ++p)
            neighbours[tree.nodes[partners_[p]].payloadIndex].Add(actor);
    }
    return true;
}

void ReachPairs::JoinSelf(int32_t node)
{
    const Node& self = nodes_[node];
    if (!OnX(self.box))
        return;
    if (self.childCount == 0) {
        pairs_.Add(Pair{node, node});
        return;
    }
    const int32_t end = self.firstChild + self.childCount;
    for (int32_t c = self.firstChild; c < end; ++c) {
        JoinSelf(c);
        for (int32_t d = c + 1; d < end; ++d)
            JoinBoth(c, d);
    }
}

// The element pairs under two nodes, neither above the other.
void ReachPairs::JoinBoth(int32_t first, int32_t second)
{
    const Node& one = nodes_[first];
    const Node& two = nodes_[second];
    if (!Overlap(one.box, two.box))
        return;
    if (one.childCount == 0 && two.childCount == 0) {
        if (OnX(one.box) && OnX(two.box))
            pairs_.Add(first < second ? Pair{first, second} : Pair{second, first});
        return;
    }
    // Open the higher node (inner levels follow the elements, each above the last).
    if (two.childCount == 0 || (one.childCount != 0 && first > second)) {
        for (int32_t c = one.firstChild; c < one.firstChild + one.childCount; ++c)
            JoinBoth(c, second);
    } else {
        for (int32_t c = two.firstChild; c < two.firstChild + two.childCount; ++c)
            JoinBoth(first, c);
    }
}
