#pragma once
// Atlas: packs rectangles (GUI skin images, lightmap charts) into pages of one
// size, each page a Bitmap with a binary packing tree, adding pages as needed.
//
// The tree: every node covers a rectangle; an inner node's two children split
// it along x or y (the first child is the top or left part); a leaf is free or
// holds one tile. Inserting into a free leaf larger than the request cuts it
// where the request leaves the smaller slack (along y when w - r.w < h - r.h,
// else along x) and places the request in the first part, so the placement
// order alone decides where every tile lands. Freeing a tile collapses free
// sibling leaves upward. With a page's merge flag, a tile placed right below
// or beside the tile of its parent's first child is fused with it into one
// used leaf, which can then no longer be freed alone.
//
// Every node also keeps bounds of the free leaves at or below it (the largest
// width, height and shorter side), updated along the changed path on every
// change, so a search skips subtrees that cannot take a request without
// changing which leaf takes it; being in the nodes, the bounds stay right for
// every page sharing the tree.
//
// Areas are 64-bit. Not locked: one thread uses an atlas at a time.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "image/Color.h"
#include "image/Rect.h"
#include "image/bitmap/Bitmap.h"

// A placed (or to-be-placed) rectangle: w and h are the request, x and y the
// result; page -1 when not placed.
struct AtlasTile {
    Rect rect;
    int32_t page = -1;
};

static_assert(sizeof(AtlasTile) == 20, "rect, page");

class Atlas {
public:
    class Node;
    class Page;

    static constexpr Image::Color kDefaultFill{0, 0, 255, 255};

    Atlas();                                              // no pages, page size 0 x 0
    Atlas(int32_t w, int32_t h, Image::Color fill = kDefaultFill);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    void SetMergeFlag(bool merge) { merge_ = merge ? 1 : 0; }  // for pages created from now on
    void GetPageSize(int32_t& w, int32_t& h) const { w = pageWidth_; h = pageHeight_; }
    int32_t GetPageCount() const { return pages_.count; }
    Page* GetPage(int32_t index);                         // null out of range
    const Page* GetPage(int32_t index) const;

    // Re-creates every page at w x h (w, h >= 1): filled, one free root.
    // False as soon as a page cannot be sized.
    bool SetPageSize(int32_t w, int32_t h);
    // Every page filled with color and its tree released: it takes no tiles
    // until its size is set again.
    void ClearPages(Image::Color color);
    void Clear();                                         // no pages

    // Places the tile on the first page that takes it, else on a new page.
    // False, page -1 and no page added, for non-positive sizes or a tile
    // larger than the page.
    bool Allocate(AtlasTile& tile);
    AtlasTile Allocate(int32_t w, int32_t h);
    // Allocate without adding a page: false, page -1, when no existing page
    // takes the tile (exactly when CanFit is false for its size).
    bool AllocateInPages(AtlasTile& tile);
    bool Free(const AtlasTile& tile);                     // false for a tile not held as placed
    bool CanFit(int32_t w, int32_t h) const;              // some existing page takes w x h
    // Appends pages at this atlas's size and fill until it has other's count.
    bool GrowToPageCount(const Atlas& other);

private:
    bool AppendPage();

    Array<Page> pages_;
    int32_t pageWidth_ = 0;
    int32_t pageHeight_ = 0;
    Image::Color fill_ = kDefaultFill;
    uint8_t merge_ = 0;
};

// One node of a page's packing tree. Children are owned by their parent and
// deleted with it; the root is held by its page through a counted reference.
// Nodes come from the pools "Atlas::Node".
class Atlas::Node final : public RefCounted {
public:
    static Node* New(const Rect& rect, bool merge, bool used, Node* parent);  // null when the heap fails
    static int32_t LiveCount();                           // nodes alive in all pools

    const Rect& GetRect() const { return rect_; }
    const Node* GetChild(int32_t index) const { return child_[index]; }
    const Node* GetParent() const { return parent_; }
    bool IsLeaf() const { return !child_[0]; }
    bool IsUsed() const { return used_ != 0; }
    // Largest width, height and shorter side among the free leaves at or
    // below this node (maybe of different leaves); 0 when none is free.
    int32_t GetFreeWidth() const { return freeWidth_; }
    int32_t GetFreeHeight() const { return freeHeight_; }
    int32_t GetFreeSide() const { return freeSide_; }

    // Places request (its w and h) in a free leaf, writing request.x and .y.
    bool Insert(Rect& request);
    using RefCounted::Release;                            // the strong release, beside the tile's
    // Frees the tile whose rect equals rect exactly; free siblings collapse.
    bool Release(const Rect& rect);
    // Frees any rectangle inside used space, cutting used leaves around it.
    bool ReleaseArea(const Rect& rect);
    // ReleaseArea for each of count areas, which lie within one rectangle
    // (the tile they are cut from): the tree is walked down to the node
    // holding it once for all, and the bounds above that node are updated
    // from there. An area outside it is searched from this node. Returns the
    // area freed.
    int64_t ReleaseAreas(const Rect& within, const Rect* areas, int32_t count);
    bool CanFit(int32_t w, int32_t h) const;              // some free leaf of at least w x h

private:
    Node(const Rect& rect, bool merge, bool used, Node* parent);
    ~Node() override;                                     // leaves the parent, deletes both children
    Deallocator GetDeallocator() const override;
    static void Delete(Node* node);

    bool FreeBoundsTake(int32_t w, int32_t h, int32_t side) const
    {
        return freeWidth_ >= w && freeHeight_ >= h && freeSide_ >= side;
    }
    bool InsertIntoLeaf(Rect& request);
    // The rectangle lies inside the node (in 64 bits, as Beside).
    bool Holds(const Rect& rect) const
    {
        return rect.x >= rect_.x && rect.y >= rect_.y && int64_t(rect.x) + rect.w <= int64_t(rect_.x) + rect_.w &&
               int64_t(rect.y) + rect.h <= int64_t(rect_.y) + rect_.h;
    }
    // No overlap with the node (in 64 bits: the caller's rectangle may reach
    // past the int32 range).
    bool Beside(const Rect& rect) const
    {
        return rect.x >= int64_t(rect_.x) + rect_.w || rect_.x >= int64_t(rect.x) + rect.w ||
               rect.y >= int64_t(rect_.y) + rect_.h || rect_.y >= int64_t(rect.y) + rect.h;
    }
    bool Split(bool alongY, int32_t position, bool used);
    void MergeWithParentsTile();
    static Node* CollapseAbove(Node* freed);
    bool UpdateFreeBounds();
    void UpdateFreeBoundsUpward();
    void SplitAround(const Rect& area);
    bool IsUsedLeaf() const { return IsLeaf() && used_; }

    Rect rect_;
    Node* child_[2] = {nullptr, nullptr};
    Node* parent_;
    uint8_t used_;
    uint8_t merge_;
    int32_t freeWidth_;
    int32_t freeHeight_;
    int32_t freeSide_;
};

// A page: its bitmap and its packing tree. Copying copies the bitmap and
// shares the tree.
class Atlas::Page {
public:
    Page() = default;
    Page(int32_t w, int32_t h, Image::Color fill);        // Create at once
    Page(const Page& other) = default;
    Page(Page&& other) { Swap(other); }
    Page& operator=(const Page& other) = default;
    Page& operator=(Page&& other) { Swap(other); return *this; }
    ~Page() = default;

    // False for negative sizes or when the bitmap cannot be sized; else
    // w x h, filled, one free root.
    bool Create(int32_t w, int32_t h, Image::Color fill);
    void Reset(Image::Color fill);                        // tree released, whole area free, filled
    void SetMergeFlag(bool merge) { merge_ = merge ? 1 : 0; }
    Bitmap& GetBitmap() { return bitmap_; }
    const Bitmap& GetBitmap() const { return bitmap_; }
    void Swap(Page& other);

    bool HasTree() const { return bool(root_); }
    const Node* GetRoot() const { return root_.Get(); }
    int64_t GetFreeArea() const { return freeArea_; }     // pixels not covered by tiles

    bool Allocate(Rect& rect);                            // w, h in; x, y out
    Rect Allocate(int32_t w, int32_t h);                  // all zero on failure
    bool Free(const Rect& rect);                          // a tile exactly as placed
    // Frees a rectangle inside used space; the free area grows by its whole
    // area, so callers pass rectangles that lie inside used space.
    bool ReleaseArea(const Rect& rect);
    // ReleaseArea for rectangles that all lie within one rectangle (the tile
    // they are cut from), the tree walked down to it once; areas outside it
    // are freed as by ReleaseArea. Returns the area freed.
    int64_t ReleaseAreas(const Rect& within, const Array<Rect>& areas);
    bool CanFit(int32_t w, int32_t h) const;

private:
    bool Takes(int32_t w, int32_t h) const;               // tree present, size positive and within the page

    Bitmap bitmap_;
    Ref<Node> root_;
    int64_t freeArea_ = 0;
    uint8_t merge_ = 0;
};
