#include "engine/runtime/ReachPairs.h"

#include <cstring>

namespace {

constexpr int32_t kMagnitude = 0x7FFFFFFF;
constexpr int32_t kInfinityBits = 0x7F800000;

int32_t FloatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A float that is not NaN as an integer that compares as the float does:
// its sign and magnitude taken as a signed number (-0 and +0 both 0).
int32_t OrderKey(float value)
{
    const int32_t bits = FloatBits(value);
    const int32_t magnitude = bits & kMagnitude;
    return bits < 0 ? -magnitude : magnitude;
}

bool IsNaN(float value)
{
    return (FloatBits(value) & kMagnitude) > kInfinityBits;
}

}  // namespace

bool ReachPairs::Fill(const MapTrace::ActorTree& tree, Array<IslandMembers>& neighbours)
{
    const int32_t elements = tree.payloads.count;
    if (elements > 1 && tree.root < 0)
        return false;
    if (!KeyNodes(tree))
        return false;
    for (int32_t i = 0; i < elements; ++i)
        neighbours[i].Clear();
    pairs_.Clear();
    pairsLost_ = false;
    if (elements == 1)                                // the query returns a lone root whatever the box
        AddPair(0, 0);
    else if (elements > 1)
        JoinSelf(tree.root);
    if (pairsLost_ || !TableFromPairs(tree))
        return false;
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

// Keys for every node; false when an element's box is one the inner boxes
// may not hold. Those the unions do hold: empty on x (left out of every
// union and met by nothing), or free of NaN and not inverted on y or z.
bool ReachPairs::KeyNodes(const MapTrace::ActorTree& tree)
{
    for (int32_t k = 0; k < tree.payloads.count; ++k) {
        const Geom::Box3& box = tree.nodes[k].box;
        if (IsNaN(box.minv.x) || IsNaN(box.maxv.x))
            return false;
        if (box.minv.x > box.maxv.x)
            continue;
        if (IsNaN(box.minv.y) || IsNaN(box.maxv.y) || IsNaN(box.minv.z) || IsNaN(box.maxv.z) ||
            box.minv.y > box.maxv.y || box.minv.z > box.maxv.z)
            return false;
    }
    if (!keyed_.SetCount(tree.nodes.count))
        return false;
    for (int32_t k = 0; k < tree.nodes.count; ++k) {
        const MapTrace::ActorTree::Node& node = tree.nodes[k];
        keyed_[k] = KeyedNode{{OrderKey(node.box.minv.x), OrderKey(node.box.minv.y), OrderKey(node.box.minv.z)},
                              {OrderKey(node.box.maxv.x), OrderKey(node.box.maxv.y), OrderKey(node.box.maxv.z)},
                              node.firstChild,
                              node.childCount};
    }
    return true;
}

// The pairs under one node: those under each child, and those between
// every two children whose boxes meet. A node empty on x holds only
// elements empty on x.
void ReachPairs::JoinSelf(int32_t node)
{
    const KeyedNode& self = keyed_[node];
    if (self.minv[0] > self.maxv[0])
        return;
    if (self.childCount == 0) {
        AddPair(node, node);
        return;
    }
    const int32_t end = self.firstChild + self.childCount;
    for (int32_t c = self.firstChild; c < end; ++c) {
        JoinSelf(c);
        for (int32_t d = c + 1; d < end; ++d)
            if (Meet(keyed_[c], keyed_[d]))
                JoinBoth(c, d);
    }
}

// The element pairs under two nodes whose boxes meet, neither above the
// other. Elements pair when both are non-empty on x and their boxes meet:
// BoxTree::Query's test, made symmetric by the query's own check that its
// box is not empty on x.
void ReachPairs::JoinBoth(int32_t first, int32_t second)
{
    const KeyedNode& one = keyed_[first];
    const KeyedNode& two = keyed_[second];
    if (one.childCount == 0 && two.childCount == 0) {
        if (one.minv[0] <= one.maxv[0] && two.minv[0] <= two.maxv[0])
            AddPair(first, second);
        return;
    }
    // Open the higher node (inner levels follow the elements, each above the last).
    if (two.childCount == 0 || (one.childCount != 0 && first > second)) {
        for (int32_t c = one.firstChild; c < one.firstChild + one.childCount; ++c)
            if (Meet(keyed_[c], two))
                JoinBoth(c, second);
    } else {
        for (int32_t c = two.firstChild; c < two.firstChild + two.childCount; ++c)
            if (Meet(one, keyed_[c]))
                JoinBoth(first, c);
    }
}

// Closed overlap on every axis, touching faces included.
bool ReachPairs::Meet(const KeyedNode& one, const KeyedNode& two)
{
    return one.minv[0] <= two.maxv[0] && two.minv[0] <= one.maxv[0] && one.minv[1] <= two.maxv[1] &&
           two.minv[1] <= one.maxv[1] && one.minv[2] <= two.maxv[2] && two.minv[2] <= one.maxv[2];
}

void ReachPairs::AddPair(int32_t first, int32_t second)
{
    if (pairs_.Add(Pair{first, second}) < 0)
        pairsLost_ = true;
}

// Counting sort of both ends of every pair by payload position; false when
// the table finds no room.
bool ReachPairs::TableFromPairs(const MapTrace::ActorTree& tree)
{
    const int32_t elements = tree.payloads.count;
    if (!partnerStart.SetCount(elements + 1))
        return false;
    for (int32_t i = 0; i <= elements; ++i)
        partnerStart[i] = 0;
    for (Pair& pair : pairs_) {
        pair.a = tree.nodes[pair.a].payloadIndex;
        pair.b = tree.nodes[pair.b].payloadIndex;
        ++partnerStart[pair.a + 1];
        if (pair.a != pair.b)
            ++partnerStart[pair.b + 1];
    }
    for (int32_t i = 0; i < elements; ++i)
        partnerStart[i + 1] += partnerStart[i];
    if (!partners.SetCount(partnerStart[elements]))
        return false;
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
    return true;
}
