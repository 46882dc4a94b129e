/*
 * Hands out rectangles from a growing list of pages, each a bitmap with a tree that decides
 * placement. Allocation tries the pages in index order, then appends one; the tile records its
 * page and rect, and Free needs both unchanged. Page methods pass the work to the root node and
 * adjust freeArea_ by what was placed or freed. A page without a root, as after Reset, takes
 * nothing until Create succeeds.
 */
#include "image/atlas/Atlas.h"

#include <utility>

Atlas::Atlas() = default;

Atlas::Atlas(int32_t w, int32_t h, Image::Color fill) : pageWidth_(w), pageHeight_(h), fill_(fill) {}

Atlas::~Atlas() = default;

Atlas::Page* Atlas::GetPage(int32_t index)
{
    return index >= 0 && index < pages_.count ? &pages_[index] : nullptr;
}

const Atlas::Page* Atlas::GetPage(int32_t index) const
{
    return index >= 0 && index < pages_.count ? &pages_[index] : nullptr;
}

bool Atlas::SetPageSize(int32_t w, int32_t h)
{
    if (w < 1 || h < 1)
        return false;
    pageWidth_ = w;
    pageHeight_ = h;
    for (Page& page : pages_) {
        if (!page.Create(w, h, fill_))
            return false;
    }
    return true;
}

void Atlas::ClearPages(Image::Color color)
{
    for (Page& page : pages_)
        page.Reset(color);
}

void Atlas::Clear() { pages_.Free(); }

// A fresh page at the atlas's size, fill and merge flag; nothing is added when
// it cannot be sized.
bool Atlas::AppendPage()
{
    if (pages_.Add(Page()) < 0)
        return false;
    Page& page = pages_.Last();
    // Set before Create, which hands the flag to the root; nodes split off later inherit it, so a
    // change after Create would not reach this tree.
    page.SetMergeFlag(merge_ != 0);
    if (page.Create(pageWidth_, pageHeight_, fill_))
        return true;
    pages_.RemoveAt(pages_.count - 1);
    return false;
}

bool Atlas::Allocate(AtlasTile& tile)
{
    if (AllocateInPages(tile))
        return true;
    // A non-positive size fits no page; refusing it here keeps it from adding one.
    if (tile.rect.w <= 0 || tile.rect.h <= 0 || tile.rect.w > pageWidth_ || tile.rect.h > pageHeight_)
        return false;
    if (!AppendPage())
        return false;
    // The page is still -1 from AllocateInPages, so a failed insert here leaves the tile marked as
    // not placed.
    if (pages_.Last().Allocate(tile.rect))
        tile.page = pages_.count - 1;
    return tile.page != -1;
}

bool Atlas::AllocateInPages(AtlasTile& tile)
{
    tile.page = -1;
    if (tile.rect.w <= 0 || tile.rect.h <= 0 || tile.rect.w > pageWidth_ || tile.rect.h > pageHeight_)
        return false;
    for (int32_t i = 0; i < pages_.count; ++i) {
        if (pages_[i].Allocate(tile.rect)) {
            tile.page = i;
            return true;
        }
    }
    return false;
}

AtlasTile Atlas::Allocate(int32_t w, int32_t h)
{
    AtlasTile tile;
    tile.rect = Rect(0, 0, w, h);
    Allocate(tile);
    return tile;
}

bool Atlas::Free(const AtlasTile& tile)
{
    // An unplaced tile has page -1, for which GetPage returns null.
    Page* page = GetPage(tile.page);
    return page && page->Free(tile.rect);
}

bool Atlas::CanFit(int32_t w, int32_t h) const
{
    for (const Page& page : pages_) {
        if (page.CanFit(w, h))
            return true;
    }
    return false;
}

bool Atlas::GrowToPageCount(const Atlas& other)
{
    while (pages_.count < other.pages_.count) {
        if (!AppendPage())
            return false;
    }
    return true;
}

Atlas::Page::Page(int32_t w, int32_t h, Image::Color fill) { Create(w, h, fill); }

bool Atlas::Page::Create(int32_t w, int32_t h, Image::Color fill)
{
    if (w < 0 || h < 0)
        return false;
    // Reset fills every pixel, so a new size's old contents need not be kept.
    if (!(w > 0 && h > 0 ? bitmap_.SetSizeDiscard(w, h) : bitmap_.Resize(w, h, fill)))
        return false;
    Node* root = Node::New(Rect(0, 0, w, h), merge_ != 0, false, nullptr);
    if (!root)
        return false;
    Reset(fill);
    // Must follow Reset, which drops root_: assigned earlier, the new tree would be lost.
    root_ = root;
    return true;
}

void Atlas::Page::Reset(Image::Color fill)
{
    root_.Reset();
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, past the int32 range.
    freeArea_ = int64_t(bitmap_.Width()) * bitmap_.Height();
    bitmap_.Fill(fill);
}

void Atlas::Page::Swap(Page& other)
{
    // Page moves are built on this swap, so a new field must be added here or it stays behind when
    // a page moves.
    bitmap_.Swap(other.bitmap_);
    std::swap(root_, other.root_);
    std::swap(freeArea_, other.freeArea_);
    std::swap(merge_, other.merge_);
}

bool Atlas::Page::Takes(int32_t w, int32_t h) const
{
    // Allocate and CanFit dereference root_ only after this passes. Sizes of zero or less must
    // stop here, as they would pass the node's free bounds.
    return root_ && w > 0 && h > 0 && w <= bitmap_.Width() && h <= bitmap_.Height();
}

bool Atlas::Page::Allocate(Rect& rect)
{
    if (!Takes(rect.w, rect.h) || !root_->Insert(rect))
        return false;
    freeArea_ -= rect.Area();
    return true;
}

Rect Atlas::Page::Allocate(int32_t w, int32_t h)
{
    Rect rect(0, 0, w, h);
    return Allocate(rect) ? rect : Rect();
}

bool Atlas::Page::Free(const Rect& rect)
{
    // Only a used leaf with exactly this rect matches. A tile fused with its neighbour by the
    // merge flag has no leaf of its own, so it gives false here, while ReleaseArea can still cut
    // it out.
    if (!root_ || !root_->Release(rect))
        return false;
    freeArea_ += rect.Area();
    return true;
}

bool Atlas::Page::ReleaseArea(const Rect& rect)
{
    if (!root_ || !root_->ReleaseArea(rect))
        return false;
    // The tree reports success when any part was freed, but the whole rect is counted: 8 x 8 adds
    // 64 even if half was free already.
    freeArea_ += rect.Area();
    return true;
}

int64_t Atlas::Page::ReleaseAreas(const Rect& within, const Array<Rect>& areas)
{
    if (!root_)
        return 0;
    const int64_t freed = root_->ReleaseAreas(within, areas.begin(), areas.count);
    freeArea_ += freed;
    return freed;
}

bool Atlas::Page::CanFit(int32_t w, int32_t h) const { return Takes(w, h) && root_->CanFit(w, h); }
