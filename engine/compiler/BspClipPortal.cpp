// ClipPortal: portal fragments pushed down the tree. It is the recursion
//
//   at a leaf: record the leaf in each fragment;
//   at a node without plane: solid, the list is emptied (true);
//   all fragments in front (or all behind): the whole list into that child
//   (behind a solid back side the list is emptied);
//   otherwise per fragment: front and back pieces to their lists (a
//   spanning fragment is cut, true); one lying in the plane goes alone to
//   the back child, what comes back to the front child, and the result to
//   an on-plane list (dropped when the back side is solid); then the front
//   list into the front child and the back list into the back child; the
//   list becomes front, back, on-plane.
//
// Run on an explicit stack of frames, one per call still open: trees are as
// deep as their input makes them and portalizing runs on job workers. A
// call that hands its whole list to one child and returns that child's
// answer continues as that child in the same frame; a call that ends at
// once (below nothing, at a leaf, in solid space) is answered in place.
#include <utility>

#include "core/system/Log.h"
#include "engine/compiler/BspTree.h"
#include "geom/PolygonSide.h"

namespace {

using Geom::Plane3;
using Geom::Polygon3;

Geom::PlaneSide PortalFragmentSide(const Polygon3& fragment, const Plane3& plane)
{
    if (fragment.plane == plane || fragment.plane == -plane)
        return Geom::SideOn;
    return fragment.ClassifyPlane(plane, kBspPlaneEpsilon);
}

// Moves from's fragments to the end of to; an empty to takes from's storage.
void AppendMovedPortalFragments(Array<Polygon3>& to, Array<Polygon3>& from)
{
    if (to.count == 0) {
        to = std::move(from);
        return;
    }
    for (Polygon3& fragment : from)
        to.Add(std::move(fragment));
    from.Clear();
}

}  // namespace

// One open call. stage says where the call stands, and so where a
// returning child's list goes.
struct BspTree::ClipPortalFrame {
    enum Stage : int32_t {
        kEnter,                 // not started
        kFragments,             // sorting list from next on
        kOnPlaneBack,           // an on-plane fragment came back from the back child
        kOnPlaneFront,          // ... and then from the front child
        kFrontList,             // the front list came back
        kBackList,              // the back list came back
    };

    int32_t node = -1;
    Stage stage = kEnter;
    bool result = false;
    int32_t next = 0;
    Array<Polygon3> list;       // the call's fragments; its output once it returns
    Array<Polygon3> front, back, onPlane;
    Array<Polygon3> returned;   // the list a child gave back
    bool returnedResult = false;
};

bool BspTree::ClipPortal(Array<Geom::Polygon3>& fragments, int32_t node) const
{
    Array<ClipPortalFrame> frames;
    ClipPortalFrame& root = frames[frames.Add(ClipPortalFrame())];
    root.node = node;
    root.list = std::move(fragments);
    for (;;) {
        if (!RunClipPortalFrame(frames, frames.count - 1))
            continue;   // a child was pushed
        ClipPortalFrame finished = std::move(frames.Last());
        frames.RemoveAt(frames.count - 1);
        if (frames.count == 0) {
            fragments = std::move(finished.list);
            return finished.result;
        }
        ClipPortalFrame& caller = frames.Last();
        caller.returned = std::move(finished.list);
        caller.returnedResult = finished.result;
    }
}

// The calls that end at once: below nothing, at a leaf, in solid space.
// True when node is one of them; result is then the call's.
bool BspTree::ClipPortalAtEnd(Array<Geom::Polygon3>& list, int32_t node, bool& result) const
{
    result = false;
    if (node < 0 || node >= nodes.count)
        return true;
    const BspNode& n = nodes[node];
    if (n.leaf >= 0) {
        for (Polygon3& fragment : list)
            MarkPortalLeaf(fragment, n.leaf);
        return true;
    }
    if (!n.IsLeafOrEmpty())
        return false;
    list.Clear();
    result = true;
    return true;
}

// Runs frame top until it calls a child (pushed on frames, false) or
// returns (true: its list and result are final).
bool BspTree::RunClipPortalFrame(Array<ClipPortalFrame>& frames, int32_t top) const
{
    ClipPortalFrame* f = &frames[top];
    // Calls childNode with list, to go on at resume with what it returns.
    // True when the call is a new frame on frames (f dangles then); a call
    // that ends at once is answered in place.
    auto call = [&](int32_t childNode, Array<Polygon3>&& list, ClipPortalFrame::Stage resume) {
        f->stage = resume;
        f->returned = std::move(list);
        if (ClipPortalAtEnd(f->returned, childNode, f->returnedResult))
            return false;
        ClipPortalFrame child;
        child.node = childNode;
        child.list = std::move(f->returned);
        frames.Add(std::move(child));
        return true;
    };
    for (;;) {
        switch (f->stage) {
        case ClipPortalFrame::kEnter: {
            if (ClipPortalAtEnd(f->list, f->node, f->result))
                return true;
            const BspNode& n = nodes[f->node];
            bool allFront = true, allBack = true;
            for (int32_t i = 0; i < f->list.count && (allFront || allBack); ++i) {
                const Geom::PlaneSide side = PortalFragmentSide(f->list[i], n.plane);
                allFront = allFront && side == Geom::SideFront;
                allBack = allBack && side == Geom::SideBack;
            }
            if (allFront || allBack) {
                const int32_t next = allFront ? n.front : n.back;
                if (next >= 0 && f->list.count > 0) {
                    f->node = next;   // the child's answer is this call's
                    continue;
                }
                if (allBack)
                    f->list.Clear();   // solid space below
                return true;
            }
            f->stage = ClipPortalFrame::kFragments;
            f->next = 0;
            break;
        }
        case ClipPortalFrame::kFragments: {
            const BspNode& n = nodes[f->node];
            while (f->stage == ClipPortalFrame::kFragments && f->next < f->list.count) {
                Polygon3& fragment = f->list[f->next++];
                switch (PortalFragmentSide(fragment, n.plane)) {
                case Geom::SideFront: f->front.Add(std::move(fragment)); break;
                case Geom::SideBack: f->back.Add(std::move(fragment)); break;
                case Geom::SideOn: {
                    if (n.back < 0)
                        break;   // a face of solid space opens nowhere
                    // A list of this fragment alone goes on as it is.
                    Array<Polygon3> one;
                    if (f->list.count == 1)
                        one = std::move(f->list);
                    else
                        one.Add(std::move(fragment));
                    if (call(n.back, std::move(one), ClipPortalFrame::kOnPlaneBack))
                        return false;
                    break;
                }
                default: {
                    f->result = true;
                    Polygon3 frontPiece = fragment;
                    frontPiece.ClipByPlane(-n.plane, nullptr, kBspPlaneEpsilon);
                    if (frontPiece.points.count >= 3)
                        f->front.Add(std::move(frontPiece));
                    fragment.ClipByPlane(n.plane, nullptr, kBspPlaneEpsilon);
                    if (fragment.points.count >= 3)
                        f->back.Add(std::move(fragment));
                    break;
                }
                }
            }
            if (f->stage != ClipPortalFrame::kFragments)
                break;   // an on-plane fragment's call was answered in place
            f->list.Clear();
            if (n.front >= 0 && f->front.count > 0) {
                if (call(n.front, std::move(f->front), ClipPortalFrame::kFrontList))
                    return false;
                break;
            }
            f->stage = ClipPortalFrame::kFrontList;
            f->returned = std::move(f->front);
            f->returnedResult = false;
            break;
        }
        case ClipPortalFrame::kOnPlaneBack: {
            const BspNode& n = nodes[f->node];
            f->result = f->result || f->returnedResult;
            if (n.front >= 0) {
                if (call(n.front, std::move(f->returned), ClipPortalFrame::kOnPlaneFront))
                    return false;
                break;
            }
            AppendMovedPortalFragments(f->onPlane, f->returned);
            f->stage = ClipPortalFrame::kFragments;
            break;
        }
        case ClipPortalFrame::kOnPlaneFront:
            f->result = f->result || f->returnedResult;
            AppendMovedPortalFragments(f->onPlane, f->returned);
            f->stage = ClipPortalFrame::kFragments;
            break;
        case ClipPortalFrame::kFrontList: {
            const BspNode& n = nodes[f->node];
            f->result = f->result || f->returnedResult;
            f->front = std::move(f->returned);
            if (n.back >= 0 && f->back.count > 0) {
                if (call(n.back, std::move(f->back), ClipPortalFrame::kBackList))
                    return false;
                break;
            }
            if (n.back < 0)
                f->back.Clear();   // solid space below
            f->stage = ClipPortalFrame::kBackList;
            f->returned = std::move(f->back);
            f->returnedResult = false;
            break;
        }
        case ClipPortalFrame::kBackList:
            f->result = f->result || f->returnedResult;
            f->list.Clear();
            AppendMovedPortalFragments(f->list, f->front);
            AppendMovedPortalFragments(f->list, f->returned);
            AppendMovedPortalFragments(f->list, f->onPlane);
            return true;
        }
    }
}

// The leaf rule: the second user field takes the first leaf reached, the
// first user field the second; a fragment already holding the leaf is left.
void BspTree::MarkPortalLeaf(Geom::Polygon3& fragment, int32_t leaf) const
{
    if (BspFirstUserField(fragment) == leaf || BspSecondUserField(fragment) == leaf)
        return;
    if (BspSecondUserField(fragment) < 0)
        SetBspSecondUserField(fragment, leaf);
    else if (BspFirstUserField(fragment) < 0)
        fragment.user0 = uint32_t(leaf);
    else
        LogLine::Printf("WARNING: portal hits >2 leafs!, surface: %0.4f", double(fragment.Area()));
}
