// The coplanar merge of the editor map: neighbouring polygons of one group
// that EdPoly::TryMerge accepts become one, the first keeping its slot and
// vertex order, the other emptied (the step's end deletes it). Passes repeat
// until one merges nothing, since a grown polygon can reach new neighbours.
//
// Candidates come from a box tree over the start bounds, in its query order.
// Most of them cannot merge (another group, material or texture mapping), so
// the polygons are split into merge classes that hold every pair TryMerge
// could accept, and each class gets a small hierarchy of its own that yields
// exactly the tree's answer restricted to the class, in the tree's order.
#include <bit>
#include <utility>

#include "core/containers/HashMap.h"
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

constexpr int32_t kMergeTreeBranching = 2;
constexpr int32_t kMergeClassBranching = 4;
static_assert(kMergeClassBranching >= 3, "the node reserve of MergeClassIndex::Build needs runs of 3 or more");
// Room for the query walk of any class: at most branching - 1 waiting nodes
// per level, and fewer than 32 levels over an int32 count of elements.
constexpr int32_t kMergeClassStackSlots = kMergeClassBranching * 32;

bool MergeOrderLess(const EdPolyRef& a, const EdPolyRef& b)
{
    return a.group != b.group ? a.group < b.group : a.poly < b.poly;
}

// What two polygons must share for TryMerge to accept them (its attribute and
// brush link tests, the group of the merge loop, patch or not). Attributes
// stay as they are during a merge call: a grown polygon copies its own.
struct MergeClassKey {
    int32_t group;
    bool patch;
    uint64_t flags;
    int32_t material;
    int32_t brushGroup;
    int32_t brushLinkGroup;
    int32_t brushLinkPoly;
    Geom::Vec3 texOrigin;
    Geom::Vec3 texU;
    Geom::Vec3 texV;

    MergeClassKey(const EdPolyRef& ref, const EdPoly& poly)
        : group(ref.group), patch(poly.IsPatch()), flags(poly.flags), material(poly.material),
          brushGroup(poly.brushGroup), brushLinkGroup(poly.brushLinkGroup), brushLinkPoly(poly.brushLinkPoly),
          texOrigin(poly.texOrigin), texU(poly.texU), texV(poly.texV)
    {
    }
};

// Float fields compare as TryMerge compares them (-0 = +0, NaN equals
// nothing, so a polygon with a NaN mapping is a class of its own); equal keys
// hash alike.
struct MergeClassHasher {
    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }
    static uint32_t VecHash(const Geom::Vec3& v) { return HashCombine3(Bits(v.x), Bits(v.y), Bits(v.z)); }
    static uint32_t Hash(const MergeClassKey& k)
    {
        const uint32_t ints = HashCombine4(uint32_t(k.group), uint32_t(k.material), uint32_t(k.brushGroup),
                                           HashCombine(uint32_t(k.brushLinkGroup), uint32_t(k.brushLinkPoly)));
        const uint32_t flags = HashCombine3(uint32_t(k.flags), uint32_t(k.flags >> 32), k.patch ? 1u : 0u);
        return HashInt(HashCombine4(ints, flags, VecHash(k.texOrigin), HashCombine(VecHash(k.texU), VecHash(k.texV))));
    }
    static bool Equal(const MergeClassKey& a, const MergeClassKey& b)
    {
        return a.group == b.group && a.patch == b.patch && a.flags == b.flags && a.material == b.material &&
               a.brushGroup == b.brushGroup && a.brushLinkGroup == b.brushLinkGroup &&
               a.brushLinkPoly == b.brushLinkPoly && a.texOrigin == b.texOrigin && a.texU == b.texU &&
               a.texV == b.texV;
    }
};

// Closed-interval overlap on the three axes, as the tree's query tests it.
bool MergeBoxesTouch(const Geom::Box3& query, const Geom::Box3& box)
{
    for (int32_t k = 0; k < 3; ++k)
        if (!(box.minv[k] <= query.maxv[k] && query.minv[k] <= box.maxv[k]))
            return false;
    return true;
}

// A box the tree's query can return: no NaN corner, not empty along x.
bool IsMergeQueryableBox(const Geom::Box3& box)
{
    for (int32_t k = 0; k < 3; ++k)
        if (box.minv[k] != box.minv[k] || box.maxv[k] != box.maxv[k])
            return false;
    return box.minv.x <= box.maxv.x;
}

bool MergeBoxContains(const Geom::Box3& outer, const Geom::Box3& inner)
{
    for (int32_t k = 0; k < 3; ++k)
        if (!(outer.minv[k] <= inner.minv[k] && inner.maxv[k] <= outer.maxv[k]))
            return false;
    return true;
}

// The tree's query returns the elements whose boxes touch the query box in
// descending order of their place in the Morton-sorted element list, provided
// every queryable node lies inside its parent (then no inner box prunes a
// touching element; the root is never tested). NaN corners or boxes inverted
// along y or z can break that, and then the tree itself must answer.
bool MergeTreeAnswersByPlace(const BoxTree<EdPolyRef>& tree)
{
    if (tree.root < 0)
        return false;
    for (int32_t i = 0; i < tree.nodes.count; ++i) {
        const auto& node = tree.nodes[i];
        if (i != tree.root && IsMergeQueryableBox(node.box) && !MergeBoxContains(tree.nodes[node.parent].box, node.box))
            return false;
    }
    return true;
}

// The tree's answers split by merge class: each class keeps its queryable
// elements in the tree's result order under a box hierarchy of its own,
// walked first child first so that the order stays.
class MergeClassIndex {
public:
    // classOfPayload: the class of each tree payload; classCount classes.
    // False when storage failed (the tree must answer then).
    bool Build(const BoxTree<EdPolyRef>& tree, const Array<int32_t>& classOfPayload, int32_t classCount);
    // Clears out, then appends what tree.Query(box, out) returns of class cls.
    void Query(int32_t cls, const Geom::Box3& box, Array<EdPolyRef>& out);

private:
    struct Node {
        Geom::Box3 box;
        int32_t first;   // an element's index into refs_; else the first child node
        int32_t count;   // 0 for an element; else the child count
    };
    void BuildClassLevels(int32_t first, int32_t count);

    Array<EdPolyRef> refs_;     // class by class, each in the tree's result order
    Array<Node> nodes_;         // per class: its elements, then its inner levels
    Array<int32_t> roots_;      // per class, -1 without elements
    Array<int32_t> stack_;
};

bool MergeClassIndex::Build(const BoxTree<EdPolyRef>& tree, const Array<int32_t>& classOfPayload, int32_t classCount)
{
    const int32_t elements = tree.payloads.count;
    Array<int32_t> starts;
    if (!starts.SetCount(classCount + 1))
        return false;
    for (int32_t& s : starts)
        s = 0;
    for (int32_t e = 0; e < elements; ++e)
        if (IsMergeQueryableBox(tree.nodes[e].box))
            ++starts[classOfPayload[tree.nodes[e].payloadIndex] + 1];
    for (int32_t c = 0; c < classCount; ++c)
        starts[c + 1] += starts[c];

    // A level of n > 1 nodes adds ceil(n / branching) <= n / 2 above it, so a class
    // of n elements needs fewer than 2 n nodes and no Add below can fail.
    Array<int32_t> fill;
    Array<Geom::Box3> boxes;
    const int32_t queryable = starts[classCount];
    if (!fill.Assign(starts) || !refs_.SetCount(queryable) || !boxes.SetCount(queryable) ||
        !roots_.SetCount(classCount) || !stack_.Reserve(kMergeClassStackSlots))
        return false;
    nodes_.Clear();
    if (!nodes_.Reserve(2 * queryable))
        return false;
    // Descending places: the order the tree's query returns elements in.
    for (int32_t e = elements - 1; e >= 0; --e) {
        const auto& node = tree.nodes[e];
        if (!IsMergeQueryableBox(node.box))
            continue;
        const int32_t slot = fill[classOfPayload[node.payloadIndex]]++;
        refs_[slot] = tree.payloads[node.payloadIndex];
        boxes[slot] = node.box;
    }

    for (int32_t c = 0; c < classCount; ++c) {
        const int32_t count = starts[c + 1] - starts[c];
        if (count == 0) {
            roots_[c] = -1;
            continue;
        }
        const int32_t firstNode = nodes_.count;
        for (int32_t slot = starts[c]; slot < starts[c + 1]; ++slot)
            nodes_.Add(Node{boxes[slot], slot, 0});
        BuildClassLevels(firstNode, count);
        roots_[c] = nodes_.count - 1;
    }
    return true;
}

// Inner levels over the count nodes from first, runs of kMergeClassBranching.
void MergeClassIndex::BuildClassLevels(int32_t first, int32_t count)
{
    while (count > 1) {
        const int32_t nextFirst = nodes_.count;
        for (int32_t run = first; run < first + count; run += kMergeClassBranching) {
            const int32_t remaining = first + count - run;
            const int32_t children = remaining < kMergeClassBranching ? remaining : kMergeClassBranching;
            Node inner{nodes_[run].box, run, children};
            for (int32_t c = run + 1; c < run + children; ++c)
                for (int32_t k = 0; k < 3; ++k) {
                    const Geom::Box3& box = nodes_[c].box;
                    inner.box.minv[k] = box.minv[k] < inner.box.minv[k] ? box.minv[k] : inner.box.minv[k];
                    inner.box.maxv[k] = box.maxv[k] > inner.box.maxv[k] ? box.maxv[k] : inner.box.maxv[k];
                }
            nodes_.Add(inner);
        }
        first = nextFirst;
        count = nodes_.count - nextFirst;
    }
}

void MergeClassIndex::Query(int32_t cls, const Geom::Box3& box, Array<EdPolyRef>& out)
{
    out.Clear();
    // The tree returns nothing for an empty box (unless it holds one element:
    // the querying polygon itself, which the merge skips anyway).
    if (roots_[cls] < 0 || box.IsEmpty())
        return;
    stack_.Clear();
    stack_.Add(roots_[cls]);
    while (stack_.count > 0) {
        const Node& node = nodes_[stack_[--stack_.count]];
        if (!MergeBoxesTouch(box, node.box))
            continue;
        if (node.count == 0) {
            out.Add(refs_[node.first]);
            continue;
        }
        for (int32_t c = node.first + node.count - 1; c >= node.first; --c)
            stack_.Add(c);
    }
}

// The polygons taking part, with their merge classes.
struct MergeMember {
    EdPolyRef ref;
    int32_t cls;
};

}  // namespace

int32_t EdMap::MergeCoplanarPolygons(EdPolySet* set)
{
    EdPolySet& source = set ? *set : selection;
    Array<MergeMember> members;
    members.Reserve(source.Count());
    Array<int32_t> classOfPayload;
    classOfPayload.Reserve(source.Count());
    HashMap<MergeClassKey, uint8_t, MergeClassHasher> classes;
    bool classified = true;
    // A reference to no polygon takes no part and leaves the set.
    for (const auto& entry : source) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)))
            continue;
        // Nothing is removed from the table, so entry indices number the classes.
        const int32_t cls = classes.FindOrAdd(MergeClassKey(ref, Poly(ref))).Index();
        classified = classified && cls >= 0;
        members.Add(MergeMember{ref, cls});
        classOfPayload.Add(cls);
    }

    // The tree keeps the bounds the polygons had at the start for the whole call.
    BoxTree<EdPolyRef> tree;
    for (const MergeMember& member : members)
        tree.Add(Poly(member.ref).bounds, member.ref);
    tree.Build(kMergeTreeBranching);
    MergeClassIndex index;
    const bool byClass =
        classified && MergeTreeAnswersByPlace(tree) && index.Build(tree, classOfPayload, classes.Count());
    // References are unique, so any sort gives this order.
    if (members.count > 1)
        QuickSort(members.items, 0, members.count - 1,
                  [](const MergeMember& a, const MergeMember& b) { return MergeOrderLess(a.ref, b.ref); });

    int32_t merges = 0;
    Array<EdPolyRef> candidates;
    EdPoly merged;
    const EdPoly emptied;
    for (int32_t passMerges = -1; passMerges != 0;) {
        passMerges = 0;
        for (const MergeMember& member : members) {
            const EdPolyRef& ref = member.ref;
            const EdPoly& poly = Poly(ref);
            if (poly.verts.count == 0)
                continue;
            if (byClass)
                index.Query(member.cls, poly.bounds, candidates);
            else
                tree.Query(poly.bounds, candidates);
            for (const EdPolyRef& candidate : candidates) {
                if (candidate.group != ref.group || candidate.poly == ref.poly)
                    continue;
                const EdPoly& other = Poly(candidate);
                if (other.verts.count == 0 || !poly.TryMerge(merged, other))
                    continue;
                ++passMerges;
                history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, poly, merged));
                history.AddAndApply(new ReplacePolygonAction(candidate.group, candidate.poly, other, emptied));
            }
        }
        merges += passMerges;
    }

    EdPolySet survivors;
    for (const MergeMember& member : members)
        if (Poly(member.ref).verts.count > 0)
            survivors.Add(member.ref);
    if (!set) {
        selection.Clear();
        UpdateSelectionBounds();
    }
    std::swap(source, survivors);
    if (!set)
        UpdateSelectionBounds();
    return merges;
}

void EdMap::MergeSelection()
{
    RestorePreview();
    history.BeginStep(String("Merge"));
    const int32_t merges = MergeCoplanarPolygons();
    history.EndStep();
    if (merges > 0)
        LogLine::Printf("%d polys merged", merges);
}
