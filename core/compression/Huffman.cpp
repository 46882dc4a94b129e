/*
 * Turns symbol frequencies into the code lengths of a prefix code, and lengths into canonical
 * codes. BuildLengths gathers the used symbols, merges them into a tree, reads each leaf's depth
 * and reshapes the tree when the deepest leaf passes the limit. AssignCodes needs nothing but
 * lengths, so it also serves lengths that came from elsewhere. The tree, heap, used and depths
 * arrays are members refilled by each build, so one table cannot be built from two threads at
 * once. Entries of depths refer to used by index, so used must keep its sorted order while the
 * tree is reshaped.
 */
#include "core/compression/Huffman.h"

#include "core/compression/DeflateCodes.h"
#include "core/containers/Sort.h"

namespace {

constexpr int32_t kMaxLength = 15;
// Larger than the symbols it competes with, so at equal weight a leaf leaves the heap before a
// merged node. Weights 1, 1, 2 for symbols 0, 1, 2: the first two merge to weight 2, then symbol 2
// is popped ahead of that node.
constexpr int32_t kMergedTie = 65536;

bool KeyLess(uint32_t weightA, int32_t tieA, uint32_t weightB, int32_t tieB)
{
    return weightA < weightB || (weightA == weightB && tieA < tieB);
}

// The heap's order as one number: weight first, then the tie.
template <typename Entry>
inline uint64_t Key(const Entry& e)
{
    // Agrees with KeyLess because tie is never negative; a negative one would turn into a huge
    // unsigned value and sort last.
    return uint64_t(e.weight) << 32 | uint32_t(e.tie);
}

}  // namespace

bool HuffmanEncodeTable::Build(const int32_t* frequencies, int32_t n, int32_t limit)
{
    BuildLengths(frequencies, n, limit);
    uint8_t lengths[512];
    if (n <= 0 || n > 512)
        return false;
    // A copy is needed because AssignCodes overwrites codes while it reads the lengths.
    for (int32_t i = 0; i < n; ++i)
        lengths[i] = codes[i].length;
    return AssignCodes(lengths, n);
}

bool HuffmanEncodeTable::AssignCodes(const uint8_t* lengths, int32_t n)
{
    if (n <= 0 || !codes.SetCount(n))
        return false;
    int32_t counts[kMaxLength + 1] = {};
    for (int32_t i = 0; i < n; ++i) {
        if (lengths[i] > kMaxLength)
            return false;
        if (lengths[i])
            ++counts[lengths[i]];
    }
    uint32_t next[kMaxLength + 1] = {};
    // The first code of a length follows the last code of the length before, with a zero bit
    // appended. Lengths 2, 1, 3, 3 give first codes 0, 2 and 6, so the symbols get 10, 0, 110 and
    // 111 before reversal.
    for (int32_t length = 1; length <= kMaxLength; ++length)
        next[length] = (next[length - 1] + uint32_t(counts[length - 1])) << 1;
    for (int32_t symbol = 0; symbol < n; ++symbol) {
        const int32_t length = lengths[symbol];
        codes[symbol] = {0, uint8_t(length), 0};
        if (length == 0)
            continue;
        const uint32_t code = next[length]++;
        // Too many codes of one length run past its range: a third code of length 1 would be 2,
        // which needs two bits. Sets that leave codes unused pass.
        if (code >= (1u << length) || code > 32767)
            return false;
        codes[symbol].code = uint16_t(DeflateCodes::ReverseBits(code, length));
    }
    return true;
}

void HuffmanEncodeTable::BuildLengths(const int32_t* frequencies, int32_t n, int32_t limit)
{
    if (n <= 0 || !codes.SetCount(n))
        return;
    for (int32_t i = 0; i < n; ++i)
        codes[i] = {0, 0, 0};
    CollectUsed(frequencies, n);
    BuildTree();
    // Children come before their parents in the node array, so one pass from
    // the root down gives every depth.
    int32_t depth[kMaxNodes];
    depth[root] = 0;
    for (int32_t i = root; i >= 0; --i) {
        if (nodes[i].child0 >= 0) {
            depth[nodes[i].child0] = depth[i] + 1;
            depth[nodes[i].child1] = depth[i] + 1;
        }
    }
    int32_t longest = 0;
    for (int32_t i = 0; i < used.count; ++i) {
        const int32_t d = depth[used[i].node];
        codes[used[i].symbol].length = uint8_t(d);
        if (d > longest)
            longest = d;
    }
    if (longest > limit)
        LimitDepth(limit);
}

void HuffmanEncodeTable::CollectUsed(const int32_t* frequencies, int32_t n)
{
    used.Clear();
    for (int32_t i = 0; i < n; ++i)
        if (frequencies[i] != 0)
            used.Add({uint32_t(frequencies[i]), i, -1});
    // Two symbols at least, so that every used symbol gets a code of one bit or more.
    if (used.IsEmpty())
        used.Add({1, n - 1, -1});
    // A lone symbol gets a neighbour as partner. With 30 symbols and all frequencies zero, 29 is
    // added first and then 28, and each ends with one bit.
    if (used.count == 1) {
        const int32_t only = used[0].symbol;
        if (only == n - 1)
            used.Add({1, only - 1, -1});
        else
            used.Add({1, only + 1, -1});
    }
    // Symbols are distinct, so no two entries compare equal. LimitDepth relies on the lightest
    // coming first.
    StableSort(used.items, used.count, [](const Used& a, const Used& b) {
        return KeyLess(a.weight, a.symbol, b.weight, b.symbol);
    });
}

void HuffmanEncodeTable::BuildTree()
{
    nodes.Clear();
    heap.Clear();
    // A tree of k leaves has k - 1 merged nodes, so twice the leaf count is enough for this step.
    nodes.Reserve(2 * used.count);
    heap.Reserve(used.count);
    for (int32_t i = 0; i < used.count; ++i) {
        used[i].node = nodes.Add({-1, -1, -1, used[i].symbol});
        HeapPush({used[i].weight, used[i].symbol, used[i].node});
    }
    // Each round takes out two entries and puts one back, so the loop ends with the root alone in
    // the heap.
    while (heap.count >= 2) {
        const HeapEntry first = HeapPop();
        const HeapEntry second = HeapPop();
        const int32_t merged = nodes.Add({-1, first.node, second.node, -1});
        nodes[first.node].parent = merged;
        nodes[second.node].parent = merged;
        HeapPush({first.weight + second.weight, kMergedTie, merged});
    }
    root = heap[0].node;
}

// Both sift an empty slot instead of swapping: each step moves one entry, and
// the entries end where swaps would have put them.
void HuffmanEncodeTable::HeapPush(const HeapEntry& entry)
{
    int32_t i = heap.Add(entry);
    HeapEntry* const h = heap.items;
    const uint64_t key = Key(entry);
    while (i > 0) {
        const int32_t parent = (i + 1) / 2 - 1;
        // An entry with a key equal to its parent's stays below it. Merged nodes of equal weight
        // have equal keys, so the sifting rules here and in HeapPop decide their order, and
        // changing them can change the code lengths.
        if (!(key < Key(h[parent])))
            break;
        h[i] = h[parent];
        i = parent;
    }
    h[i] = entry;
}

HuffmanEncodeTable::HeapEntry HuffmanEncodeTable::HeapPop()
{
    HeapEntry* const h = heap.items;
    const HeapEntry top = h[0];
    // The last entry fills the hole at the top. When it was also the only one, the loop stops at
    // once and it is written back to slot 0.
    const int32_t count = --heap.count;
    const HeapEntry moved = h[count];
    const uint64_t key = Key(moved);
    int32_t i = 0;
    for (;;) {
        // Below the check, right is at most count. The & evaluates both sides, so h[count] may be
        // read; that is the slot this pop vacated, and the comparison with count discards the
        // result.
        const int32_t left = 2 * i + 1;
        const int32_t right = left + 1;
        if (left >= count)
            break;
        // The right child when it exists and is not above the left one, chosen
        // without a branch: the comparison's outcome is a coin toss.
        const int32_t child = left + int32_t((right < count) & (Key(h[right]) <= Key(h[left])));
        if (!(Key(h[child]) < key))
            break;
        h[i] = h[child];
        i = child;
    }
    h[i] = moved;
    return top;
}

int32_t HuffmanEncodeTable::LeafDepth(int32_t node) const
{
    int32_t depth = 0;
    for (; nodes[node].parent >= 0; node = nodes[node].parent)
        ++depth;
    return depth;
}

// The node must not be the root, which has no parent to look in.
int32_t HuffmanEncodeTable::Sibling(int32_t node) const
{
    const Node& parent = nodes[nodes[node].parent];
    return parent.child0 == node ? parent.child1 : parent.child0;
}

// Sets the link in both directions but leaves the parent field of from alone; callers that still
// use from must relink it.
void HuffmanEncodeTable::ReplaceChild(int32_t parent, int32_t from, int32_t to)
{
    nodes[to].parent = parent;
    if (parent < 0) {
        root = to;
        return;
    }
    if (nodes[parent].child0 == from)
        nodes[parent].child0 = to;
    else
        nodes[parent].child1 = to;
}

int32_t HuffmanEncodeTable::DepthIndexOf(int32_t usedIndex) const
{
    for (int32_t i = 0; i < depths.count; ++i)
        if (depths[i].used == usedIndex)
            return i;
    return -1;
}

// Keeps the depth entry and the symbol's code length equal. It does not restore the order of
// depths.
void HuffmanEncodeTable::SetDepth(int32_t depthIndex, int32_t depth)
{
    depths[depthIndex].depth = uint8_t(depth);
    codes[used[depths[depthIndex].used].symbol].length = uint8_t(depth);
}

void HuffmanEncodeTable::LimitDepth(int32_t limit)
{
    const auto byDepth = [](const Depth& a, const Depth& b) { return a.depth < b.depth; };
    depths.Clear();
    // Going from heaviest to lightest and then sorting stably puts the lightest leaf last within
    // each depth, so the searches from the back meet light leaves first.
    for (int32_t i = used.count - 1; i >= 0; --i)
        depths.Add({uint16_t(i), uint8_t(LeafDepth(used[i].node)), 0});
    StableSort(depths.items, depths.count, byDepth);

    const auto leafOf = [this](int32_t depthIndex) { return used[depths[depthIndex].used].node; };
    const auto isLeaf = [this](int32_t node) { return nodes[node].child0 < 0; };
    // Each round pushes a shallow leaf t down one level to make room beside it for e. With limit 3
    // and depths 1, 2, 3, 4, 4, the leaf at 2 goes to 3, the last leaf joins it at 3 and its
    // sibling rises to 3, giving 1, 3, 3, 3, 3.
    while (depths.Last().depth > limit) {
        const int32_t last = depths.count - 1;
        int32_t t = last;
        while (t >= 0 && depths[t].depth >= limit)
            --t;
        if (t < 0)
            return;                                  // more symbols than codes of the limit allow
        // The leaf to move beside t: one at the limit whose sibling is a leaf
        // when t can go down two levels, otherwise the deepest.
        int32_t e = last;
        // This choice brings the sibling up to limit - 1, where it can be the t of a later round.
        if (depths[t].depth < limit - 1) {
            for (int32_t j = t + 1; j < last; ++j) {
                if (depths[j].depth > limit)
                    break;
                if (depths[j].depth == limit && isLeaf(Sibling(leafOf(j)))) {
                    e = j;
                    break;
                }
            }
        }
        const int32_t newDepth = depths[t].depth + 1;
        const int32_t tLeaf = leafOf(t);
        const int32_t eLeaf = leafOf(e);
        SetDepth(t, newDepth);
        SetDepth(e, newDepth);

        // e's parent leaves the tree; e's sibling takes its place one level up.
        const int32_t parent = nodes[eLeaf].parent;
        const int32_t sibling = Sibling(eLeaf);
        ReplaceChild(nodes[parent].parent, parent, sibling);
        // The deepest leaf cannot have an inner sibling, whose leaves would lie deeper still, and
        // the other choice of e tests for a leaf. So one depth is all that changes here.
        if (isLeaf(sibling)) {
            for (int32_t i = 0; i < used.count; ++i)
                if (used[i].node == sibling) {
                    const int32_t at = DepthIndexOf(i);
                    SetDepth(at, depths[at].depth - 1);
                }
        }
        // A new inner node holds t and e where t was.
        const int32_t merged = nodes.Add({-1, tLeaf, eLeaf, -1});
        // The old parent of t is read here, so this must come before t is linked to the merged
        // node.
        ReplaceChild(nodes[tLeaf].parent, tLeaf, merged);
        nodes[tLeaf].parent = merged;
        nodes[eLeaf].parent = merged;
        // The next round reads the deepest leaf from the end and scans back for t, which both need
        // sorted depths.
        StableSort(depths.items, depths.count, byDepth);
    }
}
