#include <algorithm>
#include <new>

#include "core/memory/Pool.h"
#include "image/atlas/Atlas.h"

namespace {

constexpr uint32_t kAtlasNodesPerBlock = 256;
constexpr uint32_t kAtlasNodeAlignment = 4;
static_assert(alignof(Atlas::Node) <= kAtlasNodeAlignment, "the pools hand out 4-byte aligned nodes");

constinit TypedPoolShards<Atlas::Node> gAtlasNodePools("Atlas::Node", kAtlasNodesPerBlock, kAtlasNodeAlignment);

void FreeAtlasNodeStorage(void* storage) { Pool::Free(storage, kAtlasNodeAlignment); }

}  // namespace

Atlas::Node::Node(const Rect& rect, bool merge, bool used, Node* parent)
    : rect_(rect),
      parent_(parent),
      used_(used ? 1 : 0),
      merge_(merge ? 1 : 0),
      freeWidth_(used ? 0 : rect.w),
      freeHeight_(used ? 0 : rect.h),
      freeSide_(used ? 0 : std::min(rect.w, rect.h))
{
}

Atlas::Node::~Node()
{
    if (parent_) {
        if (parent_->child_[0] == this)
            parent_->child_[0] = nullptr;
        else if (parent_->child_[1] == this)
            parent_->child_[1] = nullptr;
    }
    Delete(child_[0]);
    Delete(child_[1]);
}

Atlas::Node* Atlas::Node::New(const Rect& rect, bool merge, bool used, Node* parent)
{
    void* storage = gAtlasNodePools.Alloc();
    return storage ? new (storage) Node(rect, merge, used, parent) : nullptr;
}

void Atlas::Node::Delete(Node* node)
{
    if (!node)
        return;
    node->~Node();
    FreeAtlasNodeStorage(node);
}

RefCounted::Deallocator Atlas::Node::GetDeallocator() const { return &FreeAtlasNodeStorage; }

int32_t Atlas::Node::LiveCount()
{
    int32_t count = 0;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        count += gAtlasNodePools.Shard(i).LiveCount();
    return count;
}

bool Atlas::Node::Split(bool alongY, int32_t position, bool used)
{
    Rect first = rect_;
    Rect second;
    if (!first.Split(alongY, position, &second))
        return false;
    Node* top = New(first, merge_, used, this);
    Node* rest = New(second, merge_, used, this);
    if (!top || !rest) {
        Delete(top);
        Delete(rest);
        return false;
    }
    child_[0] = top;
    child_[1] = rest;
    return true;
}

// Takes the first free leaf of at least the request's size in tree order: a
// subtree whose free bounds are smaller holds no such leaf (the bounds never
// exceed the node, so this also refuses nodes smaller than the request). The
// leaf that takes the request updates the bounds above it.
bool Atlas::Node::Insert(Rect& request)
{
    // The size in locals: the request is written through a reference, so
    // the walk would read it again at every node.
    const int32_t w = request.w, h = request.h, side = std::min(w, h);
    // Placing a tile cuts its leaf into a first part and the rest, so the
    // tree grows deep along the second children: those are followed in a
    // loop, the first children (tried first) by recursion when their bounds
    // let them.
    Node* node = this;
    while (node->FreeBoundsTake(w, h, side)) {
        if (node->IsLeaf())
            return node->InsertIntoLeaf(request);
        Node* first = node->child_[0];
        if (first->FreeBoundsTake(w, h, side) && first->Insert(request))
            return true;
        node = node->child_[1];
    }
    return false;
}

bool Atlas::Node::InsertIntoLeaf(Rect& request)
{
    if (used_)
        return false;
    const int64_t slackW = int64_t(rect_.w) - request.w;
    const int64_t slackH = int64_t(rect_.h) - request.h;
    if (slackW + slackH == 0) {
        request.x = rect_.x;
        request.y = rect_.y;
        used_ = 1;
        UpdateFreeBoundsUpward();
        return true;
    }
    // The first part fits the request exactly in one dimension, so it is cut
    // once more in the other and always takes it.
    const bool alongY = slackW < slackH;
    if (!Split(alongY, alongY ? rect_.y + request.h : rect_.x + request.w, false))
        return false;
    const bool placed = child_[0]->Insert(request);
    // A merge hands this node's free remainder to the parent, whose bounds
    // then stay as they are.
    if (placed && merge_)
        MergeWithParentsTile();   // may delete this node
    return placed;
}

// When the tile just placed in this node's first part and the tile of the
// parent's first child form one rectangle, the parent's tile grows over both
// and this node's remainder takes this node's place.
void Atlas::Node::MergeWithParentsTile()
{
    Node* parent = parent_;
    if (!parent)
        return;
    Node* tile = parent->child_[0];
    Node* placed = child_[0];
    if (!tile->IsUsedLeaf() || !placed->IsUsedLeaf() || !tile->rect_.CanMergeExactly(placed->rect_))
        return;
    if (!tile->rect_.MergeExactly(placed->rect_))
        return;
    Node* rest = child_[1];
    child_[1] = nullptr;
    rest->parent_ = parent;
    parent->child_[1] = rest;
    parent_ = nullptr;
    Delete(this);
}

bool Atlas::Node::Release(const Rect& rect)
{
    if (!rect_.ContainsRect(rect))
        return false;
    if (rect == rect_) {
        if (!IsUsedLeaf())
            return false;
        used_ = 0;
        CollapseAbove(this)->UpdateFreeBoundsUpward();   // may delete this node
        return true;
    }
    // Not touching this node after the search: a collapse may have deleted it.
    return !IsLeaf() && (child_[0]->Release(rect) || child_[1]->Release(rect));
}

// Turns each parent of two free leaves into one free leaf, from the freed
// leaf upward; returns the highest node left that changed.
Atlas::Node* Atlas::Node::CollapseAbove(Node* freed)
{
    Node* top = freed;
    for (Node* node = freed->parent_; node; node = node->parent_) {
        Node* first = node->child_[0];
        Node* second = node->child_[1];
        if (!first->IsLeaf() || first->used_ || !second->IsLeaf() || second->used_)
            break;
        node->used_ = 0;
        Delete(first);
        Delete(second);
        top = node;
    }
    return top;
}

// Recomputes this node's bounds from its children (a leaf's from itself);
// true when they changed.
bool Atlas::Node::UpdateFreeBounds()
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t side = 0;
    if (!IsLeaf()) {
        width = std::max(child_[0]->freeWidth_, child_[1]->freeWidth_);
        height = std::max(child_[0]->freeHeight_, child_[1]->freeHeight_);
        side = std::max(child_[0]->freeSide_, child_[1]->freeSide_);
    } else if (!used_) {
        width = rect_.w;
        height = rect_.h;
        side = std::min(width, height);
    }
    const bool changed = width != freeWidth_ || height != freeHeight_ || side != freeSide_;
    freeWidth_ = width;
    freeHeight_ = height;
    freeSide_ = side;
    return changed;
}

// After a change at or below this node only: recomputes the bounds upward to
// the first node whose bounds stay (those above it then stay too).
void Atlas::Node::UpdateFreeBoundsUpward()
{
    for (Node* node = this; node && node->UpdateFreeBounds(); node = node->parent_) {
    }
}

bool Atlas::Node::ReleaseArea(const Rect& rect)
{
    if (Beside(rect))
        return false;
    // The nodes on the area's path mostly hold it whole.
    Rect area = rect;
    if (rect.x < rect_.x || rect.y < rect_.y || int64_t(rect.x) + rect.w > int64_t(rect_.x) + rect_.w ||
        int64_t(rect.y) + rect.h > int64_t(rect_.y) + rect_.h)
        area.Intersect(rect_);
    if (area.IsEmpty())
        return false;
    if (IsUsedLeaf()) {
        if (area == rect_) {
            used_ = 0;
            UpdateFreeBounds();
            return true;
        }
        SplitAround(area);
        if (IsLeaf())
            return false;   // no storage for the parts: the tile stays used
        used_ = 0;
    }
    // A child beside the area is passed over without a call (the search
    // runs down a deep path, every node of it with a child beside). An area
    // across an earlier cut lies in both children, and each frees its part.
    bool released = false;
    if (!IsLeaf()) {
        released = !child_[0]->Beside(area) && child_[0]->ReleaseArea(area);
        released = (!child_[1]->Beside(area) && child_[1]->ReleaseArea(area)) || released;
    }
    UpdateFreeBounds();
    return released;
}

int64_t Atlas::Node::ReleaseAreas(const Rect& within, const Rect* areas, int32_t count)
{
    // The children split their parent, so at most one of them holds within.
    Node* holder = this;
    if (Holds(within)) {
        while (!holder->IsLeaf()) {
            Node* const* children = holder->child_;
            Node* next = children[0]->Holds(within) ? children[0] : children[1]->Holds(within) ? children[1] : nullptr;
            if (!next)
                break;
            holder = next;
        }
    }
    int64_t freed = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Rect& area = areas[i];
        bool released = false;
        if (holder != this && holder->Holds(area)) {
            released = holder->ReleaseArea(area);
            holder->parent_->UpdateFreeBoundsUpward();
        } else {
            released = ReleaseArea(area);
        }
        if (released)
            freed += area.Area();
    }
    return freed;
}

// One cut along an edge of area, both parts used: the thinner way first while
// area does not span the node that way, so repeated cuts isolate area.
void Atlas::Node::SplitAround(const Rect& area)
{
    const bool spansHeight = area.y == rect_.y && area.Bottom() == rect_.Bottom();
    const bool spansWidth = area.x == rect_.x && area.Right() == rect_.Right();
    const bool alongY = (rect_.w <= rect_.h && !spansHeight) || spansWidth;
    const int32_t position = alongY ? (area.y == rect_.y ? area.Bottom() : area.y)
                                    : (area.x == rect_.x ? area.Right() : area.x);
    Split(alongY, position, true);
}

bool Atlas::Node::CanFit(int32_t w, int32_t h) const
{
    if (freeWidth_ < w || freeHeight_ < h || freeSide_ < std::min(w, h))
        return false;
    if (IsLeaf())
        return !used_;
    return child_[0]->CanFit(w, h) || child_[1]->CanFit(w, h);
}
