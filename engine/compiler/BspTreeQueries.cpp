// Queries against a built tree: cutting editor polygons along its planes,
// putting world polygons into the leafs their fragments reach, and the leaf
// of a point. Side tests use 1/1152, the leaf assignment 1/288.
#include <cmath>
#include <utility>

#include "core/containers/Sort.h"
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "engine/compiler/BspTree.h"
#include "engine/editor/EdPoly.h"
#include "geom/PolygonSide.h"

namespace {

void AppendMovedEdPolys(Array<EdPoly>& to, Array<EdPoly>& from)
{
    for (EdPoly& poly : from)
        to.Add(std::move(poly));
    from.Clear();
}

}  // namespace

// A fragment of a world polygon on its way down the tree; poly.tag holds the
// polygon's index-map entry.
struct BspTree::LeafAssignItem {
    EdPoly poly;
    int32_t node;
};

bool BspTree::ClipEdPolys(Array<EdPoly>& polys, Geom::PointWelder* welder) const
{
    return ClipEdPolysAtNode(polys, 0, welder);
}

bool BspTree::ClipEdPolysAtNode(Array<EdPoly>& polys, int32_t index, Geom::PointWelder* welder) const
{
    if (index < 0 || index >= nodes.count || nodes[index].IsLeafOrEmpty())
        return false;
    const BspNode& node = nodes[index];
    Array<EdPoly> front, back, onPlane;
    bool split = false;
    for (EdPoly& poly : polys) {
        switch (poly.ClassifyPlane(node.plane, kBspPlaneEpsilon)) {
        case kPolySideFront: front.Add(std::move(poly)); break;
        case kPolySideBack: back.Add(std::move(poly)); break;
        case kPolySideNone: front.Add(std::move(poly)); break;  // no vertices: nothing to cut, nothing lost
        case kPolySideOn: {
            // Both subtrees cut a polygon lying in the plane, front first.
            Array<EdPoly> one;
            one.Add(std::move(poly));
            if (node.front >= 0)
                split |= ClipEdPolysAtNode(one, node.front, welder);
            if (node.back >= 0)
                split |= ClipEdPolysAtNode(one, node.back, welder);
            AppendMovedEdPolys(onPlane, one);
            break;
        }
        default: {
            EdPoly frontPiece = poly;
            frontPiece.ClipByPlane(-node.plane, welder, kBspPlaneEpsilon);
            if (frontPiece.verts.count > 0)
                front.Add(std::move(frontPiece));
            poly.ClipByPlane(node.plane, welder, kBspPlaneEpsilon);
            if (poly.verts.count > 0)
                back.Add(std::move(poly));
            split = true;
            break;
        }
        }
    }
    if (node.front >= 0 && front.count > 0)
        split |= ClipEdPolysAtNode(front, node.front, welder);
    if (node.back >= 0 && back.count > 0)
        split |= ClipEdPolysAtNode(back, node.back, welder);
    polys.Clear();
    AppendMovedEdPolys(polys, front);
    AppendMovedEdPolys(polys, back);
    AppendMovedEdPolys(polys, onPlane);
    return split;
}

void BspTree::AssignPolysToLeafs(std::span<const EdPoly> polys, std::span<const int32_t> indexMap)
{
    polyCount = uint32_t(polys.size());
    Stopwatch watch;
    watch.Start();
    Array<LeafAssignItem> stack;
    for (size_t i = 0; i < polys.size(); ++i) {
        // Invisible polygons are seen from no leaf; an empty one has no fragment.
        if ((polys[i].flags & PF_INVISIBLE) || polys[i].verts.count == 0)
            continue;
        LeafAssignItem& first = stack[stack.Add(LeafAssignItem{polys[i], 0})];
        first.poly.tag = indexMap[i];
        while (stack.count > 0) {
            LeafAssignItem item = std::move(stack.Last());
            stack.RemoveAt(stack.count - 1);
            PushFragment(item.poly, item.node, stack);
        }
    }
    for (BspLeaf& leaf : leafs) {
        leaf.polys.Clear();
        for (const auto& entry : leaf.polySet)
            leaf.polys.Add(entry.key);
        if (leaf.polys.count > 1)
            QuickSort(leaf.polys.items, 0, leaf.polys.count - 1, [](int32_t a, int32_t b) { return a < b; });
        leaf.polySet.Clear();
    }
    LogLine::Printf("world polys assigned to leafs in %d msec", int32_t(watch.Elapsed()));
    const int32_t unassigned = CountUnassignedPolys(polys, indexMap);
    if (unassigned != 0)
        LogLine::Printf("WARNING: %d world polys not assigned to leafs", unassigned);
}

// One step of a fragment: into a leaf's set, dropped in solid space, or on
// to the children (pushed back first, so the front side goes on first).
void BspTree::PushFragment(EdPoly& poly, int32_t index, Array<LeafAssignItem>& stack)
{
    if (index < 0 || index >= nodes.count)
        return;
    const BspNode& node = nodes[index];
    if (node.leaf >= 0) {
        leafs[node.leaf].polySet.Add(poly.tag);
        return;
    }
    if (node.IsLeafOrEmpty())
        return;
    const Geom::Plane3 plane = node.plane;
    const int32_t front = node.front, back = node.back;
    switch (poly.ClassifyPlane(plane, kBspLeafAssignEpsilon)) {
    case kPolySideFront: stack.Add(LeafAssignItem{std::move(poly), front}); break;
    case kPolySideBack: stack.Add(LeafAssignItem{std::move(poly), back}); break;
    case kPolySideOn:
        stack.Add(LeafAssignItem{poly, back});
        stack.Add(LeafAssignItem{std::move(poly), front});
        break;
    default: {
        EdPoly frontPiece = poly;
        frontPiece.ClipByPlane(-plane, nullptr, kBspPlaneEpsilon);
        poly.ClipByPlane(plane, nullptr, kBspPlaneEpsilon);
        stack.Add(LeafAssignItem{std::move(poly), back});
        stack.Add(LeafAssignItem{std::move(frontPiece), front});
        break;
    }
    }
}

int32_t BspTree::CountUnassignedPolys(std::span<const EdPoly> polys, std::span<const int32_t> indexMap) const
{
    HashSet<int32_t> assigned;
    for (const BspLeaf& leaf : leafs)
        for (int32_t index : leaf.polys)
            assigned.Add(index);
    int32_t unassigned = 0;
    for (size_t i = 0; i < polys.size(); ++i)
        if (!(polys[i].flags & PF_INVISIBLE) && polys[i].verts.count > 0 && !assigned.Contains(indexMap[i]))
            ++unassigned;
    return unassigned;
}

int32_t BspTree::FindLeaf(const Geom::Vec3& point, int32_t index) const
{
    if (index < 0)
        return index;
    // On a plane the front side is searched first and the back side only
    // when the front gave no leaf: the back sides wait on a stack, deepest on
    // top, as a recursion front first would take them.
    StackArray<int32_t, 32> backSides;
    backSides.Add(index);
    while (backSides.count > 0) {
        index = backSides.Last();
        backSides.SetCount(backSides.count - 1);
        while (index >= 0 && index < nodes.count) {
            const BspNode& node = nodes[index];
            if (node.leaf >= 0)
                return node.leaf;
            if (node.IsLeafOrEmpty())
                break;
            const float d = Geom::PlaneDistance(point, node.plane);
            if (std::fabs(d) <= kBspPlaneEpsilon) {
                if (node.back >= 0)
                    backSides.Add(node.back);
                index = node.front;
            } else {
                index = d > kBspPlaneEpsilon ? node.front : node.back;
            }
        }
    }
    return -1;
}

int32_t BspTree::FindLeafAndZone(const Geom::Vec3& point, int32_t& zone) const
{
    zone = -1;
    if (nodes.count == 0)
        return -1;
    const int32_t leaf = FindLeaf(point, 0);
    if (leaf >= 0)
        zone = leafs[leaf].zone;
    return leaf;
}
