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
    nodes_ = tree.nodes.items;
    pairs_.Clear();
    if (elements == 1)                                // the query returns a lone root whatever the box
        pairs_.Add(Pair{0, 0});
    else if (elements > 1)
        JoinSelf(tree.root);
    TableFromPairs(elements);
    // Walking the elements from the last down appends every list's
    // partners in descending node order.
    for (int32_t b = elements - 1; b >= 0; --b) {
        const int32_t index = tree.nodes[b].payloadIndex;
        Engine::PhysActor* actor = tree.payloads[index];
        for (int32_t p = partnerStart[index]; p < partnerStart[index + 1]; ++p)
            neighbours[partners[p]].Add(actor);
    }
    return true;
}

void ReachPairs::FromLists(const Array<IslandMembers>& neighbours, int32_t count)
{
    partnerStart.SetCount(count + 1);
    partners.Clear();
    for (int32_t i = 0; i < count; ++i) {
        partnerStart[i] = partners.count;
        for (const Engine::PhysActor* actor : neighbours[i])
            partners.Add(actor->islandIndex);
    }
    partnerStart[count] = partners.count;
}

// Counting sort of both ends of every pair by element.
void ReachPairs::TableFromPairs(int32_t elements)
{
    partnerStart.SetCount(elements + 1);
    for (int32_t i = 0; i <= elements; ++i)
        partnerStart[i] = 0;
    for (Pair& pair : pairs_) {
        pair.a = nodes_[pair.a].payloadIndex;
        pair.b = nodes_[pair.b].payloadIndex;
        ++partnerStart[pair.a + 1];
        if (pair.a != pair.b)
            ++partnerStart[pair.b + 1];
    }
    for (int32_t i = 0; i < elements; ++i)
        partnerStart[i + 1] += partnerStart[i];
    partners.SetCount(partnerStart[elements]);
    // Each start advances to the next element's while it is filled, then
    // moves back.
    for (const Pair& pair : pairs_) {
        partners[partnerStart[pair.a]++] = pair.b;
        if (pair.a != pair.b)
            partners[partnerStart[pair.b]++] = pair.a;
    }
    for (int32_t i = elements; i > 0; --i)
        partnerStart[i] = partnerStart[i - 1];
    partnerStart[0] = 0;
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
            pairs_.Add(Pair{first, second});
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
